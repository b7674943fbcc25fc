#include <gtest/gtest.h>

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

  // Writes the normal output as the per-file job does and builds the search's context.
  TargetSizeContext normal_output(const std::string& format) {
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
      if (auto retry = ran ? std::nullopt : vips::jxl_retry_args(*save))
        ran = vips::run_vips_command(kVips, retry->args, ctx.output_path);
      EXPECT_TRUE(ran) << ran.error();
    }
    ctx.normal_size = fs::file_size(ctx.output_path);
    return ctx;
  }

  void expect_no_trial_files() {
    std::error_code absent;
    for (const auto& e : fs::directory_iterator(work::app_temp_dir(), absent))
      ADD_FAILURE() << e.path();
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

// A target that a lower quality reaches is reached, also when each trial is watermarked: the
// watermark's final save keeps the trial's quality.
TEST_P(RealTargetSize, ReachesATargetThatQualityCanReach) {
  const auto& c = GetParam();
  auto ctx = normal_output(c.format);
  config::TargetSizeConfig target;
  target.enabled = true;
  target.bytes = ctx.normal_size * 7 / 10;
  config::WatermarkConfig wm;
  wm.enable = c.watermark;
  wm.image_path = mark_.string();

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

// An unreachable target spends at most the budget and keeps the smallest trial.
TEST_F(RealTargetSize, UnreachableTargetKeepsTheBestWithinTheBudget) {
  auto ctx = normal_output("jpg");
  config::TargetSizeConfig target;
  target.enabled = true;
  target.bytes = 100;  // below any JPEG file's headers
  target.allow_downscale = true;
  auto got = run_target_size_search(ctx, target, {}, kVips);
  ASSERT_TRUE(got) << got.error();
  EXPECT_FALSE(got->reached);
  EXPECT_EQ(got->vips_calls, 16u);  // six qualities, five widths of two commands
  EXPECT_LT(got->final_size, ctx.normal_size / 10);
  EXPECT_EQ(fs::file_size(ctx.output_path), got->final_size);
  EXPECT_EQ(vips::vips_header_field(kVips, ctx.output_path, "width"), 120u);
  expect_no_trial_files();
}

}  // namespace
}  // namespace glimmerfold::infra::target_size
