/*
 * Turns the settings, the queued item and the vision facts into a RasterPlan, keeping no state
 * between calls. The encoded format is settled first, because the notices, the animation flag, the
 * output names and the revert path depend on it. The pass-through choice then splits the main
 * output in two: a copy's name or an encoded file's name. Size outputs come last and use the
 * encoded format on both branches.
 */
#include "infra/processor/raster_plan.hpp"

#include <fmt/format.h>

#include "infra/config/format_table.hpp"
#include "infra/processor/codes.hpp"
#include "infra/processor/events.hpp"
#include "infra/processor/naming.hpp"
#include "infra/vision/engine_args.hpp"
#include "infra/vision/vision_stage.hpp"

namespace glimmerfold::infra::processor {

RasterSource raster_source(config::InputFormat format, const std::function<bool()>& has_pages) {
  switch (format.animation()) {
    case config::SourceAnimation::always:
      return {.gif = true};
    case config::SourceAnimation::several_frames:
      return {.multipage_webp = has_pages()};
    case config::SourceAnimation::never:
      break;
  }
  return {};
}

namespace {

// With conversion off the configured target is ignored, so a leftover "webp" still gives
// "originType".
std::string target_text(const config::AppConfig& s) {
  return s.convert_enable ? s.target : "originType";
}

}  // namespace

VisionFacts expected_vision(const config::AppConfig& settings, const RasterSource& source) {
  const auto engines = vision::stage_engines(settings, source.animated());
  return {.engine_applied = engines.upscale || engines.cutout, .cut_out = engines.cutout};
}

std::string encoded_format(const config::AppConfig& s, config::InputFormat source, bool cut_out) {
  const std::string format = resolve_output_format(target_text(s), source);
  return cut_out ? vision::cutout_output_format(format) : format;
}

RasterPlan plan_raster(const config::AppConfig& s, const work::QueueItem& item,
                       const RasterSource& source, const VisionFacts& vision,
                       const std::vector<std::string>& base_directories) {
  RasterPlan plan;
  plan.target_text = target_text(s);
  plan.format = encoded_format(s, item.format, vision.cut_out);
  plan.source = source;
  plan.target_active = s.target_size.enabled && s.target_size.bytes > 0;

  // Asking again without the cutout shows whether the need for alpha changed the format; equal
  // answers give no notice.
  if (plan.format != encoded_format(s, item.format, false))
    plan.notices.push_back(
        {"info", std::string(kCutoutSavedAsPng), "cutout needs alpha, saved as PNG"});
  plan.animated_output = (source.animated() && config::animates(plan.format)) ||
                         (source.paged && config::holds_pages(plan.format));
  // Reads target_active, so that must be set above: a byte target rules out the copy even with
  // conversion off.
  plan.pass_through =
      !s.convert_enable && !s.watermark.enable && !vision.engine_applied && !plan.target_active;
  // A copy keeps the source's own format, so this notice is only for a main output that is
  // encoded.
  if (!plan.pass_through && plan.target_text == "originType" && item.format &&
      !item.format.is_pdf() && item.format.saver().empty())
    plan.notices.push_back(
        {"info", std::string(kNoEncoderSavedAsPng), "source format has no encoder, saved as PNG"});

  if (plan.pass_through) {
    plan.output = copy_output_path(s, item, base_directories);
    plan.output_format = source_format(item.format);
  } else {
    plan.output = output_file_path(s, item.name, plan.format, std::nullopt, item.source_path,
                                   base_directories);
    plan.output_format = plan.format;
    plan.made_anew = s.watermark.enable || vision.engine_applied;
    // may_revert takes made_anew, which has to be set before this call.
    if (may_revert(s.target_size, item.source_path, plan.format, plan.made_anew))
      if (auto dest = revert_destination(s, item, plan.output, plan.format, base_directories);
          dest != plan.output)
        plan.revert_output = std::move(dest);
  }
  for (const auto& spec : s.sizes) {
    if (!spec.width && !spec.height) continue;
    // A side that is not set is written as 0: a width of 800 with no height gives the tag "800x0".
    const std::string tag = fmt::format("{}x{}", spec.width.value_or(0), spec.height.value_or(0));
    plan.sizes.push_back({spec, output_file_path(s, item.name, plan.format, tag, item.source_path,
                                                 base_directories)});
  }
  return plan;
}

}  // namespace glimmerfold::infra::processor
