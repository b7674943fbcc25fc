#pragma once
// The vision stage of the per-file job: upscaling and background cut-out before any raster
// output is written. This build carries no engine: plans that ask for one fail with the
// engine's not-found code, every other plan passes the backup copy through unchanged.

#include <expected>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "infra/config/app_config.hpp"
#include "infra/processor/queue.hpp"
#include "infra/vips/help_cache.hpp"
#include "platform/events.hpp"

namespace glimmerfold::infra::vision {

inline constexpr std::string_view kRealesrganNotFound = "REALESRGAN_NOT_FOUND";
inline constexpr std::string_view kCutoutNotFound = "CUTOUT_NOT_FOUND";

// What the stage leaves for the later raster steps. Owns its work files: they are deleted when
// the outcome is released, however the job ends.
class VisionOutcome {
 public:
  VisionOutcome() = default;
  VisionOutcome(VisionOutcome&& other) noexcept;
  VisionOutcome& operator=(VisionOutcome&& other) noexcept;
  VisionOutcome(const VisionOutcome&) = delete;
  VisionOutcome& operator=(const VisionOutcome&) = delete;
  ~VisionOutcome();

  std::filesystem::path working_path;  // what every later raster step reads
  bool autorotated = false;            // the working file is already upright
  bool upscaled = false;               // an upscale ran: the job never reverts
  bool cut_out = false;                // a cut-out ran: the output needs alpha
  std::vector<std::filesystem::path> temp_files;
};

struct VisionStageInput {
  const std::filesystem::path& vips_path;
  platform::EventSink& events;
  const config::AppConfig& settings;
  const processor::QueueItem& item;
  vips::HelpCache& help_cache;
  std::stop_token cancel;
  bool animated = false;
  bool gif_source = false;
  bool multipage_webp = false;
};

// Runs on the job's worker thread. Without upscaling (scale 2 or 4) or cut-out, or for an
// animated source, gives the backup copy as the working file. Errors: the engines' codes
// ("REALESRGAN_NOT_FOUND", "CUTOUT_NOT_FOUND"), or "cancelled".
std::expected<VisionOutcome, std::string> run_vision_stage(const VisionStageInput& input);

// "png" for formats without an alpha channel ("jpg", "jpeg", "bmp", "gif"), else the name.
std::string cutout_output_format(std::string_view format);

// "birefnet" for "general" or "birefnet", else "birefnet_lite".
std::string normalize_cutout_model(std::string_view model);

}  // namespace glimmerfold::infra::vision
