#pragma once
// What the settings screen hears of the two vision engines: usable or not, which version and
// which file, and whether the catalogue offers another build of the inference program. Computed
// afresh on every check; nothing is cached.

#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "guarded.hpp"
#include "infra/config/app_config.hpp"
#include "infra/vision/engine_catalog.hpp"
#include "infra/vision/engine_sources.hpp"

namespace glimmerfold::infra::vision {

struct EngineStatus {
  std::string id{};  // "realesrgan" or "infer"
  bool found = false;
  std::optional<std::string> version{};
  std::optional<std::string> path{};  // also when not found, whenever something resolved
  std::string license = "MIT";
  // This build can fetch the engine: its pinned digests are set (and, for the inference program,
  // it can verify a downloaded program or has one already).
  bool downloadable = true;
  // A signed build other than the installed one is offered (the inference program only).
  bool update_available = false;
  bool operator==(const EngineStatus&) const = default;
};
// {"id", "found", "version"?, "path"?, "license", "downloadable", "updateAvailable"}.
nlohmann::ordered_json to_json(const EngineStatus& status);

EngineStatus realesrgan_engine_status(const config::AppConfig& settings,
                                      const std::filesystem::path& data_dir,
                                      const EngineSources& sources);
EngineStatus infer_engine_status(const config::AppConfig& settings,
                                 const std::filesystem::path& data_dir,
                                 const std::optional<InferCatalog>& catalog,
                                 const EngineSources& sources);

// A worker, blocking up to the sources' status time limit for the catalogue (a failed fetch is
// dropped). Real-ESRGAN first, then the inference program. Errors: the poisoned-lock text, the
// data folder's settings error text.
std::expected<std::vector<EngineStatus>, std::string> check_vision_engines(
    Guarded<config::AppConfig>& live, const EngineSources& sources);

}  // namespace glimmerfold::infra::vision
