#pragma once
// Stamps an image watermark onto one finished output file, in place. The picture is prepared
// through a chain of vips commands (scale, colour space, alpha, opacity, placement, pages),
// composited onto the output into a lossless intermediate, and the output's own saver writes the
// final file with the given encoder options, which then replaces the output. A lossless
// intermediate (".v", every page of an animation in one strip) is stamped as it is, with no
// encode.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "infra/config/app_config.hpp"
#include "infra/config/records.hpp"
#include "infra/vips/help_cache.hpp"
#include "platform/events.hpp"

namespace glimmerfold::infra::processor {

// The direction word of a placement code (8 and above: "south-east").
std::string_view watermark_direction(std::uint8_t gravity);

// Runs on the job's worker thread and blocks it while vips runs. `encoder_settings` carry the
// encoder options the output was written with (the plan's, or a size trial's); the final save
// uses them. Success also covers a skip with a "warn" notice; on failure the output is unchanged.
std::expected<void, std::string> apply_watermark(platform::EventSink& events,
                                                 const config::WatermarkConfig& watermark,
                                                 const std::filesystem::path& vips_path,
                                                 const std::filesystem::path& output,
                                                 vips::HelpCache& help_cache,
                                                 const config::AppConfig& encoder_settings,
                                                 unsigned concurrency = 1);

}  // namespace glimmerfold::infra::processor
