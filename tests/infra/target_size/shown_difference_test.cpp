// The target-size search's eye on a real photograph: what a person still sees as the picture
// passes, what no longer shows it fails; a turned or wide-gamut copy is seen as the picture it
// shows.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "infra/target_size/target_size.hpp"
#include "platform/process.hpp"
#include "support/job_run.hpp"
#include "support/scratch_dir.hpp"
#include "support/vips_images.hpp"

namespace glimmerfold::infra::target_size {
namespace {

namespace fs = std::filesystem;
using testing::vips_run;

using testing::kA98;
using testing::kPhoto;

TEST(ShownDifference, PassesWhatStillShowsTheRealPhotoAndFailsWhatDoesNot) {
  testing::ScratchDir dir;
  const auto p = [&](const std::string& name) { return (dir / name).string(); };
  vips_run({"copy", kPhoto.string(), p("photo.v")});
  vips_run({"webpsave", p("photo.v"), p("normal.webp"), "--Q", "80"});
  vips_run({"thumbnail", p("photo.v"), p("third.v"), "182"});
  // Kept: the lowest quality at full width and at a third of it, 16 dithered colours.
  vips_run({"webpsave", p("photo.v"), p("q1.webp"), "--Q", "1"});
  vips_run({"webpsave", p("third.v"), p("third-q1.webp"), "--Q", "1"});
  vips_run({"gifsave", p("third.v"), p("third-16.gif"), "--bitdepth", "4", "--dither", "1"});
  // Shown the same: stored on its side with the tag that turns it back; in Adobe RGB with its
  // profile.
  vips_run({"rot", p("photo.v"), p("side.jpg"), "d270"});
  const auto tagged = platform::run_process(
      {.program = "/usr/bin/exiftool",
       .args = {"-q", "-overwrite_original", "-n", "-Orientation=6", p("side.jpg")}});
  ASSERT_TRUE(tagged && tagged->succeeded());
  vips_run(
      {"icc_transform", p("photo.v"), p("adobe.png"), kA98.string(), "--input-profile", "srgb"});
  // Ruined: four colours, a few colours without dithering, one flat colour, a picture turned
  // on its side.
  vips_run({"gifsave", p("photo.v"), p("four.gif"), "--bitdepth", "2", "--dither", "1"});
  vips_run({"pngsave", p("third.v"), p("few.png"), "--palette", "--Q", "1", "--dither", "0"});
  vips_run({"gaussblur", p("photo.v"), p("flat.png"), "200"});
  vips_run({"rot", p("photo.v"), p("turned.png"), "d90"});
  struct Case {
    std::string file;
    bool shows;
  };
  const Case cases[] = {{"q1.webp", true},  {"third-q1.webp", true}, {"third-16.gif", true},
                        {"side.jpg", true}, {"adobe.png", true},     {"four.gif", false},
                        {"few.png", false}, {"flat.png", false},     {"turned.png", false}};
  const Glance normal = testing::glance(dir / "normal.webp", dir.path());
  for (const auto& c : cases) {
    const auto off = shown_difference(normal, testing::glance(dir / c.file, dir.path()));
    ASSERT_TRUE(off) << c.file;
    if (c.shows)
      EXPECT_LE(*off, kRuinedDifference) << c.file;
    else
      EXPECT_GT(*off, kRuinedDifference) << c.file;
  }
}

}  // namespace
}  // namespace glimmerfold::infra::target_size
