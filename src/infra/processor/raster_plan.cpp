#include "infra/processor/raster_plan.hpp"

#include <fmt/format.h>

#include "infra/processor/codes.hpp"
#include "infra/processor/events.hpp"
#include "infra/processor/naming.hpp"
#include "infra/vision/engine_args.hpp"

namespace glimmerfold::infra::processor {

RasterSource raster_source(std::string_view mime, const std::function<bool()>& has_pages) {
  return {.gif = mime == "image/gif", .multipage_webp = mime == "image/webp" && has_pages()};
}

RasterPlan plan_raster(const config::AppConfig& s, const work::QueueItem& item,
                       const RasterSource& source, const VisionFacts& vision,
                       const std::vector<std::string>& base_directories) {
  RasterPlan plan;
  plan.target_text = s.convert_enable ? s.target : "originType";
  plan.format = resolve_output_format(plan.target_text, item.mime);
  plan.source = source;
  plan.target_active = s.target_size.enabled && s.target_size.bytes > 0;

  if (vision.cut_out) {
    const std::string with_alpha = vision::cutout_output_format(plan.format);
    if (with_alpha != plan.format) {
      plan.notices.push_back(
          {"info", std::string(kCutoutSavedAsPng), "cutout needs alpha, saved as PNG"});
      plan.format = with_alpha;
    }
  }
  plan.animated_output = source.animated() && (plan.format == "webp" || plan.format == "gif");
  plan.pass_through =
      !s.convert_enable && !s.watermark.enable && !vision.engine_applied && !plan.target_active;
  if (!plan.pass_through && plan.target_text == "originType" &&
      (item.mime == "image/bmp" || item.mime == "image/svg+xml"))
    plan.notices.push_back(
        {"info", std::string(kNoEncoderSavedAsPng), "source format has no encoder, saved as PNG"});

  plan.output =
      output_file_path(s, item.name, plan.format, std::nullopt, item.source_path, base_directories);
  for (const auto& spec : s.sizes) {
    if (!spec.width && !spec.height) continue;
    const std::string tag = fmt::format("{}x{}", spec.width.value_or(0), spec.height.value_or(0));
    plan.sizes.push_back({spec, output_file_path(s, item.name, plan.format, tag, item.source_path,
                                                 base_directories)});
  }
  return plan;
}

}  // namespace glimmerfold::infra::processor
