/*
 * Runs the watermark stage with the real vips on small generated pictures and checks the result
 * along with what is left on disk. Each test makes its output file first, then hands it to
 * `apply_watermark`, which marks that file in place. Success, skip and failure are told apart by
 * the returned value, the recorded events and the file's write time. One help cache serves both
 * building the save arguments and the stage itself, so a test can plant an entry in it beforehand.
 */
#include "infra/processor/watermark.hpp"

#include <gtest/gtest.h>

#include "infra/vips/builders.hpp"
#include "infra/vips/probes.hpp"
#include "infra/vips/run_command.hpp"
#include "infra/work/temp_dir.hpp"
#include "support/recording_sink.hpp"
#include "support/scoped_env.hpp"
#include "support/scratch_dir.hpp"
#include "support/vips_images.hpp"

namespace glimmerfold::infra::processor {
namespace {
namespace fs = std::filesystem;
using testing::kVips;

class WatermarkStage : public ::testing::Test {
 protected:
  // Set before any test body runs, so work files land in this test's own scratch folder and
  // another process's files can't fail the check below.
  WatermarkStage() { env_.set("TMPDIR", (tmp_ / "").string()); }

  // No "glimmerfold.watermark." work file is left in the work folder.
  void expect_no_work_files() {
    // With an error code, a folder that doesn't exist gives an end iterator instead of throwing:
    // the loop runs zero times and the check passes.
    std::error_code absent;
    for (const auto& e : fs::directory_iterator(work::app_temp_dir(), absent))
      ADD_FAILURE() << e.path();
  }

  // Declared before `env_`, so destroyed after it: the folder outlives the override that names it.
  testing::ScratchDir tmp_;
  testing::ScopedEnv env_;
  testing::RecordingSink events_;
  vips::HelpCache cache_;
};

TEST_F(WatermarkStage, LosslessOutputStaysLosslessAndGetsTheMark) {
  config::AppConfig settings;
  settings.webp_option = config::default_webp_option();
  // The same settings go to the first save and to the stage, whose second save must be lossless
  // too for the zero difference below.
  settings.webp_option->lossless = true;
  const fs::path src = testing::make_photo(tmp_.path(), "src.png", 200, 150);
  const fs::path out = tmp_ / "out.webp";
  auto save = vips::build_vips_save_args(
      settings, "webp", src, out, vips::vips_operation_help(cache_, kVips, "webpsave"), false);
  ASSERT_TRUE(save && vips::run_vips_command(kVips, *save, out));
  const fs::path mark = testing::make_flat_grey(tmp_.path(), "mark.png", 40, 255);

  config::WatermarkConfig wm;
  wm.enable = true;
  wm.image_path = mark.string();
  wm.margin = 10;  // 20 % of 200 px: a 40 px mark, 10 px from the bottom-right corner
  auto done = apply_watermark(events_, wm, kVips, out, cache_, settings);
  ASSERT_TRUE(done) << done.error();

  // Away from the mark the pixels are exactly the source's: nothing was re-encoded lossily.
  EXPECT_EQ(testing::max_difference(src, out, 0, 0, 140, 90, tmp_.path()), 0.0);
  // The mark spans x 150 to 189 (200 - 10 - 40 = 150), so this point is well inside it.
  EXPECT_EQ(testing::vips_run({"getpoint", out.string(), "170", "120"}), "255 255 255");
  EXPECT_TRUE(events_.events().empty());
  EXPECT_FALSE(fs::exists(tmp_ / "out.wm-tmp.webp"));
  expect_no_work_files();
}

TEST_F(WatermarkStage, SkipsWithANoticeWhenTheBuildLacksComposite) {
  const fs::path out = testing::make_photo(tmp_.path(), "out.png", 64, 48);
  const auto before = fs::last_write_time(out);
  // The key is the program path, "::" and the operation name. Planted before the call, the entry
  // makes the installed vips pass for a build without the operation.
  cache_.with_lock([](auto& entries) { entries[kVips.string() + "::composite2"] = ""; });
  config::WatermarkConfig wm;
  wm.image_path = out.string();
  // A skip counts as success, so only the event and the unchanged write time show that no mark was
  // applied.
  ASSERT_TRUE(apply_watermark(events_, wm, kVips, out, cache_, {}));
  EXPECT_EQ(fs::last_write_time(out), before);
  ASSERT_EQ(events_.events().size(), 1u);
  EXPECT_EQ(events_.events()[0].payload.dump(),
            R"({"level":"warn","message":"watermark skipped: this vips build lacks )"
            R"(composite2/gravity","code":"WATERMARK_NO_COMPOSITE"})");
}

TEST_F(WatermarkStage, UnreadablePictureFailsAndLeavesNothing) {
  const fs::path out = testing::make_photo(tmp_.path(), "out.jpg", 64, 48);
  const auto before = fs::last_write_time(out);
  config::WatermarkConfig wm;
  // The bytes open with the PNG signature but hold no image data, so the file exists and fails
  // only when vips loads it.
  wm.image_path = tmp_.write("mark.png", "\x89PNG\r\n\x1a\n but no picture").string();
  auto failed = apply_watermark(events_, wm, kVips, out, cache_, {});
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("watermark image load failed: ")) << failed.error();
  EXPECT_TRUE(failed.error().ends_with("(vips thumbnail failed)")) << failed.error();
  EXPECT_EQ(fs::last_write_time(out), before);
  expect_no_work_files();
}

}  // namespace
}  // namespace glimmerfold::infra::processor
