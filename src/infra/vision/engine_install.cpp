/*
 * An installation starts in install_engine, which picks the engine's mutex, copies the settings,
 * finds the data folder and hands over to install_realesrgan or install_infer. Those take an
 * executable from the first source that yields one and finish by writing its path through
 * save_cmd_path into the shared settings. Failures travel two ways: install_err fills an outcome
 * for the user, while std::unexpected carries the text of a lock, settings or data folder error.
 * Downloaded archives have fixed names under the data folder's tmp and are removed whether or not
 * they could be unpacked.
 */
#include "infra/vision/engine_install.hpp"

#include <fmt/format.h>

#include <mutex>

#include "infra/config/data_dir.hpp"
#include "infra/config/settings_store.hpp"
#include "infra/vision/engine_catalog.hpp"
#include "infra/vision/engine_download.hpp"
#include "infra/vision/engine_paths.hpp"
#include "infra/vision/engine_unpack.hpp"
#include "infra/vision/version_marker.hpp"
#include "log.hpp"
#include "platform/os_error.hpp"
#include "platform/text.hpp"

namespace glimmerfold::infra::vision {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = "glimmerfold_lib::infra::vision";
constexpr std::string_view kModelFile = "birefnet_lite.onnx";
// The program's name in its archive's signature (the trusted comment, with the version).
constexpr std::string_view kInferProgram = "glimmerfold-infer";

// One installation per engine at a time: each engine has fixed temporary files and one install
// folder, which two installations at once would write together.
std::mutex realesrgan_install_mutex;
std::mutex infer_install_mutex;

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// A file that is absent or cannot be removed is ignored, so cleaning up cannot replace the result
// already being reported.
void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

using PathField = std::string config::AppConfig::*;

// The result has two layers: the outer error comes from the guard, the inner one from
// save_settings. Assignment and write happen inside one call of with, so another installation
// cannot change the settings between the two.
std::expected<fs::path, std::string> save_cmd_path(Guarded<config::AppConfig>& live,
                                                   PathField field, const fs::path& exe) {
  auto saved = live.with([&](config::AppConfig& settings) {
    settings.*field = platform::path_display(exe);
    return config::save_settings(settings);
  });
  if (!saved) return std::unexpected(std::move(saved.error()));
  if (!*saved) return std::unexpected(config::config_error_to_string(std::move(saved->error())));
  return exe;
}

std::expected<InstallOutcome, std::string> install_realesrgan(Guarded<config::AppConfig>& live,
                                                              platform::EventSink& events,
                                                              const EngineSources& sources,
                                                              const config::AppConfig& settings,
                                                              const fs::path& data) {
  // An executable that already resolves ends the installation without a download, but its path is
  // still saved, because it may have been found by searching the engine folder and not through the
  // settings.
  if (auto exe = resolve_realesrgan_exe(settings, data)) {
    auto saved = save_realesrgan_cmd_path(live, *exe);
    if (!saved) return std::unexpected(std::move(saved.error()));
    return install_ok(kMethodDiscovered, *saved, std::string(kRealesrganVersion));
  }
  const fs::path archive = data / "tmp" / "realesrgan-download.zip";
  if (auto got = download_engine_file(events, sources, "realesrgan", sources.realesrgan_url,
                                      archive, sources.realesrgan_sha256);
      !got) {
    remove_quietly(archive);
    return install_err(kCodeDownloadFailed, std::move(got.error()));
  }
  auto exe = install_downloaded_realesrgan(archive, data);
  remove_quietly(archive);
  if (!exe) return install_err(kCodeExtractFailed, std::move(exe.error()));
  auto saved = save_realesrgan_cmd_path(live, *exe);
  if (!saved) return std::unexpected(std::move(saved.error()));
  return install_ok(kMethodDownload, *saved, std::string(kRealesrganVersion));
}

// The cut-out model in the default models folder with its pinned digest, fetched when it is
// missing or another file.
std::expected<void, std::string> ensure_cutout_model(platform::EventSink& events,
                                                     const EngineSources& sources,
                                                     const fs::path& data) {
  const fs::path model = default_infer_models_dir(data) / kModelFile;
  // A file of the right name is not enough: its digest is computed each time, and a mismatch or a
  // read error leads to a new download, just as a missing file does.
  if (is_file(model) && verify_file_sha256(model, sources.model_sha256)) return {};
  // The download goes to birefnet_lite.onnx.part in the same folder, since replace_extension swaps
  // .onnx for .onnx.part. The final name is given only by the rename below, after the digest
  // matched, so an interrupted download cannot pass for the model.
  fs::path partial = model;
  partial.replace_extension("onnx.part");
  if (auto got = download_engine_file(events, sources, "infer", sources.model_url, partial,
                                      sources.model_sha256);
      !got) {
    remove_quietly(partial);
    return std::unexpected(std::move(got.error()));
  }
  std::error_code ec;
  fs::rename(partial, model, ec);
  if (ec) return std::unexpected(platform::os_error_text(ec));
  return {};
}

std::expected<InstallOutcome, std::string> install_infer(Guarded<config::AppConfig>& live,
                                                         platform::EventSink& events,
                                                         const EngineSources& sources,
                                                         const config::AppConfig& settings,
                                                         const fs::path& data) {
  const auto logger = log::get(kLogTarget);
  const auto installed = resolve_infer_exe(settings, data);
  std::optional<InferCatalog> catalog;
  // Failing to get the catalogue does not end the installation: catalog stays empty, and the
  // installed and local builds can still serve.
  if (auto fetched = fetch_infer_catalog(sources, sources.install_catalog_timeout))
    catalog = std::move(*fetched);
  else
    logger->warn("the catalog of {} is passed over: {}", kInferProgram,
                 platform::escape_control_chars(fetched.error()));

  std::optional<fs::path> exe;
  // A build that is installed and has no update skips the archive and the fallbacks, yet still
  // goes through the model check and the settings write at the end.
  if (installed && is_file(*installed) &&
      !infer_update_available(installed, catalog, sources.platform)) {
    exe = installed;
  } else {
    // Reading catalog->version here relies on infer_update_available being false when there is no
    // catalogue.
    if (installed && is_file(*installed))  // then the catalogue offers an update
      logger->info("the installed {} {} is passed over: the catalog offers {}", kInferProgram,
                   platform::path_display(*installed),
                   platform::escape_control_chars(catalog->version));
    // The failure of the catalogue's archive, the detail of the outcome when nothing else is
    // found; none when the catalogue offers no archive.
    std::optional<std::string> archive_error;
    if (const InferAsset* asset = catalog ? asset_for(*catalog, sources.platform) : nullptr) {
      const fs::path archive = data / "tmp" / "infer-download.zip";
      // The chain stops at the first step that fails: signature data, download with digest,
      // signature over the file's bytes, unpacking. signed_by stays in scope for the later
      // branches, which is how the verification gets its key. Unpacking must stay last, so that no
      // content of an unverified archive reaches the engine folder.
      if (auto signed_by = infer_archive_signature(sources, *catalog, *asset); !signed_by) {
        archive_error = std::move(signed_by.error());  // nothing is fetched
      } else if (auto got = download_engine_file(events, sources, "infer", asset->url, archive,
                                                 asset->sha256);
                 !got) {
        archive_error = std::move(got.error());
      } else if (auto verified =
                     signature::verify_file(archive, signed_by->signature, signed_by->key);
                 !verified) {
        archive_error = fmt::format("the downloaded {} {} is refused: {}", kInferProgram,
                                    catalog->version, verified.error());
      } else if (auto unpacked =
                     install_downloaded_infer(archive, data, catalog->version, asset->sha256)) {
        exe = std::move(*unpacked);
      } else {
        archive_error = std::move(unpacked.error());
      }
      remove_quietly(archive);
      if (archive_error)
        logger->warn("the catalog's archive of {} {} is passed over: {}", kInferProgram,
                     platform::escape_control_chars(catalog->version),
                     platform::escape_control_chars(*archive_error));
    } else if (catalog) {
      logger->info("the catalog's {} {} is passed over: it has no build for {}", kInferProgram,
                   platform::escape_control_chars(catalog->version), sources.platform);
    }
    // The order matters: an installed build is preferred to a local one, and a failed copy of a
    // local build is reported in place of an earlier archive error. With no source at all the code
    // says unavailable, without a detail.
    if (!exe) {
      if (installed && is_file(*installed)) {
        exe = installed;  // an installed build is kept when its update fails
      } else if (auto local = infer_dev_candidates()) {
        auto copied = install_local_infer(*local, data);
        if (!copied) return install_err(kCodeDownloadFailed, std::move(copied.error()));
        exe = std::move(*copied);
      } else if (archive_error) {
        return install_err(kCodeDownloadFailed, std::move(*archive_error));
      } else {
        return install_err(kCodeInferUnavailable, std::nullopt);
      }
    }
  }

  // A failed model download returns before the settings write and leaves the recorded path as it
  // was, although a newly unpacked program stays in its folder.
  if (auto model = ensure_cutout_model(events, sources, data); !model)
    return install_err(kCodeDownloadFailed, std::move(model.error()));
  // The version comes from the marker of the chosen executable, not from the catalogue, because a
  // kept or local build may differ from what is offered; without a marker kLocalInferVersion is
  // reported.
  std::string version = read_version_marker(*exe).value_or(std::string(kLocalInferVersion));
  auto saved = save_infer_cmd_path(live, *exe);
  if (!saved) return std::unexpected(std::move(saved.error()));
  return install_ok(kMethodDownload, *saved, std::move(version));
}

}  // namespace

std::expected<ArchiveSignature, std::string> infer_archive_signature(const EngineSources& sources,
                                                                     const InferCatalog& catalog,
                                                                     const InferAsset& asset) {
  const auto refused = [&](std::string_view why) {
    return std::unexpected(fmt::format("the catalog's {} {} is refused: {}", kInferProgram,
                                       platform::escape_control_chars(catalog.version), why));
  };
  if (sources.pubkey.empty())
    return std::unexpected(
        std::string("this build has no release key, so it installs no downloaded program"));
  auto key = signature::parse_public_key(sources.pubkey);
  if (!key) return refused(fmt::format("the built-in release key is {}", key.error()));
  if (asset.signature.empty()) return refused("its archive is not signed");
  // Passing the catalogue's version ties the signature to that release: one made for 1.2.0 is
  // refused when the catalogue says 1.3.0.
  auto signature =
      signature::check_release_signature(*key, asset.signature, kInferProgram, catalog.version);
  if (!signature) return refused(signature.error());
  return ArchiveSignature{.key = *key, .signature = std::move(*signature)};
}

InstallOutcome install_ok(std::string_view method, const fs::path& exe, std::string version) {
  return {.ok = true,
          .method = std::string(method),
          .path = platform::path_display(exe),
          .version = std::move(version),
          .code = std::nullopt,
          .detail = std::nullopt};
}

InstallOutcome install_err(std::string_view code, std::optional<std::string> detail) {
  return {.ok = false,
          .method = {},
          .path = std::nullopt,
          .version = std::nullopt,
          .code = std::string(code),
          .detail = std::move(detail)};
}

std::expected<InstallOutcome, std::string> install_engine(Guarded<config::AppConfig>& live,
                                                          platform::EventSink& events,
                                                          const EngineSources& sources,
                                                          std::string_view id) {
  // An unknown id leaves turn null and is answered before any lock is taken or file touched.
  std::mutex* turn = nullptr;
  if (id == "realesrgan") turn = &realesrgan_install_mutex;
  if (id == "infer") turn = &infer_install_mutex;
  if (!turn) return install_err(kCodeUnknownEngine, std::string(id));
  // Taken before the settings are copied, so an installation that had to wait sees the path
  // recorded by the one before it.
  std::lock_guard lock(*turn);

  // A copy is taken so that the settings guard is free during the long downloads. save_cmd_path
  // enters the guard again at the end and sets one field of the live settings, so changes made
  // meanwhile to other fields are kept.
  auto settings = live.with([](config::AppConfig& s) { return s; });
  if (!settings) return std::unexpected(std::move(settings.error()));
  auto data = config::data_dir();
  if (!data) return std::unexpected(config::config_error_to_string(std::move(data.error())));
  if (id == "realesrgan") return install_realesrgan(live, events, sources, *settings, *data);
  return install_infer(live, events, sources, *settings, *data);
}

std::expected<fs::path, std::string> save_realesrgan_cmd_path(Guarded<config::AppConfig>& live,
                                                              const fs::path& exe) {
  return save_cmd_path(live, &config::AppConfig::realesrgan_cmd_path, exe);
}

std::expected<fs::path, std::string> save_infer_cmd_path(Guarded<config::AppConfig>& live,
                                                         const fs::path& exe) {
  return save_cmd_path(live, &config::AppConfig::infer_cmd_path, exe);
}

}  // namespace glimmerfold::infra::vision
