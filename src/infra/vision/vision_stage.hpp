#pragma once
// The vision stage of the per-file job: a PNG working copy (autorotated where vips can), then 4x
// upscaling with Real-ESRGAN (halved again for 2x), then background cut-out with the inference
// program, each step into a new temporary file. Animated sources are never given to an engine.
// Engine children run one at a time across the process, each under a time limit and the job's
// cancellation.

#include <chrono>
#include <expected>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "infra/config/app_config.hpp"
#include "infra/vips/help_cache.hpp"
#include "infra/vision/codes.hpp"
#include "infra/vision/engine_args.hpp"
#include "infra/work/queue_item.hpp"
#include "platform/error_codes.hpp"
#include "platform/events.hpp"

namespace glimmerfold::infra::vision {

// The stage logs as a part of the per-file job.
inline constexpr std::string_view kJobLogTarget = "glimmerfold_lib::infra::processor";

// How long one engine child may run, counted from its start (not from the wait for the permit).
inline constexpr std::chrono::milliseconds kEngineTimeLimit = std::chrono::seconds(180);

// What the stage leaves for the later raster steps. Owns its temporary files: they are deleted
// when the outcome is released, however the job ends.
class VisionOutcome {
 public:
  VisionOutcome() = default;
  VisionOutcome(VisionOutcome&& other) noexcept;
  VisionOutcome& operator=(VisionOutcome&& other) noexcept;
  VisionOutcome(const VisionOutcome&) = delete;
  VisionOutcome& operator=(const VisionOutcome&) = delete;
  ~VisionOutcome();

  std::filesystem::path path;   // what every later raster step reads
  bool autorotated = false;     // a new working file was made: already upright
  bool engine_applied = false;  // an engine made the working file: the job never reverts it
  bool cut_out = false;         // a cut-out ran: the output format needs alpha
  std::vector<std::filesystem::path> temp_files;  // in the order of making; `path` is last
};

struct VisionStageInput {
  const std::filesystem::path& vips_path;
  platform::EventSink& events;
  const config::AppConfig& settings;
  const work::QueueItem& item;
  vips::HelpCache& help_cache;
  std::stop_token cancel;
  bool source_is_gif = false;             // a GIF, animated or not
  bool source_is_multipage_webp = false;  // a WebP of more than one frame
  unsigned vips_concurrency = 1;          // VIPS_CONCURRENCY of the stage's vips children
  std::chrono::milliseconds engine_time_limit = kEngineTimeLimit;
};

// The engines the stage runs for a source: upscaling (scale 2 or 4) and cut-out as the settings
// ask, neither for an animated source. A stage that succeeds has applied exactly these.
struct StageEngines {
  bool upscale = false;
  bool cutout = false;
};
StageEngines stage_engines(const config::AppConfig& settings, bool animated);

// Runs on the job's worker thread and blocks it while the tools run. Without upscaling (scale 2
// or 4) or cut-out, or for an animated source, gives the item's working copy untouched. Errors:
// the settings error of the data folder, "REALESRGAN_NOT_FOUND", "CUTOUT_NOT_FOUND", a vips
// error, an engine's failure text, "cancelled". A failure leaves no temporary file behind.
std::expected<VisionOutcome, std::string> run_vision_stage(const VisionStageInput& input);

// Deletes every path in order; each failure is logged at debug level and the rest still tried.
void remove_temp_files(const std::vector<std::filesystem::path>& paths);

struct EngineRun {
  std::stop_token cancel;
  std::chrono::milliseconds time_limit = kEngineTimeLimit;
};

// One Real-ESRGAN run from `input` to `output` under the engine permit; models from "models"
// beside the executable.
std::expected<void, std::string> run_realesrgan(const std::filesystem::path& exe,
                                                const std::filesystem::path& input,
                                                const std::filesystem::path& output,
                                                const EngineRun& run);

// One cut-out run of the inference program under the engine permit.
std::expected<void, std::string> run_cutout(const std::filesystem::path& exe,
                                            const std::filesystem::path& data_dir,
                                            const std::filesystem::path& input,
                                            const std::filesystem::path& output,
                                            std::string_view model, const EngineRun& run);

}  // namespace glimmerfold::infra::vision
