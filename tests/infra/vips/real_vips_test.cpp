// The builders, the runner and the probes against the vips tool installed on the machine.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "infra/vips/builders.hpp"
#include "infra/vips/probes.hpp"
#include "infra/vips/run_command.hpp"
#include "platform/find_program.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "support/scratch_dir.hpp"

namespace glimmerfold::infra::vips {
namespace {

namespace fs = std::filesystem;
using glimmerfold::testing::ScratchDir;

// A header field as text ("vips-loader", "heif-compression").
std::string header_text(const fs::path& vips, const fs::path& image, const std::string& field) {
  // The placeholder returned on failure equals no compression name the tests expect, so a tool
  // that cannot start or exits with an error shows up as a plain mismatch.
  auto r = platform::run_process({.program = vipsheader_path(vips), .args = {image, "-f", field}});
  if (!r || !r->succeeded()) return "(failed)";
  return std::string(platform::trim_unicode_space(r->out));
}

// googletest builds a new fixture for every test, so each one starts with an empty help cache and
// its own scratch folder.
class RealVips : public ::testing::Test {
 protected:
  void SetUp() override {
    auto found = platform::find_in_path("vips");
    // A fatal failure in SetUp makes googletest skip the test body, so vips_ is set whenever a
    // body runs.
    ASSERT_TRUE(found) << "the vips tool (libvips-tools) is needed";
    vips_ = *found;
  }
  fs::path vips_;
  HelpCache cache_;
  ScratchDir dir_;
};

// Saves six sources to nine formats, 54 runs in all, through the same steps: operation name, help
// text, arguments, run. Sizes and loaders are then read back from the written files, so a saver
// that exits well but writes the wrong kind of file still fails.
TEST_F(RealVips, EverySourceKindSavedToEveryFormat) {
  ASSERT_TRUE(probe_vips_version(vips_).value_or("").starts_with("vips-"));
  config::AppConfig settings;
  settings.svg_dpi = 144;  // twice svg's 72: a 40 x 30 drawing renders at 80 x 60

  struct Source {
    fs::path path;
    std::uint32_t width, height;
  };
  std::vector<Source> sources;
  for (std::string ext : {"jpg", "png", "webp", "gif", "tif"}) {
    auto path = dir_ / ("src." + ext);
    const std::vector<std::string> make{"black", path.string(), "64", "48", "--bands", "3"};
    ASSERT_TRUE(run_vips_command(vips_, make, path).has_value()) << ext;
    sources.push_back({path, 64, 48});
  }
  sources.push_back({dir_.write("src.svg",
                                "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='30'>"
                                "<rect width='40' height='30' fill='#3a6'/></svg>"),
                     80, 60});

  struct Output {
    std::string format, loader, compression;
  };
  // The avif and heif files both come back through heifload, so the loader cannot tell them apart;
  // their compression field does. An empty compression leaves that check out.
  const Output outputs[] = {
      {"jpg", "jpegload", ""},      {"png", "pngload", ""},   {"webp", "webpload", ""},
      {"gif", "gifload", ""},       {"tiff", "tiffload", ""}, {"avif", "heifload", "av1"},
      {"heif", "heifload", "hevc"}, {"jxl", "jxlload", ""},   {"jp2", "jp2kload", ""},
  };
  // One thread per source, sharing the help cache as the batch's jobs do.
  auto save_everywhere = [&](const Source& source) {
    // All the stems are "src", so the extension goes into the name: src.jpg gives "src-jpg".
    // Without it the threads would write over one another's outputs.
    const std::string name =
        source.path.stem().string() + "-" + source.path.extension().string().substr(1);
    std::vector<std::string> written;
    for (const auto& output : outputs) {
      SCOPED_TRACE(name + " -> " + output.format);
      const fs::path out = dir_ / "out" / (name + "." + output.format);
      const auto op = saver_operation_name(output.format);
      ASSERT_TRUE(op);
      const std::string help = vips_operation_help(cache_, vips_, *op);
      ASSERT_TRUE(help_text_has_usage(help));
      auto args = build_vips_save_args(settings, output.format, source.path, out, help, false);
      ASSERT_TRUE(args);
      auto run = run_vips_command(vips_, *args, out);
      ASSERT_TRUE(run.has_value()) << run.error();
      if (!output.compression.empty()) {
        EXPECT_EQ(header_text(vips_, out, "heif-compression"), output.compression);
      }
      written.push_back(out.string());
    }
    // One header line per output: "path: WxH format, bands, space, loader".
    auto header = platform::run_process({.program = vipsheader_path(vips_), .args = written});
    ASSERT_TRUE(header && header->succeeded());
    std::istringstream lines(header->out);
    // The files were passed in the order of outputs, so the n-th header line belongs to the n-th
    // output. For src.png saved as gif the line must start with the path, then ": 64x48 ".
    for (const auto& output : outputs) {
      std::string line;
      std::getline(lines, line);
      SCOPED_TRACE(line);
      EXPECT_TRUE(line.starts_with((dir_ / "out" / (name + "." + output.format)).string() + ": " +
                                   std::to_string(source.width) + "x" +
                                   std::to_string(source.height) + " "));
      EXPECT_TRUE(line.ends_with(", " + output.loader));
    }
  };
  // Declared after everything the lambda captures by reference, so it is destroyed first. A
  // jthread joins in its destructor, which keeps outputs and settings alive until the last worker
  // is done; moving this line above them would break that.
  std::vector<std::jthread> workers;
  for (const auto& source : sources) workers.emplace_back(save_everywhere, source);
}

// Exactly one metadata flag must appear, chosen by whether the installed tool's help mentions
// keep.
TEST_F(RealVips, MetadataChoiceTakesEffectOnThisBuild) {
  const std::string help = vips_operation_help(cache_, vips_, "jpegsave");
  auto args = build_save_args<config::JpgOption>({}, "in.png", "out.jpg", help);
  const bool has_keep = help.find("keep") != std::string::npos;
  EXPECT_EQ(std::ranges::count(args, has_keep ? "--keep" : "--strip"), 1);
}

TEST_F(RealVips, ThumbnailAndProbesOnRealFiles) {
  auto src = dir_ / "src.gif";
  const std::vector<std::string> make{"black", src.string(), "64", "48"};
  ASSERT_TRUE(run_vips_command(vips_, make, src).has_value());

  ThumbnailOptions options{.help_text = vips_operation_help(cache_, vips_, "thumbnail"),
                           .linear = true};
  auto out = dir_ / "thumb.png";
  // Fitting 64 x 48 into 32 x 20 with its proportions kept would give about 27 x 20. The checks
  // for exactly 32 x 20 therefore show that the box is filled.
  auto args = build_thumbnail_args(src, out, {32, 20, 0}, true, options);
  ASSERT_TRUE(args);
  ASSERT_TRUE(run_vips_command(vips_, *args, out).has_value());
  EXPECT_EQ(vips_header_field(vips_, out, "width"), 32u);
  EXPECT_EQ(vips_header_field(vips_, out, "height"), 20u);
  EXPECT_TRUE(is_multipage_image(vips_, src));  // a GIF reports its page count

  // A failing operation reports vips' own message.
  auto bad = run_vips_command(vips_, build_copy_args(dir_ / "missing.png", dir_ / "o.png", 0),
                              dir_ / "o.png");
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().ends_with(" (vips copy failed)")) << bad.error();
  EXPECT_FALSE(help_text_has_usage(vips_operation_help(cache_, vips_, "no_such_operation")));
  EXPECT_EQ(probe_watermark_support(vips_, cache_), (WatermarkSupport{true, true, true, true}));
}

}  // namespace
}  // namespace glimmerfold::infra::vips
