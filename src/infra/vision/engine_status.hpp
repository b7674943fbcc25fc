#pragma once
// What the settings screen hears of the two vision engines: usable or not, which version and
// which file, and whether the catalogue offers another build of the inference program. Computed
// afresh on every check; nothing is cached.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "guarded.hpp"
#include "infra/config/app_config.hpp"
#include "infra/json/record_fields.hpp"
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

namespace glimmerfold::infra::json {

// As answered: an absent version or path is left out.
template <>
struct RecordInfo<vision::EngineStatus> {
  using R = vision::EngineStatus;
  static constexpr std::string_view kName = "EngineStatus";
  static constexpr std::tuple kFields{
      field("id", &R::id).required_in_answers(),
      field("found", &R::found).required_in_answers(),
      field("version", &R::version).omitted_when_absent(),
      field("path", &R::path).omitted_when_absent(),
      field("license", &R::license).required_in_answers(),
      field("downloadable", &R::downloadable).required_in_answers(),
      field("updateAvailable", &R::update_available),
  };
};

}  // namespace glimmerfold::infra::json
