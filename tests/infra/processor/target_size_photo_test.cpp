// The per-file job's byte target on a real photograph, with the real vips: a photo stored on its
// side with the tag that turns it, and one in Adobe RGB with its metadata kept, reach the target
// that the same picture stored upright in sRGB reaches, and show the same picture.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <utility>

#include "infra/config/app_config.hpp"
#include "infra/config/format_table.hpp"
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

using testing::kA98;
using testing::kPhoto;

// The three ways a photo comes, each a case of its own, since each search is long.
enum class Stored { plain, turned, adobe };

struct PhotoCase {
  std::string format;
  int width;  // small enough that a lower quality or width of the plain copy reaches 9,000
  Stored stored;
};

class TargetSizePhoto : public ::testing::TestWithParam<PhotoCase> {
 protected:
  TargetSizePhoto() {
    settings_ = testing::job_settings(dir_.path(), env_);
    auto& target = settings_.target_size;
    target.bytes = 9000;
    target.allow_quality = true;
    target.allow_downscale = true;
    // What the plan keeps stays: the target is reached with it.
    target.allow_strip_metadata = false;
  }

  std::string p(const std::string& name) const { return (dir_ / name).string(); }

  // The photograph `width` pixels wide, plain (sRGB, upright, no metadata) and as `stored`:
  // stored on its side with orientation 6, or in Adobe RGB with its profile and EXIF (position,
  // camera, author: a few hundred bytes, as a phone's).
  std::pair<fs::path, fs::path> sources(int width, Stored stored) {
    vips_run({"thumbnail", kPhoto.string(), p("photo.v"), std::to_string(width)});
    vips_run({"jpegsave", p("photo.v"), p("plain.jpg"), "--Q", "90"});
    switch (stored) {
      case Stored::plain:
        return {dir_ / "plain.jpg", dir_ / "plain.jpg"};
      case Stored::turned:
        vips_run({"rot", p("photo.v"), p("turned.jpg") + "[Q=90]", "d270"});
        testing::exiftool_write({"-n", "-Orientation=6"}, dir_ / "turned.jpg");
        return {dir_ / "plain.jpg", dir_ / "turned.jpg"};
      case Stored::adobe:
        vips_run({"icc_transform", p("photo.v"), p("adobe.v"), kA98.string(), "--input-profile",
                  "srgb"});
        vips_run({"jpegsave", p("adobe.v"), p("adobe.jpg"), "--Q", "90"});
        testing::exiftool_write(
            {"-GPSLatitude=48.85", "-GPSLatitudeRef=N", "-GPSLongitude=2.35", "-GPSLongitudeRef=E",
             "-Make=Acme", "-Model=Cam 1", "-Artist=Jane Roe"},
            dir_ / "adobe.jpg");
        return {dir_ / "plain.jpg", dir_ / "adobe.jpg"};
    }
    return {};
  }

  testing::ScratchDir dir_;
  testing::ScopedEnv env_;
  config::AppConfig settings_;
};

TEST_P(TargetSizePhoto, TurnedAndAdobeRgbPhotosReachTheTargetTheirPlainCopyReaches) {
  const auto& c = GetParam();
  settings_.target = c.format;
  config::with_output_format(c.format, [&](const auto& row) {
    auto record = config::effective_option(settings_, row);
    record.keep = "all";
    settings_.*row.settings = record;
  });
  const auto [plain, source] = sources(c.width, c.stored);
  settings_.target_size.enabled = false;
  const auto normal = testing::run_job(plain, settings_);
  ASSERT_TRUE(normal) << normal.error().text;
  ASSERT_GT(testing::reported_file(normal).size, 9000u) << "no search needed";
  settings_.target_size.enabled = true;
  const auto done = testing::run_job(source, settings_);
  ASSERT_TRUE(done) << done.error().text;
  const auto got = testing::reported_file(done);
  EXPECT_EQ(got.path.extension(), "." + c.format);
  EXPECT_LE(got.size, 9000u);
  // A landscape, as it is shown, and the picture its source shows.
  EXPECT_GT(std::stoi(image_header(got.path, "width")),
            std::stoi(image_header(got.path, "height")));
  EXPECT_LE(target_size::shown_difference(testing::glance(source, dir_ / "tmp"),
                                          testing::glance(got.path, dir_ / "tmp"))
                .value_or(255),
            6);
  // What the plan keeps is kept (GIF holds no metadata).
  if (c.stored == Stored::adobe && c.format != "gif") {
    EXPECT_NE(testing::exif_tags(got.path).find("GPSLatitude"), std::string::npos);
  }
}

std::string case_name(const ::testing::TestParamInfo<PhotoCase>& info) {
  static constexpr std::array kStored{"plain", "turned", "adobe"};
  return info.param.format + "_" + kStored[static_cast<std::size_t>(info.param.stored)];
}

INSTANTIATE_TEST_SUITE_P(
    Formats, TargetSizePhoto,
    ::testing::Values(PhotoCase{"webp", 608, Stored::plain}, PhotoCase{"webp", 608, Stored::turned},
                      PhotoCase{"webp", 608, Stored::adobe}, PhotoCase{"png", 200, Stored::plain},
                      PhotoCase{"png", 200, Stored::turned}, PhotoCase{"png", 200, Stored::adobe},
                      PhotoCase{"gif", 304, Stored::plain}, PhotoCase{"gif", 304, Stored::turned},
                      PhotoCase{"gif", 304, Stored::adobe}),
    case_name);

}  // namespace
}  // namespace glimmerfold::infra::processor
