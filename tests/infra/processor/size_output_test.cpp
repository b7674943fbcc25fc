// The per-file job's size outputs of animations with the real vips: a cropped size keeps every
// frame, each cut from its own frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "infra/config/app_config.hpp"
#include "infra/processor/job.hpp"
#include "infra/target_size/target_size.hpp"
#include "infra/vips/builders.hpp"
#include "support/job_run.hpp"
#include "support/scratch_dir.hpp"
#include "support/vips_images.hpp"

namespace glimmerfold::infra::processor {
namespace {

namespace fs = std::filesystem;
using testing::image_header;
using testing::vips_run;

constexpr int kFrames = 3;

// Three frames (a first, a middle and a last) that differ from one another everywhere: windows onto
// different parts of one landscape (sky with the sun, hills, the lake), each lit in another colour,
// so that no saver can keep a frame's pixels from the frame before.
class AnimatedSizes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::ScratchDir;
    testing::make_landscape(dir_->path(), "land.png", 1024, 768);
  }
  static void TearDownTestSuite() { delete dir_; }

  static std::string p(const std::string& name) { return (*dir_ / name).string(); }

  // The frames of `width` × `height` and the animation made of them, in `format`.
  static fs::path animation(const std::string& name, const std::string& format, int width,
                            int height) {
    std::string frames;
    for (int k = 0; k < kFrames; ++k) {
      const std::string frame = p(name + "-frame" + std::to_string(k) + ".png");
      vips_run({"extract_area", p("land.png"), p("window.v"), std::to_string(k * 150),
                std::to_string(k * 90), std::to_string(width), std::to_string(height)});
      const char* lights[] = {"90 0 0", "0 90 0", "0 0 90"};
      vips_run({"linear", p("window.v"), frame, "1", lights[k % 3], "--uchar"});
      frames += (frames.empty() ? "" : " ") + frame;
    }
    vips_run({"arrayjoin", frames, p(name + ".v"), "--across", "1"});
    const fs::path out = *dir_ / (name + "." + format);
    vips_run(
        {format + "save", p(name + ".v"), out.string(), "--page-height", std::to_string(height)});
    return out;
  }

  // Runs the job on `source` with one size and gives that size's output.
  fs::path size_output(const fs::path& source, const std::string& format,
                       const config::SizeSpec& size) {
    testing::ScratchDir out;
    auto settings = config::build_default_config();
    settings.convert_enable = true;
    settings.target = format;
    settings.sizes = {size};
    settings.default_out_dir = (out / "out").string();
    const auto done = testing::run_job(source, settings);
    EXPECT_TRUE(done) << done.error().text;
    for (const auto& e : fs::directory_iterator(out / "out"))
      if (e.path().stem().string().ends_with("x" + std::to_string(size.height.value_or(0)))) {
        const fs::path kept = *dir_ / ("got-" + source.stem().string() + "." + format);
        fs::copy_file(e.path(), kept, fs::copy_options::overwrite_existing);
        return kept;
      }
    ADD_FAILURE() << "no size output";
    return {};
  }

  static target_size::Glance glance(const std::string& image) {
    return testing::glance(image, dir_->path());
  }

  static inline testing::ScratchDir* dir_ = nullptr;
};

// Wide frames lose columns, tall ones rows: the two ways of cutting every page. One case a pair
// of formats, so that each stays short on a loaded machine.
struct CropCase {
  std::string label;
  std::string source_format;
  int width, height;  // of a source frame
  std::string output_format;
};

class AnimatedCrop : public AnimatedSizes, public ::testing::WithParamInterface<CropCase> {};

TEST_P(AnimatedCrop, KeepsEveryFrameCutFromItsOwnFrame) {
  const auto& c = GetParam();
  const std::string name = c.source_format + std::to_string(c.width);
  const fs::path source = animation(name, c.source_format, c.width, c.height);
  const fs::path got = size_output(source, c.output_format, {.width = 200, .height = 200});
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(image_header(got, "n-pages"), std::to_string(kFrames));
  EXPECT_EQ(image_header(got, "width"), "200");
  EXPECT_EQ(image_header(got, "height"), "200");  // of the first page, as read alone

  // Each page against its own frame cut as vips cuts a still, pixel by pixel: a palette of
  // 64 colours or a lossy WebP stays within a few levels of it. And at a glance against every
  // frame: two different windows onto the landscape are tens of levels apart.
  std::vector<fs::path> wanted;
  std::vector<target_size::Glance> frames;
  for (int k = 0; k < kFrames; ++k) {
    wanted.push_back(*dir_ / (name + "-want" + std::to_string(k) + ".png"));
    vips_run({"thumbnail", p(name + "-frame" + std::to_string(k) + ".png"), wanted.back().string(),
              "200", "--height", "200", "--crop", "centre"});
    frames.push_back(glance(wanted.back().string()));
  }
  for (int page = 0; page < kFrames; ++page) {
    const std::string shown = got.string() + "[page=" + std::to_string(page) + "]";
    const auto d = testing::channel_differences(wanted[page], shown, dir_->path());
    EXPECT_LT(*std::max_element(d.begin(), d.end()), 8) << "page " << page;
    const auto seen = glance(shown);
    for (int k = 0; k < kFrames; ++k) {
      const double off = target_size::glance_difference(frames[k], seen).value_or(255);
      if (k == page)
        EXPECT_LT(off, 8) << "page " << page;
      else
        EXPECT_GT(off, 30) << "page " << page << " against frame " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, AnimatedCrop,
                         ::testing::Values(CropCase{"WideGifAsGif", "gif", 320, 240, "gif"},
                                           CropCase{"WideGifAsWebp", "gif", 320, 240, "webp"},
                                           CropCase{"TallWebpAsWebp", "webp", 240, 320, "webp"},
                                           CropCase{"TallWebpAsGif", "webp", 240, 320, "gif"}),
                         [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace glimmerfold::infra::processor
