#include "infra/vision/vision_stage.hpp"

#include <fmt/format.h>

#include <utility>

#include "infra/processor/events.hpp"
#include "infra/processor/naming.hpp"

namespace glimmerfold::infra::vision {

VisionOutcome::VisionOutcome(VisionOutcome&& other) noexcept
    : working_path(std::move(other.working_path)),
      autorotated(other.autorotated),
      upscaled(other.upscaled),
      cut_out(other.cut_out),
      temp_files(std::exchange(other.temp_files, {})) {}

VisionOutcome& VisionOutcome::operator=(VisionOutcome&& other) noexcept {
  if (this != &other) {
    processor::remove_temp_files(temp_files);
    working_path = std::move(other.working_path);
    autorotated = other.autorotated;
    upscaled = other.upscaled;
    cut_out = other.cut_out;
    temp_files = std::exchange(other.temp_files, {});
  }
  return *this;
}

VisionOutcome::~VisionOutcome() {
  processor::remove_temp_files(temp_files);
}

std::expected<VisionOutcome, std::string> run_vision_stage(const VisionStageInput& input) {
  const bool upscale = input.settings.upscale_scale == 2 || input.settings.upscale_scale == 4;
  const bool cutout = input.settings.cutout_enable;
  VisionOutcome passed;
  passed.working_path = input.item.backup_path;
  if (!upscale && !cutout) return passed;
  if (input.animated) {
    if (upscale)
      processor::emit_notify(
          input.events, "info",
          fmt::format("{}: upscale skipped for animated images", input.item.name));
    if (cutout)
      processor::emit_notify(
          input.events, "info",
          fmt::format("{}: cutout skipped for animated images", input.item.name));
    return passed;
  }
  if (input.cancel.stop_requested()) return std::unexpected(std::string("cancelled"));
  // No engine is installed with this build: the first engine the plan needs is missing.
  return std::unexpected(std::string(upscale ? kRealesrganNotFound : kCutoutNotFound));
}

std::string cutout_output_format(std::string_view format) {
  if (format == "jpg" || format == "jpeg" || format == "bmp" || format == "gif") return "png";
  return std::string(format);
}

std::string normalize_cutout_model(std::string_view model) {
  return model == "general" || model == "birefnet" ? "birefnet" : "birefnet_lite";
}

}  // namespace glimmerfold::infra::vision
