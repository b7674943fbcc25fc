#pragma once
// Makes one vision engine usable and records its executable in the settings: Real-ESRGAN is
// taken where it resolves, else its one release is downloaded, checked and unpacked; the
// inference program follows the catalogue (kept while current, else the catalogue's archive),
// falls back to an installed or a local build, and is recorded only once the cut-out model is
// in place with its pinned digest. Installations of one engine take turns.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "guarded.hpp"
#include "infra/config/app_config.hpp"
#include "infra/signature/minisign.hpp"
#include "infra/vision/codes.hpp"
#include "infra/vision/engine_catalog.hpp"
#include "infra/vision/engine_sources.hpp"
#include "platform/events.hpp"

namespace glimmerfold::infra::vision {

inline constexpr std::string_view kMethodDiscovered = "discovered";
inline constexpr std::string_view kMethodDownload = "download";
inline constexpr std::string_view kCodeDownloadFailed = kDownloadFailed;
inline constexpr std::string_view kCodeExtractFailed = kExtractFailed;
inline constexpr std::string_view kCodeInferUnavailable = kInferDownloadUnavailable;
inline constexpr std::string_view kCodeUnknownEngine = "unknown_engine";

// The outcome shown to the user; the command layer answers it as its install result record.
struct InstallOutcome {
  bool ok = false;
  std::string method{};  // empty when !ok
  std::optional<std::string> path{};
  std::optional<std::string> version{};
  std::optional<std::string> code{};
  std::optional<std::string> detail{};
  bool operator==(const InstallOutcome&) const = default;
};

// The release key and the signature that a catalogue's archive of the inference program must
// verify against before it is unpacked: whoever serves the catalogue cannot choose the program.
struct ArchiveSignature {
  signature::PublicKey key{};
  signature::Signature signature{};
};

// Refused (with the reason) unless the build has a release key and the asset carries a signature
// by that key whose trusted comment is "glimmerfold-infer <the catalogue's version>". Only the
// key id and the comment are checked here; the archive's bytes are verified once downloaded.
std::expected<ArchiveSignature, std::string> infer_archive_signature(const EngineSources& sources,
                                                                     const InferCatalog& catalog,
                                                                     const InferAsset& asset);

InstallOutcome install_ok(std::string_view method, const std::filesystem::path& exe,
                          std::string version);
InstallOutcome install_err(std::string_view code, std::optional<std::string> detail);

// A worker, blocking for as long as the downloads take (another installation of the same engine
// is waited for first). An orderly failure is an outcome with ok false; the error texts are for
// an installation that cannot run at all: the poisoned lock, the data folder's or the settings
// write's settings error (the engine files then stay installed and the live settings hold the
// new path). `events` hears "engine:download" while files arrive. Each source of the inference
// program that is passed over is logged with why.
std::expected<InstallOutcome, std::string> install_engine(Guarded<config::AppConfig>& live,
                                                          platform::EventSink& events,
                                                          const EngineSources& sources,
                                                          std::string_view id);

// Sets the field to the executable's display text and writes settings.json under the lock.
// The path again, or the poisoned-lock or settings-write text (the new value stays in memory).
std::expected<std::filesystem::path, std::string> save_realesrgan_cmd_path(
    Guarded<config::AppConfig>& live, const std::filesystem::path& exe);
std::expected<std::filesystem::path, std::string> save_infer_cmd_path(
    Guarded<config::AppConfig>& live, const std::filesystem::path& exe);

}  // namespace glimmerfold::infra::vision
