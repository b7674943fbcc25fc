// The pages and frames of a source through the per-file job with the real vips: a TIFF written
// as TIFF keeps every page, with or without overwrite; a source whose pages its output cannot
// hold is never replaced by that output, and any other output says what it left out.

#include "infra/processor/pages.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "infra/config/app_config.hpp"
#include "infra/processor/codes.hpp"
#include "infra/processor/job.hpp"
#include "infra/processor/naming.hpp"
#include "infra/processor/queue.hpp"
#include "support/data_folder.hpp"
#include "support/job_run.hpp"
#include "support/recording_sink.hpp"
#include "support/scratch_dir.hpp"
#include "support/vips_images.hpp"

namespace glimmerfold::infra::processor {
namespace {

namespace fs = std::filesystem;
using testing::image_header;
using testing::read_bytes;
using testing::vips_run;

const fs::path kVips = "/usr/bin/vips";

class PagesJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::make_paged_document(dir_.path(), "scan.tiff", 3, 96, 128);
    testing::make_paged_document(dir_.path(), "page.tiff", 1, 96, 128);
    // A pyramid's levels (96x128 down to 12x16) are one page at four resolutions.
    vips_run({"tiffsave", (dir_ / "page.tiff").string(), (dir_ / "pyramid.tiff").string(), "--tile",
              "--tile-width", "16", "--tile-height", "16", "--pyramid"});
    testing::make_animated_png(dir_.path(), "anim.png", 5);
    settings_ = config::build_default_config();
    settings_.convert_enable = true;
    settings_.target = "originType";
    settings_.sizes.clear();
    settings_.default_out_dir = (dir_ / "out").string();
    // A scanner's uncompressed pages come out smaller, so no result is put back.
    config::TiffOption tiff;
    tiff.compression = "deflate";
    settings_.tiff_option = tiff;
  }

  using Run = testing::RecordedJob;

  Run run(const fs::path& source) { return testing::run_recorded_job(source, settings_); }

  // The texts of the notices of one code.
  static std::vector<std::string> notices(const Run& r, std::string_view code) {
    std::vector<std::string> out;
    for (const auto& e : r.events)
      if (e.name == "notify" && e.payload.value("code", "") == code)
        out.push_back(e.payload.value("message", ""));
    return out;
  }

  testing::DataFolder data_;
  testing::ScratchDir dir_;
  config::AppConfig settings_;
};

TEST_F(PagesJobTest, CountsPagesByTheFilesBytes) {
  struct Case {
    std::string file;
    std::uint32_t count;
    bool frames;
  };
  const Case cases[] = {{"scan.tiff", 3, false}, {"pyramid.tiff", 1, false}, {"anim.png", 5, true}};
  for (const auto& c : cases) {
    // By content: the names say nothing.
    fs::copy_file(dir_ / c.file, dir_ / ("renamed-" + c.file + ".jpg"));
    const auto pages = count_pages(kVips, dir_ / ("renamed-" + c.file + ".jpg"));
    EXPECT_EQ(pages.count, c.count) << c.file;
    EXPECT_EQ(pages.frames, c.frames) << c.file;
  }
  EXPECT_EQ(image_header(dir_ / "scan.tiff", "n-pages"), "3");
  // vips sees one frame of the animation and four pages in the pyramid.
  EXPECT_EQ(image_header(dir_ / "anim.png", "n-pages"), "");
  EXPECT_EQ(image_header(dir_ / "pyramid.tiff", "n-pages"), "4");
}

TEST_F(PagesJobTest, ATiffWrittenAsTiffKeepsEveryPage) {
  for (const bool overwrite : {false, true}) {
    SCOPED_TRACE(overwrite ? "overwrite" : "to the output folder");
    settings_.overwrite_target = overwrite;
    const fs::path source = dir_ / (overwrite ? "in-place" : "copied") / "scan.tiff";
    fs::create_directories(source.parent_path());
    fs::copy_file(dir_ / "scan.tiff", source);
    const std::string before = read_bytes(source);
    const auto r = run(source);
    ASSERT_TRUE(r.result) << r.result.error().text;
    const fs::path output = overwrite ? source : dir_ / "out" / "scan.tiff";
    EXPECT_NE(read_bytes(output), before);  // encoded, not the source's bytes put back
    EXPECT_EQ(image_header(output, "n-pages"), "3");
    EXPECT_EQ(count_pages(kVips, output).count, 3u);
    // Each page is its own, not the first one thrice.
    for (int page = 0; page < 3; ++page)
      EXPECT_EQ(
          vips_run({"avg", output.string() + "[page=" + std::to_string(page) + "]"}),
          vips_run({"avg", (dir_ / "scan.tiff").string() + "[page=" + std::to_string(page) + "]"}));
    EXPECT_TRUE(notices(r, kPagesDropped).empty());
  }
}

// Under overwrite a pyramid is written again (its levels are no pages); a TIFF whose output is a
// JPEG beside it says what the JPEG left out.
TEST_F(PagesJobTest, OnlyOutputsThatLeaveOutPagesSaySo) {
  settings_.overwrite_target = true;
  const auto pyramid = run(dir_ / "pyramid.tiff");
  ASSERT_TRUE(pyramid.result) << pyramid.result.error().text;
  EXPECT_TRUE(notices(pyramid, kPagesDropped).empty());

  settings_.target = "jpg";
  const std::string before = read_bytes(dir_ / "scan.tiff");
  const auto r = run(dir_ / "scan.tiff");
  ASSERT_TRUE(r.result) << r.result.error().text;
  EXPECT_EQ(read_bytes(dir_ / "scan.tiff"), before);
  EXPECT_TRUE(fs::exists(dir_ / "scan.jpg"));
  EXPECT_EQ(
      notices(r, kPagesDropped),
      std::vector<std::string>{"scan: 1 of its 3 pages kept: they cannot all be written as jpg"});
}

TEST_F(PagesJobTest, AnAnimatedPngIsNeverReplacedByOneFrame) {
  const fs::path source = dir_ / "anim.png";
  const std::string before = read_bytes(source);

  settings_.overwrite_target = true;
  const auto refused = run(source);
  ASSERT_FALSE(refused.result);
  EXPECT_EQ(refused.result.error().text, kPagesNotKept);
  EXPECT_EQ(refused.result.error().code, JobErrorCode::failed);
  EXPECT_EQ(read_bytes(source), before);
  // No work file is left beside it, and no output anywhere.
  for (const auto& entry : fs::directory_iterator(dir_.path()))
    EXPECT_EQ(entry.path().filename().string().find("glimmerfold"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "out"));

  settings_.overwrite_target = false;
  const auto written = run(source);
  ASSERT_TRUE(written.result) << written.result.error().text;
  EXPECT_EQ(read_bytes(source), before);
  EXPECT_EQ(image_header(dir_ / "out" / "anim.png", "width"), "48");
  EXPECT_EQ(
      notices(written, kPagesDropped),
      std::vector<std::string>{"anim: 1 of its 5 frames kept: they cannot all be written as png"});
}

}  // namespace
}  // namespace glimmerfold::infra::processor
