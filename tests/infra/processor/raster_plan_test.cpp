/*
 * Checks the decisions made before a raster file is encoded: copy or encode, output format,
 * whether frames are kept, and the paths and notices that follow. Each test fills a table of
 * settings and source facts, starts every row from a fresh config and compares the resulting plan
 * field by field. Source facts come from raster_source and facts about the engines from the row or
 * expected_vision, and both feed plan_raster. The photo paths are only names here: the tests
 * create no files and run no encoder.
 */
#include "infra/processor/raster_plan.hpp"

#include <gtest/gtest.h>

#include "infra/processor/codes.hpp"

namespace glimmerfold::infra::processor {
namespace {

namespace fs = std::filesystem;

// Each row names a source format, what is known of its pages and engines, and one change to the
// settings. A plan can be a copy and still name another format: the BMP left as it is passes
// through, while its format is png.
TEST(PlanRaster, DecidesFormatFramesCopyPathsAndNotices) {
  using Settings = void (*)(config::AppConfig&);
  // The trailing members have defaults, so a row that ends early means no notices, no sizes and an
  // unpaged source.
  struct Case {
    std::string label;
    std::string source;  // the row its bytes show
    bool pages = false;  // what probing the source's pages answers
    VisionFacts vision;
    Settings settings;
    std::string format;
    bool animated_output = false;
    bool pass_through = false;
    std::vector<std::string> notices;  // codes, in order
    std::vector<std::string> sizes;    // file names of the size outputs
    bool paged = false;                // of pages of one size, as the job counts them
  };
  const Settings keep = [](config::AppConfig&) {};
  const Settings target = [](config::AppConfig& s) {
    s.target_size.enabled = true;
    s.target_size.bytes = 1000;
  };
  // Enabled but with 0 bytes: the plan has to look at both, or this row would encode instead of
  // copying.
  const Settings no_bytes = [](config::AppConfig& s) {
    s.target_size.enabled = true;
    s.target_size.bytes = 0;
  };
  const Settings watermark = [](config::AppConfig& s) { s.watermark.enable = true; };
  // Leaves the target at "originType", which the loop sets before it calls this, so conversion is
  // on but aims at the source's own format.
  const Settings own = [](config::AppConfig& s) { s.convert_enable = true; };
  const Settings webp = [](config::AppConfig& s) { s.convert_enable = true, s.target = "webp"; };
  const Settings jpg = [](config::AppConfig& s) { s.convert_enable = true, s.target = "jpg"; };
  const Settings gif = [](config::AppConfig& s) { s.convert_enable = true, s.target = "gif"; };
  const Settings tiff = [](config::AppConfig& s) { s.convert_enable = true, s.target = "tiff"; };
  // The middle size has neither width nor height and is dropped without disturbing the order of
  // the others. A side left open appears as 0 in the file name, so width 300 alone gives
  // photo-300x0.webp.
  const Settings sized = [](config::AppConfig& s) {
    s.convert_enable = true;
    s.target = "webp";
    s.sizes = {{.width = 300, .height = std::nullopt, .strategy = 0},
               {.width = std::nullopt, .height = std::nullopt, .strategy = 1},
               {.width = 120, .height = 80, .strategy = 1}};
  };
  const std::string cutout_png(kCutoutSavedAsPng);
  const std::string no_encoder(kNoEncoderSavedAsPng);
  // Both facts rule out a copy, but only a cut-out can change the format: an engine's JPEG stays
  // jpg, while a cut-out bound for JPEG becomes png and brings a notice.
  const VisionFacts none{}, engine{.engine_applied = true, .cut_out = false},
      cutout{.engine_applied = true, .cut_out = true};
  // Frames survive only where source and target both allow it. A GIF keeps them as WebP or TIFF
  // and loses them as JPEG; a paged TIFF keeps its pages as TIFF or GIF but not as WebP. The row
  // with a TIFF whose probe would answer true shows that this answer counts for nothing outside
  // WebP.
  const Case cases[] = {
      {"nothing asks for new bytes: a copy", "jpg", false, none, keep, "jpg", false, true, {}, {}},
      {"a target of 0 bytes is no target",
       "png",
       false,
       none,
       no_bytes,
       "png",
       false,
       true,
       {},
       {}},
      {"an active target encodes", "png", false, none, target, "png", false, false, {}, {}},
      {"a watermark encodes", "jpg", false, none, watermark, "jpg", false, false, {}, {}},
      {"an engine's file is never copied as the source",
       "jpg",
       false,
       engine,
       keep,
       "jpg",
       false,
       false,
       {},
       {}},
      {"a GIF to WebP keeps its frames", "gif", false, none, webp, "webp", true, false, {}, {}},
      {"a GIF to JPEG gives one frame", "gif", false, none, jpg, "jpg", false, false, {}, {}},
      {"a WebP of frames kept as WebP animates",
       "webp",
       true,
       none,
       own,
       "webp",
       true,
       false,
       {},
       {}},
      {"a WebP of one frame does not", "webp", false, none, gif, "gif", false, false, {}, {}},
      {"pages of another format are no animation",
       "tiff",
       true,
       none,
       gif,
       "gif",
       false,
       false,
       {},
       {}},
      {"a document's pages stay pages as TIFF",
       "tiff",
       false,
       none,
       own,
       "tiff",
       true,
       false,
       {},
       {},
       true},
      {"and as GIF", "tiff", false, none, gif, "gif", true, false, {}, {}, true},
      {"but WebP animates only animations",
       "tiff",
       false,
       none,
       webp,
       "webp",
       false,
       false,
       {},
       {},
       true},
      {"a GIF to TIFF keeps its frames", "gif", false, none, tiff, "tiff", true, false, {}, {}},
      {"a cut-out to JPEG is saved as PNG",
       "jpg",
       false,
       cutout,
       jpg,
       "png",
       false,
       false,
       {cutout_png},
       {}},
      {"a cut-out to WebP keeps WebP", "jpg", false, cutout, webp, "webp", false, false, {}, {}},
      {"a cut-out GIF loses its frames with the format",
       "gif",
       false,
       cutout,
       gif,
       "png",
       false,
       false,
       {cutout_png},
       {}},
      {"an SVG kept in its own format is written as PNG",
       "svg",
       false,
       none,
       own,
       "png",
       false,
       false,
       {no_encoder},
       {}},
      {"a BMP copied as it is says nothing", "bmp", false, none, keep, "png", false, true, {}, {}},
      {"a BMP asked for WebP says nothing", "bmp", false, none, webp, "webp", false, false, {}, {}},
      {"sizes of neither side are left out, the rest keep their order",
       "jpg",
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
    // Has to come before the row's own change, which may replace the target.
    s.target = "originType";
    c.settings(s);
    // The extension "x" belongs to no format, so the output name tells a copy from an encode:
    // photo.x against, say, photo.jpg. The format comes from the row, not from this extension.
    work::QueueItem item{.id = "row-1",
                         .name = "photo",
                         .ext = "x",
                         .format = config::InputFormat::of_name(c.source),
                         .source_path = "/photos/photo.x",
                         .backup_path = "/tmp/glimmerfold.1.x",
                         .size = 10};
    // Records whether the probe was called at all, apart from what it answered.
    bool asked = false;
    RasterSource source = raster_source(item.format, [&] {
      asked = true;
      return c.pages;
    });
    source.paged = c.paged;
    // Pages are probed for a WebP and for no other source in the table, so a plan for the rest
    // does without that work.
    EXPECT_EQ(asked, c.source == "webp") << c.label;
    const RasterPlan plan = plan_raster(s, item, source, c.vision, {});
    EXPECT_EQ(plan.format, c.format) << c.label;
    EXPECT_EQ(plan.animated_output, c.animated_output) << c.label;
    EXPECT_EQ(plan.pass_through, c.pass_through) << c.label;
    // A copy keeps the source's own extension.
    EXPECT_EQ(plan.output, fs::path("/out") / ("photo." + (c.pass_through ? "x" : c.format)))
        << c.label;
    // Whole lists are compared, so an extra, missing or reordered notice or size fails the row.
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

// Takes format and extension apart, because a file's spelling may differ from its format's name:
// "jpg" with "JPEG", or "heif" with "heic".
work::QueueItem item_of(const std::string& source, const std::string& ext) {
  return {.id = "row-1",
          .name = "photo",
          .ext = ext,
          .format = config::InputFormat::of_name(source),
          .source_path = "/photos/photo." + ext,
          .backup_path = "/tmp/glimmerfold.1." + ext,
          .size = 10};
}

// The main output's name and format, which the statistics and the watch folders take from the
// plan: a copy is the source's own, an encode the plan's format.
TEST(PlanRaster, TheMainOutputIsTheCopyOrTheEncode) {
  struct Case {
    std::string label;
    std::string source;
    std::string ext;
    bool convert = false;
    bool watermark = false;
    std::string output;
    std::string output_format;
    std::string size;  // the size output's name
  };
  // A copy lowers the case of its extension but keeps the spelling, so JPEG gives photo.jpeg,
  // while an encode takes the format's own name, photo.jpg. Sizes follow the encode format even
  // beside a copy: the BMP stays photo.bmp and its size is photo-300x0.png.
  const Case cases[] = {
      {"a copy keeps the spelling of its extension", "jpg", "JPEG", false, false, "photo.jpeg",
       "jpg", "photo-300x0.jpg"},
      {"a copy of a BMP stays a BMP, its sizes are PNG", "bmp", "BMP", false, false, "photo.bmp",
       "bmp", "photo-300x0.png"},
      {"a copy of a HEIC is HEIF", "heif", "heic", false, false, "photo.heic", "heif",
       "photo-300x0.heif"},
      {"target WebP with conversion off is still a copy", "png", "png", false, false, "photo.png",
       "png", "photo-300x0.png"},
      {"an encode in the source's format", "jpg", "JPEG", false, true, "photo.jpg", "jpg",
       "photo-300x0.jpg"},
      {"an encode in the target", "jpg", "JPEG", true, false, "photo.webp", "webp",
       "photo-300x0.webp"},
  };
  for (const auto& c : cases) {
    config::AppConfig s;
    s.default_out_dir = "/out";
    // The same in every row, so the convert flag alone decides whether WebP is used.
    s.target = "webp";
    s.convert_enable = c.convert;
    s.watermark.enable = c.watermark;
    // Asking for a size does not turn the main output into an encode: four of the rows below still
    // copy it.
    s.sizes = {{.width = 300, .height = std::nullopt, .strategy = 0}};
    const RasterPlan plan = plan_raster(s, item_of(c.source, c.ext), {}, {}, {});
    EXPECT_EQ(plan.output, fs::path("/out") / c.output) << c.label;
    EXPECT_EQ(plan.output_format, c.output_format) << c.label;
    // Stops the test here if the size is missing, since the next check reads the first element.
    ASSERT_EQ(plan.sizes.size(), 1u) << c.label;
    EXPECT_EQ(plan.sizes[0].path, fs::path("/out") / c.size) << c.label;
  }
}

// What the watch folders plan with before the job runs: the engines the vision stage will run.
TEST(PlanRaster, ExpectedVisionIsWhatTheStageRuns) {
  struct Case {
    std::string label;
    int upscale;
    bool cutout;
    RasterSource source;
    bool engine_applied;
    bool cut_out;
  };
  // The last row asks for both a valid scale and a cut-out, so it shows that frames in a WebP
  // switch off both engines. Scale 3 is ignored rather than rounded to a neighbour.
  const Case cases[] = {
      {"nothing asked", 0, false, {}, false, false},
      {"a cut-out", 0, true, {}, true, true},
      {"an upscale", 2, false, {}, true, false},
      {"a scale the stage does not take", 3, false, {}, false, false},
      {"no cut-out for a GIF", 0, true, {.gif = true}, false, false},
      {"no engine for a WebP of frames", 4, true, {.multipage_webp = true}, false, false},
  };
  for (const auto& c : cases) {
    config::AppConfig s;
    s.upscale_scale = c.upscale;
    s.cutout_enable = c.cutout;
    const VisionFacts facts = expected_vision(s, c.source);
    EXPECT_EQ(facts.engine_applied, c.engine_applied) << c.label;
    EXPECT_EQ(facts.cut_out, c.cut_out) << c.label;
  }
}

// Where a revert may put the source's bytes beside the output: planned, so that a watch folder
// knows that file as the job's own.
TEST(PlanRaster, PlansTheRevertNameWhereARevertMayWriteOne) {
  using Settings = void (*)(config::AppConfig&);
  struct Case {
    std::string label;
    std::string ext;
    VisionFacts vision;
    Settings settings;
    // Empty when no separate file is planned, either because nothing may be put back or because it
    // would land on the output itself.
    std::optional<std::string> revert;
  };
  const Settings webp = [](config::AppConfig& s) { s.target = "webp"; };
  const Settings prefix = [](config::AppConfig& s) { s.prefix = "p-"; };
  const Settings webp_target = [](config::AppConfig& s) {
    s.target = "webp";
    s.target_size.enabled = true;
    s.target_size.bytes = 1000;
  };
  // Differs from the settings above only in the watermark, so that alone accounts for the missing
  // revert name.
  const Settings marked_target = [](config::AppConfig& s) {
    s.target = "webp";
    s.target_size.enabled = true;
    s.target_size.bytes = 1000;
    s.watermark.enable = true;
  };
  const VisionFacts cutout{.engine_applied = true, .cut_out = true};
  // With the prefix, a png source encodes to p-photo.png, the very name a revert would use, so
  // none is planned. A jpeg source encodes to p-photo.jpg, and its revert keeps the source's
  // spelling as p-photo.jpeg.
  const Case cases[] = {
      {"another format is never put back", "png", {}, webp, std::nullopt},
      {"the own format goes over the output itself", "png", {}, prefix, std::nullopt},
      {"another spelling with a prefix goes beside it", "jpeg", {}, prefix, "p-photo.jpeg"},
      {"a byte target may put any format back", "png", {}, webp_target, "photo.png"},
      {"an engine's result is never put back", "jpeg", cutout, webp_target, std::nullopt},
      {"a watermarked result is never put back", "png", {}, marked_target, std::nullopt},
  };
  for (const auto& c : cases) {
    config::AppConfig s;
    s.default_out_dir = "/out";
    s.convert_enable = true;
    s.target = "originType";
    c.settings(s);
    // Any extension but png stands for a JPEG here, which gives the "jpeg" rows a spelling unlike
    // their format's name.
    const std::string source = c.ext == "png" ? "png" : "jpg";
    const RasterPlan plan = plan_raster(s, item_of(source, c.ext), {}, c.vision, {});
    const auto expected =
        c.revert ? std::optional(fs::path("/out") / *c.revert) : std::optional<fs::path>();
    EXPECT_EQ(plan.revert_output, expected) << c.label;
  }
}

}  // namespace
}  // namespace glimmerfold::infra::processor
