// Every output the job writes, judged as other programs judge it: a turned phone photograph with
// everything a camera and an editor put in it, through each keep choice in each output format,
// main output, fitted size and cropped size, each opened by the decoders and validators users
// have. A refusal, or a warning where the tool gives one, is a failure.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "infra/config/app_config.hpp"
#include "infra/config/format_table.hpp"
#include "infra/vips/help_cache.hpp"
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

struct Tool {
  std::string program;
  std::vector<std::string> args;  // "{in}" is the output, "{out}" a file it may write
};

// The decoders of each format; GIF has none of its own among them (the web view's flow opens it).
std::vector<Tool> decoders(const std::string& format) {
  if (format == "jpg") return {{"jpeginfo", {"-c", "{in}"}}};
  if (format == "png") return {{"pngcheck", {"-q", "{in}"}}};
  if (format == "webp")
    return {{"webpinfo", {"-quiet", "{in}"}}, {"dwebp", {"-quiet", "{in}", "-o", "{out}.png"}}};
  if (format == "avif" || format == "heif") {
    std::vector<Tool> tools = {{"heif-info", {"{in}"}}, {"heif-convert", {"{in}", "{out}.png"}}};
    if (format == "avif") tools.push_back({"avifdec", {"{in}", "{out}.png"}});
    return tools;
  }
  if (format == "tiff") return {{"tiffinfo", {"-D", "{in}"}}};
  if (format == "jxl") return {{"jxlinfo", {"{in}"}}, {"djxl", {"{in}", "{out}.png"}}};
  if (format == "jp2") return {{"opj_decompress", {"-i", "{in}", "-o", "{out}.png"}}};
  return {};
}

std::string replaced(std::string arg, const fs::path& in, const fs::path& out) {
  for (const auto& [key, value] : {std::pair{"{in}", in.string()}, {"{out}", out.string()}})
    if (const auto at = arg.find(key); at != std::string::npos)
      arg.replace(at, std::string_view(key).size(), value);
  return arg;
}

// What each decoder said of `file`, when it refused it; empty when every one opened it.
std::string refusals(const std::string& format, const fs::path& file, const fs::path& scratch) {
  std::string said;
  for (const auto& tool : decoders(format)) {
    std::vector<std::string> args;
    for (const auto& a : tool.args) args.push_back(replaced(a, file, scratch / "decoded"));
    const auto r = platform::run_process({.program = "/usr/bin/" + tool.program, .args = args});
    const std::string err = r ? r->err : r.error().message;
    // tiffinfo says what it cannot read on its error stream and still ends well.
    const bool refused = !r || !r->succeeded() || (tool.program == "tiffinfo" && !err.empty()) ||
                         (tool.program == "jpeginfo" && !r->out.contains(" OK "));
    if (refused) said += tool.program + ": " + (r ? r->out + err : err) + "\n";
  }
  fs::remove(scratch / "decoded.png");
  return said;
}

// exiftool's "-Tag=value" lines of `tags` in `file`, numbers as numbers.
std::string exiftool_args(const std::vector<std::string>& tags, const fs::path& file) {
  std::vector<std::string> args = {"-args", "-n"};
  args.insert(args.end(), tags.begin(), tags.end());
  args.push_back(file.string());
  const auto r = platform::run_process({.program = "/usr/bin/exiftool", .args = args});
  return r && r->succeeded() ? r->out : "";
}

// The keep choices, in two halves so that each case stays short: each group alone, all but the
// profile, the camera's tags with the profile, and all.
const std::vector<std::vector<std::string>> kKeepHalves = {
    {"none", "exif", "icc", "xmp"}, {"iptc", "exif:xmp:iptc", "exif:icc", "all"}};

class OutputDecodersTest : public ::testing::TestWithParam<std::tuple<std::string, std::size_t>> {
 protected:
  OutputDecodersTest() {
    env_.set("TMPDIR", (dir_ / "tmp").string());
    fs::create_directories(dir_ / "tmp");
    settings_ = config::build_default_config();
    settings_.libvips_cmd_path = testing::kVips.string();
    settings_.convert_enable = true;
    settings_.default_out_dir = (dir_ / "out").string();
    // A fitted and a cropped size beside the main output.
    settings_.sizes = {config::SizeSpec{.width = 48, .height = 48, .strategy = 1},
                       config::SizeSpec{.width = 40, .height = 40, .strategy = 0}};
  }

  std::string p(const std::string& name) const { return (dir_ / name).string(); }

  // A phone's portrait: landscape pixels turned by orientation 6, a landscape thumbnail of them,
  // its position, camera, XMP, IPTC and a wide-gamut profile.
  fs::path phone_photo() {
    testing::make_photo(dir_.path(), "photo.v", 120, 80);
    vips_run({"thumbnail", p("photo.v"), p("thumb.jpg"), "60"});
    vips_run({"jpegsave", p("photo.v"), p("phone.jpg"), "--Q", "85"});
    const auto r = platform::run_process(
        {.program = "/usr/bin/exiftool",
         .args = {"-q", "-overwrite_original", "-GPSLatitude=48.85", "-GPSLatitudeRef=N",
                  "-Make=Acme", "-XMP-dc:Creator=Jane Roe", "-IPTC:By-line=Jane Roe",
                  "-ThumbnailImage<=" + p("thumb.jpg"),
                  "-ICC_Profile<=/usr/share/color/icc/ghostscript/a98.icc", "-Orientation#=6",
                  p("phone.jpg")}});
    EXPECT_TRUE(r && r->succeeded());
    return dir_ / "phone.jpg";
  }

  testing::ScratchDir dir_;
  testing::ScopedEnv env_;
  config::AppConfig settings_;
};

TEST_P(OutputDecodersTest, EveryOutputOpensInTheFormatsOwnDecoders) {
  const auto& [format, half] = GetParam();
  const fs::path source = phone_photo();
  static vips::HelpCache help;
  settings_.target = format;
  for (const std::string& keep : kKeepHalves[half]) {
    config::with_output_format(format, [&](const auto& row) {
      auto record = config::effective_option(settings_, row);
      record.keep = keep;
      settings_.*row.settings = record;
    });
    fs::remove_all(dir_ / "out");
    const auto job = testing::run_recorded_job(source, settings_, &help).result;
    ASSERT_TRUE(job) << keep << ": " << job.error().text;
    std::vector<fs::path> outputs;
    for (const auto& entry : fs::directory_iterator(dir_ / "out")) outputs.push_back(entry.path());
    ASSERT_EQ(outputs.size(), 3u) << keep;
    for (const auto& file : outputs) {
      const std::string name = keep + " " + file.filename().string();
      EXPECT_EQ(refusals(format, file, dir_.path()), "") << name;
      // Shown upright as the source is shown: portrait, and so is any thumbnail it carries.
      const int width = std::stoi(image_header(file, "width"));
      const int height = std::stoi(image_header(file, "height"));
      EXPECT_LE(width, height) << name;
      const std::string tags = exiftool_args({"-Orientation", "-ThumbnailLength"}, file);
      EXPECT_FALSE(tags.contains("-Orientation=") && !tags.contains("-Orientation=1\n"))
          << name << "\n"
          << tags;
      if (tags.contains("-ThumbnailLength=")) {
        const auto r = platform::run_process(
            {.program = "/usr/bin/exiftool", .args = {"-b", "-ThumbnailImage", file.string()}});
        ASSERT_TRUE(r && r->succeeded()) << name;
        const fs::path thumb = dir_ / "kept-thumbnail.jpg";
        std::ofstream(thumb, std::ios::binary) << r->out;
        EXPECT_LE(std::stoi(image_header(thumb, "width")), std::stoi(image_header(thumb, "height")))
            << name;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, OutputDecodersTest,
                         ::testing::Combine(::testing::Values("jpg", "png", "webp", "avif", "heif",
                                                              "gif", "tiff", "jp2", "jxl"),
                                            ::testing::Values(std::size_t{0}, std::size_t{1})),
                         [](const auto& info) {
                           return std::get<0>(info.param) + "_keeps" +
                                  std::to_string(std::get<1>(info.param) + 1);
                         });

}  // namespace
}  // namespace glimmerfold::infra::processor
