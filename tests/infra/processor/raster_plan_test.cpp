#include "infra/processor/raster_plan.hpp"

#include <gtest/gtest.h>

#include "infra/processor/codes.hpp"

namespace glimmerfold::infra::processor {
namespace {

namespace fs = std::filesystem;

TEST(PlanRaster, DecidesFormatFramesCopyPathsAndNotices) {
  using Settings = void (*)(config::AppConfig&);
  struct Case {
    std::string label;
    std::string mime;
    bool pages = false;  // what probing the source's pages answers
    VisionFacts vision;
    Settings settings;
    std::string format;
    bool animated_output = false;
    bool pass_through = false;
    std::vector<std::string> notices;  // codes, in order
    std::vector<std::string> sizes;    // file names of the size outputs
  };
  const Settings keep = [](config::AppConfig&) {};
  const Settings target = [](config::AppConfig& s) {
    s.target_size.enabled = true;
    s.target_size.bytes = 1000;
  };
  const Settings no_bytes = [](config::AppConfig& s) {
    s.target_size.enabled = true;
    s.target_size.bytes = 0;
  };
  const Settings watermark = [](config::AppConfig& s) { s.watermark.enable = true; };
  const Settings own = [](config::AppConfig& s) { s.convert_enable = true; };
  const Settings webp = [](config::AppConfig& s) { s.convert_enable = true, s.target = "webp"; };
  const Settings jpg = [](config::AppConfig& s) { s.convert_enable = true, s.target = "jpg"; };
  const Settings gif = [](config::AppConfig& s) { s.convert_enable = true, s.target = "gif"; };
  const Settings sized = [](config::AppConfig& s) {
    s.convert_enable = true;
    s.target = "webp";
    s.sizes = {{.width = 300, .height = std::nullopt, .strategy = 0},
               {.width = std::nullopt, .height = std::nullopt, .strategy = 1},
               {.width = 120, .height = 80, .strategy = 1}};
  };
  const std::string cutout_png(kCutoutSavedAsPng);
  const std::string no_encoder(kNoEncoderSavedAsPng);
  const VisionFacts none{}, engine{.engine_applied = true, .cut_out = false},
      cutout{.engine_applied = true, .cut_out = true};
  const Case cases[] = {
      {"nothing asks for new bytes: a copy",
       "image/jpeg",
       false,
       none,
       keep,
       "jpg",
       false,
       true,
       {},
       {}},
      {"a target of 0 bytes is no target",
       "image/png",
       false,
       none,
       no_bytes,
       "png",
       false,
       true,
       {},
       {}},
      {"an active target encodes", "image/png", false, none, target, "png", false, false, {}, {}},
      {"a watermark encodes", "image/jpeg", false, none, watermark, "jpg", false, false, {}, {}},
      {"an engine's file is never copied as the source",
       "image/jpeg",
       false,
       engine,
       keep,
       "jpg",
       false,
       false,
       {},
       {}},
      {"a GIF to WebP keeps its frames",
       "image/gif",
       false,
       none,
       webp,
       "webp",
       true,
       false,
       {},
       {}},
      {"a GIF to JPEG gives one frame", "image/gif", false, none, jpg, "jpg", false, false, {}, {}},
      {"a WebP of frames kept as WebP animates",
       "image/webp",
       true,
       none,
       own,
       "webp",
       true,
       false,
       {},
       {}},
      {"a WebP of one frame does not", "image/webp", false, none, gif, "gif", false, false, {}, {}},
      {"pages of another format are no animation",
       "image/tiff",
       true,
       none,
       gif,
       "gif",
       false,
       false,
       {},
       {}},
      {"a cut-out to JPEG is saved as PNG",
       "image/jpeg",
       false,
       cutout,
       jpg,
       "png",
       false,
       false,
       {cutout_png},
       {}},
      {"a cut-out to WebP keeps WebP",
       "image/jpeg",
       false,
       cutout,
       webp,
       "webp",
       false,
       false,
       {},
       {}},
      {"a cut-out GIF loses its frames with the format",
       "image/gif",
       false,
       cutout,
       gif,
       "png",
       false,
       false,
       {cutout_png},
       {}},
      {"an SVG kept in its own format is written as PNG",
       "image/svg+xml",
       false,
       none,
       own,
       "png",
       false,
       false,
       {no_encoder},
       {}},
      {"a BMP copied as it is says nothing",
       "image/bmp",
       false,
       none,
       keep,
       "png",
       false,
       true,
       {},
       {}},
      {"a BMP asked for WebP says nothing",
       "image/bmp",
       false,
       none,
       webp,
       "webp",
       false,
       false,
       {},
       {}},
      {"sizes of neither side are left out, the rest keep their order",
       "image/jpeg",
       false,
       none,
       sized,
       "webp",
       false,
       false,
       {},
       {"photo-300x0.webp", "photo-120x80.webp"}},
  };
  for (const auto& c : cases) {
    config::AppConfig s;
    s.default_out_dir = "/out";
    s.target = "originType";
    c.settings(s);
    work::QueueItem item{.id = "row-1",
                         .name = "photo",
                         .ext = "x",
                         .mime = c.mime,
                         .source_path = "/photos/photo.x",
                         .backup_path = "/tmp/glimmerfold.1.x",
                         .size = 10};
    bool asked = false;
    const RasterSource source = raster_source(c.mime, [&] {
      asked = true;
      return c.pages;
    });
    EXPECT_EQ(asked, c.mime == "image/webp") << c.label;
    const RasterPlan plan = plan_raster(s, item, source, c.vision, {});
    EXPECT_EQ(plan.format, c.format) << c.label;
    EXPECT_EQ(plan.animated_output, c.animated_output) << c.label;
    EXPECT_EQ(plan.pass_through, c.pass_through) << c.label;
    EXPECT_EQ(plan.output, fs::path("/out") / ("photo." + c.format)) << c.label;
    std::vector<std::string> codes, sizes;
    for (const auto& n : plan.notices) codes.push_back(n.code);
    for (const auto& size : plan.sizes) {
      EXPECT_EQ(size.path.parent_path(), fs::path("/out")) << c.label;
      sizes.push_back(size.path.filename().string());
    }
    EXPECT_EQ(codes, c.notices) << c.label;
    EXPECT_EQ(sizes, c.sizes) << c.label;
  }
}

}  // namespace
}  // namespace glimmerfold::infra::processor
