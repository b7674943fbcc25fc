// When the per-file job puts the source's own bytes back in place of its encoded result (the
// result came out larger, or the source is nearer the byte target): only when the source already
// shows what the plan makes. Judged on a real photograph with the real vips and exiftool.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "infra/config/app_config.hpp"
#include "infra/config/format_table.hpp"
#include "infra/processor/job.hpp"
#include "platform/process.hpp"
#include "support/job_run.hpp"
#include "support/scoped_env.hpp"
#include "support/scratch_dir.hpp"
#include "support/vips_images.hpp"

namespace glimmerfold::infra::processor {
namespace {

namespace fs = std::filesystem;
using testing::vips_run;

using testing::kPhoto;

// The largest of the channels' mean differences between two pictures inside one rectangle.
double area_difference(const fs::path& a, const fs::path& b, const std::vector<std::string>& area,
                       const fs::path& scratch) {
  const auto crop = [&](const fs::path& in, const std::string& out) {
    std::vector<std::string> args = {"extract_area", in.string(), (scratch / out).string()};
    args.insert(args.end(), area.begin(), area.end());
    vips_run(args);
    return scratch / out;
  };
  const auto means =
      testing::channel_differences(crop(a, "area-a.v"), crop(b, "area-b.v"), scratch);
  return means.empty() ? 0 : *std::ranges::max_element(means);
}

// The encode of each case is larger than the source, or farther from the byte target.
struct PutBackCase {
  std::string target;
  std::uint64_t bytes;  // of the byte target, 0 for none
  bool watermark;
  std::string written;  // the extension of the file the job reports
};

class PutBack : public ::testing::TestWithParam<PutBackCase> {
 protected:
  PutBack() {
    settings_ = testing::job_settings(dir_.path(), env_);
    // The photograph at half its size and quality 30, with where it was taken: a small picture
    // keeps the byte target's search short.
    vips_run({"thumbnail", kPhoto.string(), source_.string() + "[Q=30]", "304"});
    const auto tagged = platform::run_process(
        {.program = "/usr/bin/exiftool",
         .args = {"-q", "-overwrite_original", "-GPSLatitude=48.85", "-GPSLatitudeRef=N",
                  "-GPSLongitude=2.35", "-GPSLongitudeRef=E", source_.string()}});
    EXPECT_TRUE(tagged && tagged->succeeded());
    // A magenta mark, half the picture's width in its centre, nearly opaque.
    vips_run({"black", (dir_ / "mark0.v").string(), "80", "40", "--bands", "3"});
    vips_run({"linear", (dir_ / "mark0.v").string(), (dir_ / "mark.png").string(), "1 1 1",
              "255 0 255", "--uchar"});
    auto& wm = settings_.watermark;
    wm.image_path = (dir_ / "mark.png").string();
    wm.gravity = 4;
    wm.scale = 50;
    wm.opacity = 90;
    for (const std::string format : {"jpg", "png", "tiff"})
      config::with_output_format(format, [&](const auto& row) {
        auto record = config::effective_option(settings_, row);
        record.keep = "none";
        settings_.*row.settings = record;
      });
  }

  testing::ScratchDir dir_;
  testing::ScopedEnv env_;
  config::AppConfig settings_;
  const fs::path source_ = dir_ / "boats.jpg";
};

// Without a watermark the source goes back (stripped of its position), with one the marked result
// stays.
TEST_P(PutBack, AWatermarkedResultStaysWhereTheSourceWouldComeBack) {
  const auto& c = GetParam();
  settings_.jpg_option->q = 95;
  settings_.target = c.target;
  settings_.target_size.enabled = c.bytes > 0;
  settings_.target_size.bytes = c.bytes;
  settings_.watermark.enable = c.watermark;
  const auto done = testing::run_job(source_, settings_);
  ASSERT_TRUE(done) << done.error().text;
  const fs::path written = testing::reported_file(done).path;
  EXPECT_EQ(written.extension(), c.written);
  EXPECT_EQ(testing::exif_tags(written).find("GPSLatitude"), std::string::npos);
  // The rest of the picture is the source's (a palette's for the PNG the byte target makes);
  // its centre is the mark's, or the source's too.
  const std::vector<std::string> centre = {"102", "75", "100", "50"},
                                 edge = {"0", "150", "60", "50"};
  EXPECT_LT(area_difference(source_, written, edge, dir_ / "tmp"), 20);
  const double marked = area_difference(source_, written, centre, dir_ / "tmp");
  if (c.watermark) {
    EXPECT_GT(marked, 60);
  } else {
    EXPECT_EQ(marked, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Plans, PutBack,
                         ::testing::Values(PutBackCase{"originType", 0, true, ".jpg"},
                                           PutBackCase{"png", 0, true, ".png"},
                                           PutBackCase{"png", 9 * 1024, true, ".png"},
                                           PutBackCase{"tiff", 9 * 1024, true, ".tiff"},
                                           PutBackCase{"originType", 0, false, ".jpg"},
                                           PutBackCase{"tiff", 9 * 1024, false, ".jpg"}),
                         [](const auto& info) {
                           const auto& c = info.param;
                           return (c.target == "originType" ? std::string("own_format")
                                                            : c.target) +
                                  (c.bytes ? "_target" : "") + (c.watermark ? "_marked" : "_plain");
                         });

}  // namespace
}  // namespace glimmerfold::infra::processor
