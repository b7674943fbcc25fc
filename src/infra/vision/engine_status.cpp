/*
 * Reports the state of both engines by joining what is found on disk with what the catalogue
 * offers. check_vision_engines gathers the settings, the data folder and the catalogue, then hands
 * them to one function per engine. Without settings or a data folder the check ends in an error;
 * without a catalogue only the update flag is affected, and it stays false.
 */
#include "infra/vision/engine_status.hpp"

#include "infra/config/data_dir.hpp"
#include "infra/vision/engine_download.hpp"
#include "infra/vision/engine_install.hpp"
#include "infra/vision/engine_paths.hpp"
#include "infra/vision/engine_unpack.hpp"
#include "infra/vision/version_marker.hpp"
#include "platform/text.hpp"

namespace glimmerfold::infra::vision {
namespace {

namespace fs = std::filesystem;

bool is_file(const std::optional<fs::path>& p) {
  std::error_code ec;
  // An absent path counts as not a file, and so does one that cannot be examined, because the
  // error code is dropped.
  return p && fs::is_regular_file(*p, ec);
}

std::optional<std::string> shown(const std::optional<fs::path>& p) {
  if (!p) return std::nullopt;
  return platform::path_display(*p);
}

}  // namespace

EngineStatus realesrgan_engine_status(const config::AppConfig& settings, const fs::path& data_dir,
                                      const EngineSources& sources) {
  const auto exe = resolve_realesrgan_exe(settings, data_dir);
  const bool found = is_file(exe);
  return {.id = "realesrgan",
          .found = found,
          .version = found ? std::optional(std::string(kRealesrganVersion)) : std::nullopt,
          .path = shown(exe),
          .downloadable = !digest_is_placeholder(sources.realesrgan_sha256)};
}

EngineStatus infer_engine_status(const config::AppConfig& settings, const fs::path& data_dir,
                                 const std::optional<InferCatalog>& catalog,
                                 const EngineSources& sources) {
  EngineStatus status{.id = "infer"};
  const auto exe = resolve_infer_exe(settings, data_dir);
  // The installation always needs the model; the program it downloads only when none is here.
  status.downloadable = !digest_is_placeholder(sources.model_sha256) &&
                        (!sources.pubkey.empty() || exe || infer_dev_candidates());
  // With nothing resolved, the status keeps its defaults apart from downloadable: not found, no
  // version, no path, no update.
  if (!exe) return status;
  // The program alone is not enough: without a cut-out model it is reported as not found, though
  // its path and marker version are still shown.
  status.found = is_file(exe) && infer_model_present(exe, data_dir);
  status.version = read_version_marker(*exe);
  // A usable program without a version marker is shown under the local version, so a found engine
  // has a version to display.
  if (!status.version && status.found) status.version = std::string(kLocalInferVersion);
  status.path = shown(exe);
  // A build that the installation would refuse is not offered.
  const InferAsset* asset = catalog ? asset_for(*catalog, sources.platform) : nullptr;
  // The operands run left to right, and asset is non-null only when catalog holds a value, so both
  // dereferences in the signature check are reached only when valid.
  status.update_available = status.found &&
                            infer_update_available(exe, catalog, sources.platform) && asset &&
                            infer_archive_signature(sources, *catalog, *asset).has_value();
  return status;
}

std::expected<std::vector<EngineStatus>, std::string> check_vision_engines(
    Guarded<config::AppConfig>& live, const EngineSources& sources) {
  // The settings are copied out, so the file searches and the catalogue request below work on the
  // copy and not inside the guarded access.
  auto settings = live.with([](config::AppConfig& s) { return s; });
  if (!settings) return std::unexpected(std::move(settings.error()));
  auto data = config::data_dir();
  if (!data) return std::unexpected(config::config_error_to_string(std::move(data.error())));
  std::optional<InferCatalog> catalog;
  if (auto fetched = fetch_infer_catalog(sources, sources.status_catalog_timeout))
    catalog = std::move(*fetched);
  return std::vector<EngineStatus>{realesrgan_engine_status(*settings, *data, sources),
                                   infer_engine_status(*settings, *data, catalog, sources)};
}

}  // namespace glimmerfold::infra::vision
