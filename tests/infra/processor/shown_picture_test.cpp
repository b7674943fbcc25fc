// The per-file job with the real vips on the picture as it is shown: a size given by one side
// and a target size on a photo whose orientation tag turns it, and a watermark on a grey photo.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "infra/config/app_config.hpp"
#include "infra/processor/job.hpp"
#include "infra/target_size/target_size.hpp"
#include "platform/process.hpp"
#include "support/job_run.hpp"
#include "support/scoped_env.hpp"
#include "support/scratch_dir.hpp"
#include "support/vips_images.hpp"

namespace glimmerfold::infra::processor {
namespace {

namespace fs = std::filesystem;
using testing::image_header;
using testing::vips_run;

// Tags `file` with the EXIF orientation 6: shown turned a quarter clockwise.
void tag_turned(const fs::path& file) {
  const auto r = platform::run_process(
      {.program = "/usr/bin/exiftool",
       .args = {"-q", "-overwrite_original", "-n", "-Orientation=6", file.string()}});
  ASSERT_TRUE(r && r->succeeded()) << file;
}

class ShownPicture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { dir_ = new testing::ScratchDir; }
  static void TearDownTestSuite() { delete dir_; }

  ShownPicture() {
    env_.set("TMPDIR", tmp_.path().string());
    settings_ = config::build_default_config();
    settings_.convert_enable = true;
    settings_.sizes.clear();
    settings_.default_out_dir = (out_ / "out").string();
  }

  static std::string p(const std::string& name) { return (*dir_ / name).string(); }

  // The same picture stored upright and stored on its side with the tag that turns it upright.
  static std::pair<fs::path, fs::path> upright_and_turned(const std::string& name,
                                                          const fs::path& upright) {
    const fs::path turned = *dir_ / (name + "-turned.jpg");
    vips_run({"rot", upright.string(), turned.string(), "d270"});
    tag_turned(turned);
    return {upright, turned};
  }

  JobResult run(const fs::path& source) { return testing::run_job(source, settings_); }

  fs::path output(const std::string& name) const { return out_ / "out" / name; }

  target_size::Glance glance(const fs::path& image) const {
    return testing::glance(image, tmp_.path());
  }

  static inline testing::ScratchDir* dir_ = nullptr;
  testing::ScratchDir out_, tmp_;
  testing::ScopedEnv env_;
  config::AppConfig settings_;
};

// One side alone is that side, the other following the picture as shown; both sides are a box,
// filled and cut with a crop strategy, fitted without one.
TEST_F(ShownPicture, ASizeOfOneSideIsThatSideOfThePictureAsShown) {
  testing::make_photo(dir_->path(), "portrait.jpg", 400, 600);
  testing::make_photo(dir_->path(), "landscape.jpg", 600, 400);
  // Stored 600 × 400, shown 400 × 600.
  vips_run({"copy", p("landscape.jpg"), p("phone.jpg")});
  tag_turned(*dir_ / "phone.jpg");
  struct Case {
    std::string source;
    config::SizeSpec size;
    int width, height;  // of the output, which stands upright
  };
  const std::optional<std::uint32_t> open;
  const Case cases[] = {
      {"portrait", {200, open, 1}, 200, 300},
      {"landscape", {200, open, 1}, 200, 133},
      {"phone", {200, open, 1}, 200, 300},
      {"portrait", {open, 300, 1}, 200, 300},
      {"landscape", {open, 300, 1}, 450, 300},
      {"landscape", {open, 300, 0}, 450, 300},  // a crop strategy needs a box
      {"phone", {open, 300, 0}, 200, 300},
      {"portrait", {200, 200, 0}, 200, 200},
      {"landscape", {200, 200, 1}, 200, 133},
      {"phone", {200, 200, 1}, 133, 200},
      {"phone", {300, 200, 2}, 300, 200},
      {"portrait", {1920, open, 1}, 1920, 2880},  // the multiple-sizes plan's wide size
  };
  settings_.target = "jpg";
  for (const auto& c : cases) {
    const std::string tag =
        std::to_string(c.size.width.value_or(0)) + "x" + std::to_string(c.size.height.value_or(0));
    SCOPED_TRACE(c.source + " " + tag + " strategy " + std::to_string(c.size.strategy));
    settings_.sizes = {c.size};
    const auto done = run(*dir_ / (c.source + ".jpg"));
    ASSERT_TRUE(done) << done.error().text;
    const fs::path got = output(c.source + "-" + tag + ".jpg");
    EXPECT_EQ(image_header(got, "width"), std::to_string(c.width));
    EXPECT_EQ(image_header(got, "height"), std::to_string(c.height));
    const auto orientation = image_header(got, "orientation");
    EXPECT_TRUE(orientation.empty() || orientation == "1") << orientation;
  }
}

// The photo turned by its tag reaches the target where the same picture stored upright does, and
// the result shows the same picture. Each picture is too large for the target as it is, and small
// enough that a lower quality or width reaches it. One case a format, so that each stays short on
// a loaded machine.
struct TargetCase {
  std::string format;
  int width, height;  // as shown
};

class ShownPictureTarget : public ShownPicture, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(ShownPictureTarget, ATurnedPhotoReachesTheTargetItsUprightCopyReaches) {
  const auto& c = GetParam();
  auto& target = settings_.target_size;
  target.bytes = 9000;
  target.allow_quality = true;
  target.allow_downscale = true;
  const std::string name = "scene" + std::to_string(c.width);
  const auto [upright, turned] = upright_and_turned(
      name, testing::make_landscape(dir_->path(), name + ".jpg", c.width, c.height));
  settings_.target = c.format;
  target.enabled = false;
  ASSERT_TRUE(run(upright));
  ASSERT_GT(fs::file_size(output(name + "." + c.format)), 9000u) << "no search needed";
  target.enabled = true;
  std::vector<target_size::Glance> seen;
  std::vector<std::string> sides;
  for (const auto& source : {upright, turned}) {
    const auto done = run(source);
    ASSERT_TRUE(done) << done.error().text;
    const fs::path got = output(source.stem().string() + "." + c.format);
    EXPECT_LE(fs::file_size(got), 9000u) << source.filename();
    sides.push_back(image_header(got, "width") + "x" + image_header(got, "height"));
    seen.push_back(glance(got));
  }
  EXPECT_EQ(sides[0], sides[1]);
  EXPECT_LE(target_size::glance_difference(seen[0], seen[1]).value_or(255), 3);
}

INSTANTIATE_TEST_SUITE_P(Formats, ShownPictureTarget,
                         ::testing::Values(TargetCase{"webp", 400, 600},
                                           TargetCase{"gif", 200, 300},
                                           TargetCase{"png", 200, 300}),
                         [](const auto& info) { return info.param.format; });

// A grey photo, of one 8-bit band or 16-bit grey with alpha, takes a colour watermark in every
// output format. One case a source and format, so that each stays short on a loaded machine.
struct GreyCase {
  std::string name;
  std::string source;
};

class ShownGreyPicture : public ShownPicture,
                         public ::testing::WithParamInterface<std::tuple<GreyCase, std::string>> {
 protected:
  // Noise around mid grey, as one 8-bit band (grey.jpg) or 16-bit grey with an opaque alpha
  // (grey16.png).
  static void make_grey(const std::string& source) {
    vips_run({"gaussnoise", p("noise.v"), "160", "120", "--sigma", "40", "--mean", "128"});
    if (source == "grey.jpg") {
      vips_run({"cast", p("noise.v"), p(source), "uchar"});
      return;
    }
    vips_run({"linear", p("noise.v"), p("deep.v"), "256", "0"});
    vips_run({"cast", p("deep.v"), p("deep16.v"), "ushort"});
    vips_run({"black", p("zero.v"), "160", "120"});
    vips_run({"linear", p("zero.v"), p("alpha.v"), "1", "65535"});
    vips_run({"cast", p("alpha.v"), p("alpha16.v"), "ushort"});
    vips_run({"bandjoin", p("deep16.v") + " " + p("alpha16.v"), p("deep2.v")});
    vips_run({"copy", p("deep2.v"), p(source), "--interpretation", "grey16"});
  }
};

TEST_P(ShownGreyPicture, TakesAWatermark) {
  const std::string& source = std::get<0>(GetParam()).source;
  const std::string& format = std::get<1>(GetParam());
  make_grey(source);
  // A red mark.
  vips_run({"black", p("mark0.v"), "40", "20", "--bands", "3"});
  vips_run({"linear", p("mark0.v"), p("mark.png"), "1 1 1", "220 20 20", "--uchar"});
  settings_.watermark.enable = true;
  settings_.watermark.image_path = p("mark.png");
  settings_.watermark.scale = 50;
  settings_.watermark.margin = 0;
  settings_.target = format;
  const auto done = run(*dir_ / source);
  ASSERT_TRUE(done) << done.error().text;
  const fs::path got = output(fs::path(source).stem().string() + "." + format);
  EXPECT_EQ(image_header(got, "width"), "160");
  // The mark's corner, in colour: far more red than green.
  const std::string corner = vips_run({"getpoint", got.string(), "150", "115"});
  std::istringstream levels(corner);
  double red = 0, green = 0;
  levels >> red >> green;
  const double top = image_header(got, "format") == "ushort" ? 65535 : 255;
  EXPECT_GT((red - green) / top, 0.5) << corner;
}

INSTANTIATE_TEST_SUITE_P(
    SourcesAndFormats, ShownGreyPicture,
    ::testing::Combine(::testing::Values(GreyCase{"EightBit", "grey.jpg"},
                                         GreyCase{"SixteenBitWithAlpha", "grey16.png"}),
                       ::testing::Values("jpg", "png", "webp", "gif", "tiff", "avif", "heif", "jxl",
                                         "jp2")),
    [](const auto& info) { return std::get<0>(info.param).name + "As" + std::get<1>(info.param); });

}  // namespace
}  // namespace glimmerfold::infra::processor
