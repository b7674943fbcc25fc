// The metadata an output carries, judged by exiftool on what the real vips and the per-file job
// wrote: each keep choice in each format that holds metadata, the thumbnail of a resized output,
// copies of sources put back because the encode came out larger, and the target size reached
// by dropping metadata.

#include "infra/processor/metadata.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "infra/config/app_config.hpp"
#include "infra/config/format_table.hpp"
#include "infra/processor/exiftool.hpp"
#include "infra/processor/job.hpp"
#include "infra/processor/naming.hpp"
#include "infra/processor/queue.hpp"
#include "infra/vips/help_cache.hpp"
#include "platform/process.hpp"
#include "support/job_run.hpp"
#include "support/recording_sink.hpp"
#include "support/scoped_env.hpp"
#include "support/scratch_dir.hpp"
#include "support/vips_images.hpp"

namespace glimmerfold::infra::processor {
namespace {

namespace fs = std::filesystem;
using testing::image_header;
using testing::vips_run;

using testing::kA98;

// What exiftool finds of each kind of metadata.
struct Found {
  bool gps = false, camera = false, thumbnail = false, xmp = false, iptc = false, icc = false;
  int orientation = 1;
  bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Found& f) {
  return os << "gps " << f.gps << " camera " << f.camera << " thumbnail " << f.thumbnail << " xmp "
            << f.xmp << " iptc " << f.iptc << " icc " << f.icc << " orientation " << f.orientation;
}

Found found(const fs::path& file) {
  const auto r = platform::run_process(
      {.program = "/usr/bin/exiftool", .args = {"-a", "-s", "-G1", "-n", file.string()}});
  EXPECT_TRUE(r && r->succeeded()) << file;
  const std::string out = r ? r->out : "";
  Found f;
  f.gps = out.contains("[GPS]");
  f.camera = out.contains(": Acme");
  f.thumbnail = out.contains("ThumbnailImage") || out.contains("ThumbnailLength");
  f.xmp = out.contains("[XMP-dc]");
  f.iptc = out.contains("[IPTC]");
  f.icc = out.contains("[ICC_Profile]");
  if (const auto at = out.find("Orientation                     : "); at != std::string::npos)
    f.orientation = out[at + 34] - '0';
  return f;
}

// Every kind at once, as a phone photograph carries it: position, camera, a thumbnail of the
// whole picture, XMP, IPTC and a wide-gamut profile.
void tag_everything(const fs::path& file, const fs::path& thumbnail) {
  testing::exiftool_write(
      {"-GPSLatitude=48.85", "-GPSLatitudeRef=N", "-GPSLongitude=2.35", "-GPSLongitudeRef=E",
       "-Make=Acme", "-Model=Cam 1", "-XMP-dc:Creator=Jane Roe", "-IPTC:By-line=Jane Roe",
       "-ThumbnailImage<=" + thumbnail.string(), "-ICC_Profile<=" + kA98.string()},
      file);
}

class MetadataJobTest : public ::testing::Test {
 protected:
  MetadataJobTest() {
    env_.set("TMPDIR", (dir_ / "tmp").string());
    fs::create_directories(dir_ / "tmp");
    settings_ = config::build_default_config();
    settings_.libvips_cmd_path = testing::kVips.string();
    settings_.convert_enable = true;
    settings_.sizes.clear();
    settings_.default_out_dir = (dir_ / "out").string();
  }

  std::string p(const std::string& name) const { return (dir_ / name).string(); }

  struct Run {
    JobResult saved;
    fs::path path;  // the reported file
  };

  Run run(const fs::path& source) {
    auto saved = testing::run_recorded_job(source, settings_).result;
    const fs::path path = testing::reported_file(saved).path;
    return {std::move(saved), path};
  }

  testing::ScratchDir dir_;
  testing::ScopedEnv env_;
  config::AppConfig settings_;
};

// Sets `keep` on the record of `format`.
void set_keep(config::AppConfig& s, const std::string& format, const std::string& keep) {
  config::with_output_format(format, [&](const auto& row) {
    auto record = config::effective_option(s, row);
    record.keep = keep;
    s.*row.settings = record;
  });
}

// The keep choices in two halves, and one case per format and half, so that they run side by
// side and each stays short; the vips help texts are probed once for all of them.
const std::vector<std::vector<std::string>> kKeepHalves = {{"none", "icc", "exif"},
                                                           {"xmp:iptc", "exif:icc", "all"}};

class KeepChoiceTest : public MetadataJobTest,
                       public ::testing::WithParamInterface<std::tuple<std::string, std::size_t>> {
 protected:
  Run run_shared(const fs::path& source) {
    static vips::HelpCache help;
    auto saved = testing::run_recorded_job(source, settings_, &help).result;
    const fs::path path = testing::reported_file(saved).path;
    return {std::move(saved), path};
  }
};

TEST_P(KeepChoiceTest, EachKeepChoiceCarriesWhatItNames) {
  const auto& [format, half] = GetParam();
  testing::make_photo(dir_.path(), "photo.v", 160, 120);
  vips_run({"thumbnail", p("photo.v"), p("thumb.jpg"), "80"});
  vips_run({"jpegsave", p("photo.v"), p("phone.jpg"), "--Q", "85"});
  tag_everything(dir_ / "phone.jpg", dir_ / "thumb.jpg");
  ASSERT_EQ(found(dir_ / "phone.jpg"), (Found{true, true, true, true, true, true}));
  // A cropped size beside each main output.
  settings_.sizes = {config::SizeSpec{.width = 100, .height = 100, .strategy = 0}};
  settings_.target = format;
  for (const std::string& keep : kKeepHalves[half]) {
    set_keep(settings_, format, keep);
    fs::remove_all(dir_ / "out");
    const auto r = run_shared(dir_ / "phone.jpg");
    ASSERT_TRUE(r.saved) << keep << ": " << r.saved.error().text;
    const KeptMetadata kept = kept_metadata(keep);
    // Only JPEG holds IPTC. WebP's saver on a build before "keep" writes the profile however
    // it is told, so at "none" the pixels keep theirs.
    const Found main{.gps = kept.exif,
                     .camera = kept.exif,
                     .thumbnail = kept.exif,
                     .xmp = kept.xmp,
                     .iptc = kept.iptc && format == "jpg",
                     .icc = kept.icc || (keep == "none" && format == "webp")};
    EXPECT_EQ(found(r.path), main) << keep;
    Found sized = main;
    sized.thumbnail = false;
    const fs::path size_output = dir_ / "out" / ("phone-100x100." + format);
    EXPECT_EQ(found(size_output), sized) << keep;
    EXPECT_EQ(image_header(size_output, "width"), "100") << keep;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, KeepChoiceTest,
                         ::testing::Combine(::testing::Values("jpg", "png", "webp", "avif", "heif"),
                                            ::testing::Values(std::size_t{0}, std::size_t{1})),
                         [](const auto& info) {
                           return std::get<0>(info.param) + "_keeps" +
                                  std::to_string(std::get<1>(info.param) + 1);
                         });

TEST_F(MetadataJobTest, ASourcePutBackKeepsNoPositionAndItsPixels) {
  // Sources that the plan's save makes larger, so the job puts them back: a JPEG whose turn
  // cannot be made losslessly (its sides are no multiple of the blocks), a PNG with an
  // orientation and a deflated TIFF.
  testing::make_photo(dir_.path(), "photo.v", 100, 70);
  vips_run({"jpegsave", p("photo.v"), p("turned.jpg"), "--Q", "20"});
  vips_run({"pngsave", p("photo.v"), p("turned.png"), "--compression", "9", "--filter", "all"});
  vips_run({"tiffsave", p("photo.v"), p("scan.tiff"), "--compression", "deflate"});
  struct Case {
    std::string source;
  };
  const Case cases[] = {{"turned.jpg"}, {"turned.png"}, {"scan.tiff"}};
  settings_.target = "originType";
  settings_.jpg_option = config::effective_jpg_option(settings_);
  settings_.jpg_option->q = 98;
  settings_.png_option = config::effective_png_option(settings_);
  settings_.png_option->palette = false;
  settings_.png_option->compression = 0;
  set_keep(settings_, "tiff", "none");
  for (const auto& c : cases) {
    testing::exiftool_write({"-GPSLatitude=48.85", "-GPSLatitudeRef=N", "-Make=Acme",
                             "-XMP-dc:Creator=Jane Roe", "-Orientation#=6"},
                            dir_ / c.source);
    vips_run({"copy", p(c.source), p("before.v")});
    fs::remove_all(dir_ / "out");
    const auto r = run(dir_ / c.source);
    ASSERT_TRUE(r.saved) << c.source << ": " << r.saved.error().text;
    const Found f = found(r.path);
    EXPECT_FALSE(f.gps || f.camera || f.xmp) << c.source << ": " << f;
    // The pixels are the source's, shown the same way up.
    const std::string width = image_header(r.path, "width");
    if (width == "100") {
      EXPECT_EQ(f.orientation, 6) << c.source;
      EXPECT_EQ(testing::max_difference(r.path, dir_ / "before.v", 0, 0, 100, 70, dir_.path()), 0)
          << c.source;
    } else {
      // Or the encoded result, turned upright.
      EXPECT_EQ(width, "70") << c.source;
      EXPECT_EQ(f.orientation, 1) << c.source;
    }
    EXPECT_EQ(r.path.extension(), fs::path(c.source).extension()) << c.source;
  }
}

TEST_F(MetadataJobTest, TargetSizeIsReachedByDroppingMetadata) {
  testing::make_photo(dir_.path(), "photo.v", 200, 150);
  vips_run({"jpegsave", p("photo.v"), p("notes.jpg"), "--Q", "90"});
  const auto pixels = fs::file_size(dir_ / "notes.jpg");
  ASSERT_LT(pixels, 55000u);
  testing::exiftool_write({"-XMP-dc:Description=" + std::string(50000, 'n')}, dir_ / "notes.jpg");
  ASSERT_GT(fs::file_size(dir_ / "notes.jpg"), 60000u);
  // Encoded as the source was, so that the result stays nearer the target than the source.
  settings_.target = "jpg";
  set_keep(settings_, "jpg", "all");
  settings_.jpg_option->q = 90;
  settings_.target_size.enabled = true;
  settings_.target_size.bytes = 60000;
  settings_.target_size.allow_quality = false;
  settings_.target_size.allow_strip_metadata = true;
  const auto r = run(dir_ / "notes.jpg");
  ASSERT_TRUE(r.saved) << r.saved.error().text;
  EXPECT_LE(fs::file_size(r.path), 60000u);
  EXPECT_FALSE(found(r.path).xmp);
  EXPECT_EQ(image_header(r.path, "width"), "200");
}

TEST(Exiftool, ReadsNoSettingOfTheSessionAndTakesAnyNameForAFile) {
  testing::ScratchDir dir;
  testing::ScopedEnv env;
  // A configuration or Perl option of the session would end the tool before it wrote anything.
  dir.write("home/.ExifTool_config", "die 'a configuration of the session was read';\n");
  env.set("EXIFTOOL_HOME", (dir / "home").string()).set("HOME", (dir / "home").string());
  env.set("PERL5OPT", "-Mglimmerfold_no_such_module");
  // A name that reads as a tag's assignment, given as it is, relative to the working folder.
  const fs::path odd = "-GPSLatitude=1.jpg";
  testing::make_photo(dir.path(), "photo.v", 16, 16);
  vips_run({"jpegsave", (dir / "photo.v").string(), (dir.path() / odd).string()});
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  const auto r = exiftool_rewrite(odd, "plain.jpg", {"-XMP:All="});
  fs::current_path(before);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(fs::exists(dir / "plain.jpg"));
  EXPECT_FALSE(found(dir / "plain.jpg").gps);
}

}  // namespace
}  // namespace glimmerfold::infra::processor
