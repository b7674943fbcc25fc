#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "infra/processor/watermark.hpp"
#include "infra/target_size/target_size.hpp"
#include "infra/vips/builders.hpp"
#include "infra/vips/probes.hpp"
#include "infra/vips/run_command.hpp"
#include "infra/work/temp_dir.hpp"
#include "support/recording_sink.hpp"
#include "support/scoped_env.hpp"
#include "support/scratch_dir.hpp"
#include "support/vips_images.hpp"

namespace glimmerfold::infra::target_size {
namespace {
namespace fs = std::filesystem;
using testing::kVips;

void expect_no_trial_files() {
  std::error_code absent;
  for (const auto& e : fs::directory_iterator(work::app_temp_dir(), absent))
    ADD_FAILURE() << e.path();
}

struct RealCase {
  std::string format;
  bool watermark;
};

// One detailed picture for every case: making it costs several vips runs.
class RealTargetSize : public ::testing::TestWithParam<RealCase> {
 protected:
  static void SetUpTestSuite() {
    photo_dir_ = new testing::ScratchDir;
    source_ = testing::make_photo(photo_dir_->path(), "source.png", 400, 300);
    mark_ = testing::make_flat_grey(photo_dir_->path(), "mark.png", 32, 200);
  }
  static void TearDownTestSuite() { delete photo_dir_; }

  RealTargetSize() { env_.set("TMPDIR", tmp_.path().string()); }

  // Writes the normal output as the per-file job does (saved, then stamped with `wm` when it is
  // on) and builds the search's context.
  TargetSizeContext normal_output(const std::string& format,
                                  const config::WatermarkConfig& wm = {}) {
    TargetSizeContext ctx;
    ctx.save_input = source_;
    ctx.output_path = tmp_ / ("out." + format);
    ctx.output_format = format;
    ctx.saver_help = vips::vips_operation_help(cache_, kVips, *vips::saver_operation_name(format));
    ctx.thumbnail_help = vips::vips_operation_help(cache_, kVips, "thumbnail");
    ctx.source_width = 400;
    auto save = vips::build_vips_save_args(ctx.settings, format, ctx.save_input, ctx.output_path,
                                           ctx.saver_help, false);
    EXPECT_TRUE(save);
    if (save) {
      auto ran = vips::run_vips_command(kVips, *save, ctx.output_path);
      // As the job does: libjxl 0.7 may abort at the highest efforts, then effort 7 is tried.
      if (auto retry = ran ? std::nullopt : vips::save_retry_args(*save))
        ran = vips::run_vips_command(kVips, retry->args, ctx.output_path);
      EXPECT_TRUE(ran) << ran.error();
    }
    if (wm.enable) {
      const auto stamped =
          processor::apply_watermark(events_, wm, kVips, ctx.output_path, cache_, ctx.settings);
      EXPECT_TRUE(stamped) << stamped.error();
    }
    ctx.normal_size = fs::file_size(ctx.output_path);
    return ctx;
  }

  // The job's watermark stage for `wm`, as the per-file job lends it; empty when it is off.
  TrialWatermark stamp(const config::WatermarkConfig& wm) {
    if (!wm.enable) return {};
    return [this, wm](const fs::path& file, const config::AppConfig& settings) {
      return processor::apply_watermark(events_, wm, kVips, file, cache_, settings);
    };
  }

  static inline testing::ScratchDir* photo_dir_ = nullptr;
  static inline fs::path source_;
  static inline fs::path mark_;
  testing::ScratchDir tmp_;
  testing::ScopedEnv env_;
  testing::RecordingSink events_;
  vips::HelpCache cache_;
};

// A target that a lower quality reaches is reached, also with a watermark, which goes on before
// each trial's one encode.
TEST_P(RealTargetSize, ReachesATargetThatQualityCanReach) {
  const auto& c = GetParam();
  config::WatermarkConfig wm;
  wm.enable = c.watermark;
  wm.image_path = mark_.string();
  auto ctx = normal_output(c.format, wm);
  config::TargetSizeConfig target;
  target.enabled = true;
  target.bytes = ctx.normal_size * 7 / 10;

  auto got = run_target_size_search(ctx, target, stamp(wm), kVips);
  ASSERT_TRUE(got) << got.error();
  EXPECT_TRUE(got->reached) << got->final_size << " > " << target.bytes;
  EXPECT_GE(got->vips_calls, 1u);
  EXPECT_LE(got->vips_calls, kVipsBudget);
  EXPECT_EQ(fs::file_size(ctx.output_path), got->final_size);
  EXPECT_LT(got->final_size, ctx.normal_size);
  if (c.watermark) {  // the grey mark is on the final file
    std::istringstream point(
        testing::vips_run({"getpoint", ctx.output_path.string(), "340", "240"}));
    double band = 0;
    for (int i = 0; i < 3 && point >> band; ++i) EXPECT_NEAR(band, 200, 12);
  }
  expect_no_trial_files();
}

INSTANTIATE_TEST_SUITE_P(Formats, RealTargetSize,
                         ::testing::Values(RealCase{"jpg", false}, RealCase{"jxl", false},
                                           RealCase{"webp", false}, RealCase{"jpg", true},
                                           RealCase{"jxl", true}),
                         [](const auto& info) {
                           return info.param.format + (info.param.watermark ? "_watermarked" : "");
                         });

// An unreachable target spends at most the budget and keeps the smallest trial that still shows
// the picture: the lowest qualities and widths of this noisy picture are blocks of colour.
TEST_F(RealTargetSize, UnreachableTargetKeepsTheBestWithinTheBudget) {
  auto ctx = normal_output("jpg");
  const fs::path normal = tmp_ / "normal.jpg";
  fs::copy_file(ctx.output_path, normal);
  config::TargetSizeConfig target;
  target.enabled = true;
  target.bytes = 100;  // below any JPEG file's headers
  target.allow_downscale = true;
  auto got = run_target_size_search(ctx, target, {}, kVips);
  ASSERT_TRUE(got) << got.error();
  EXPECT_FALSE(got->reached);
  EXPECT_EQ(got->vips_calls, 16u);  // six qualities, five widths of two commands
  EXPECT_LT(got->final_size, ctx.normal_size / 2);
  EXPECT_EQ(fs::file_size(ctx.output_path), got->final_size);
  const auto glance = [&](const fs::path& image) {
    const fs::path seen = tmp_ / "glance.v";
    testing::vips_run(vips::build_glance_args(image, seen, kGlanceSide, ctx.thumbnail_help));
    std::ifstream in(seen, std::ios::binary);
    return parse_glance(std::string(std::istreambuf_iterator<char>(in), {}));
  };
  const auto before = glance(normal), after = glance(ctx.output_path);
  ASSERT_TRUE(before && after);
  EXPECT_LE(shown_difference(*before, *after), kRuinedDifference);
  fs::remove(tmp_ / "glance.v");
  expect_no_trial_files();
}

// A 640 × 480 photograph at a 16 KB target under a watermark at 60 % of the width and 60 %
// opacity, with every method allowed: the result still shows the picture (not a flat frame of one
// colour, not grey blocks), is not far below the target when a larger result fits, and is called
// reached only when it is at or below the target.
struct PhotoCase {
  std::string format;
  bool downscale;
  bool reachable;  // a result that keeps the picture fits
};

class WatermarkedPhoto : public ::testing::TestWithParam<PhotoCase> {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::ScratchDir;
    const auto p = [](const char* n) { return (*dir_ / n).string(); };
    photo_ = testing::make_landscape(dir_->path(), "photo.png", 640, 480);
    // White lettering whose alpha is the text's coverage.
    testing::vips_run({"text", p("text.v"), "Glimmerfold", "--dpi", "300"});
    testing::vips_run({"linear", p("text.v"), p("white.v"), "0", "255", "--uchar"});
    testing::vips_run({"bandjoin",
                       p("white.v") + " " + p("white.v") + " " + p("white.v") + " " + p("text.v"),
                       p("mark.png")});
    mark_ = *dir_ / "mark.png";
    // The source with the mark on it, losslessly: what a result should look like.
    fs::copy_file(photo_, *dir_ / "marked.png");
    vips::HelpCache cache;
    testing::RecordingSink events;
    ASSERT_TRUE(
        processor::apply_watermark(events, watermark(), kVips, *dir_ / "marked.png", cache, {}));
  }
  static void TearDownTestSuite() { delete dir_; }

  static config::WatermarkConfig watermark() {
    config::WatermarkConfig wm;
    wm.enable = true;
    wm.image_path = mark_.string();
    wm.scale = 60;
    wm.opacity = 60;
    return wm;
  }

  static inline testing::ScratchDir* dir_ = nullptr;
  static inline fs::path photo_, mark_;
  WatermarkedPhoto() { env_.set("TMPDIR", tmp_.path().string()); }

  testing::ScratchDir tmp_;
  testing::ScopedEnv env_;
  testing::RecordingSink events_;
  vips::HelpCache cache_;
};

TEST_P(WatermarkedPhoto, KeepsThePictureAndSaysHonestlyWhetherTheTargetWasReached) {
  const auto& c = GetParam();
  const std::string& format = c.format;
  TargetSizeContext ctx;
  ctx.save_input = photo_;
  ctx.output_path = tmp_ / ("out." + format);
  ctx.output_format = format;
  ctx.saver_help = vips::vips_operation_help(cache_, kVips, *vips::saver_operation_name(format));
  ctx.thumbnail_help = vips::vips_operation_help(cache_, kVips, "thumbnail");
  ctx.source_width = 640;
  // The normal output as the per-file job writes it: saved, then stamped.
  const auto save = vips::build_vips_save_args(ctx.settings, format, photo_, ctx.output_path,
                                               ctx.saver_help, false);
  ASSERT_TRUE(save && vips::run_vips_command(kVips, *save, ctx.output_path));
  const auto wm = watermark();
  ASSERT_TRUE(processor::apply_watermark(events_, wm, kVips, ctx.output_path, cache_, {}));
  ctx.normal_size = fs::file_size(ctx.output_path);
  config::TargetSizeConfig target;
  target.enabled = true;
  target.bytes = 16 * 1024;
  target.allow_downscale = c.downscale;
  target.allow_reduce_frames = true;
  ASSERT_GT(ctx.normal_size, target.bytes);

  const auto got = run_target_size_search(
      ctx, target,
      [&](const fs::path& file, const config::AppConfig& settings) {
        return processor::apply_watermark(events_, wm, kVips, file, cache_, settings);
      },
      kVips);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(fs::file_size(ctx.output_path), got->final_size);
  EXPECT_EQ(got->reached, got->final_size <= target.bytes);
  EXPECT_EQ(got->reached, c.reachable) << got->final_size;
  if (c.reachable) {
    EXPECT_GT(got->final_size, target.bytes / 2);
  }
  // Against the marked source at the result's size. A faithful encoding differs by its
  // quantisation alone: 5 to 7 levels for a dithered GIF of 16 or 64 colours, about 5 for this
  // JPEG 2000. The faults this guards against are 16 or more off in some channel: a flat frame
  // of one colour (70), a palette of four (19), grey blocks (16 and more).
  const auto diff =
      testing::channel_differences(*dir_ / "marked.png", ctx.output_path, tmp_.path());
  ASSERT_EQ(diff.size(), 3u);
  for (const double d : diff) EXPECT_LT(d, 12) << format;
  expect_no_trial_files();
}

// A GIF fits at 0.3 of the width; at its full width only a palette of two colours would, which
// washes the photograph out to one flat colour once the mark is on: the best of the palettes
// that keep it stays, and the target is not reached. JPEG 2000 fits at a lower rate.
INSTANTIATE_TEST_SUITE_P(
    Formats, WatermarkedPhoto,
    ::testing::Values(PhotoCase{"gif", true, true}, PhotoCase{"gif", false, false},
                      PhotoCase{"jp2", true, true}, PhotoCase{"jp2", false, true}),
    [](const auto& info) {
      return info.param.format + (info.param.downscale ? "_downscale" : "_full_width");
    });

}  // namespace
}  // namespace glimmerfold::infra::target_size
