// A picture reaches vips only through the loader of the format its bytes were judged to be.
// Real vips; the hostile files are made here.

#include "infra/processor/judged_read.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/data_folder.hpp"
#include "support/hostile_pictures.hpp"
#include "support/scratch_dir.hpp"
#include "support/vips_images.hpp"

namespace glimmerfold::infra::processor {
namespace {

namespace fs = std::filesystem;
using testing::image_header;
using testing::kVips;
using testing::ScratchDir;
using testing::vips_run;

// What vips itself picks for each format it writes is the loader the program names for it; such
// a file is read as it is, with no copy.
TEST(JudgedRead, VipsChoosesTheJudgedLoaderForEveryFormatItWrites) {
  ScratchDir dir;
  vips_run({"black", (dir / "seed.v").string(), "32", "24", "--bands", "3"});
  for (const auto* name :
       {"a.jpg", "a.png", "a.webp", "a.gif", "a.tif", "a.avif", "a.jp2", "a.jxl"}) {
    SCOPED_TRACE(name);
    vips_run({"copy", (dir / "seed.v").string(), (dir / name).string()});
    const auto container = sniff_file(dir / name);
    ASSERT_TRUE(container);
    ASSERT_TRUE(judged_loader(*container));
    EXPECT_EQ(image_header(dir / name, "vips-loader"), *judged_loader(*container));
    const auto read = judged_read(kVips, dir / name, *container, dir / "copy");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, dir / name);
  }
}

TEST(JudgedRead, ATiffThatOpenSlideCouldClaimIsTold) {
  ScratchDir dir;
  vips_run({"black", (dir / "seed.v").string(), "32", "24", "--bands", "3"});
  vips_run({"copy", (dir / "seed.v").string(), (dir / "strips.tif").string()});
  vips_run({"copy", (dir / "seed.v").string(), (dir / "tiles.tif").string() + "[tile]"});
  // Hamamatsu's tag in a one-entry directory at offset 8.
  std::string ndpi("II*\0\x08\0\0\0\x01\0\x8c\xff\x04\0\x01\0\0\0\x01\0\0\0\0\0\0\0", 26);
  struct Case {
    std::string name, bytes;
    bool slide;
  };
  const std::vector<Case> cases = {
      {"strips", testing::read_bytes(dir / "strips.tif"), false},
      {"tiles", testing::read_bytes(dir / "tiles.tif"), true},
      {"hamamatsu", ndpi, true},
      {"directory past the end", std::string("II*\0\xff\0\0\0", 8), true},
      {"directory cut short", ndpi.substr(0, 16), true},
  };
  for (const auto& c : cases) EXPECT_EQ(tiff_may_be_slide(ByteSource(c.bytes)), c.slide) << c.name;
}

// The slide's own bytes never reach OpenSlide: they are decoded by the TIFF loader into a plain
// TIFF, which vips reads with its TIFF loader (OpenSlide would give four bands).
TEST(JudgedRead, ASlideTiffIsDecodedByTheTiffLoader) {
  ScratchDir dir;
  fs::create_directories(dir / "work");
  const auto slide = testing::aperio_tiff(dir / "slide.tif");
  ASSERT_EQ(image_header(slide, "vips-loader"), "openslideload");  // the fault this guards
  const auto read =
      judged_read(kVips, slide, formats::tiff, dir / "work" / "slide", {.all_pages = true});
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, dir / "work" / "slide.tif");
  EXPECT_EQ(image_header(*read, "vips-loader"), "tiffload");
  EXPECT_EQ(image_header(*read, "bands"), "3");
  EXPECT_EQ(image_header(*read, "width"), "64");
}

// Every SVG is rendered by librsvg from its bytes alone, whatever its name: a root element past
// the first kilobyte is no way to ImageMagick, and a picture it names is not drawn, by an
// absolute path (here the folder's own) or a relative one.
TEST(JudgedRead, AnSvgIsDrawnByLibrsvgFromItsBytesAlone) {
  ScratchDir dir;
  fs::create_directories(dir / "in");
  fs::create_directories(dir / "work");
  const auto face = testing::white_picture(dir / "in" / "face.png");
  struct Case {
    std::string name, body;
    double max;  // the brightest sample of the rendering
  };
  const std::vector<Case> cases = {
      {"face.png", testing::svg_image(face.string()), 0},
      {"face.webp", testing::svg_image("face.png"), 0},
      {"long.svg", R"(<rect width="64" height="64" fill="#0000ff"/>)", 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = dir.write("in/" + c.name, testing::long_header_svg(c.body));
    ASSERT_EQ(sniff_file(file), formats::svg);
    const auto read = judged_read(kVips, file, formats::svg, dir / "work" / "render");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, dir / "work" / "render.v");
    EXPECT_EQ(image_header(*read, "width"), "64");
    EXPECT_EQ(testing::drawn_max(*read), c.max);
  }
}

// vips's own choice is asked where another loader could want the bytes: a media file that the
// sniffer takes for HEIF by a later brand, which vips's HEIF loader does not read.
TEST(JudgedRead, AFileThatVipsWouldReadOtherwiseFailsWithTheProgramsText) {
  ScratchDir dir;
  std::string isom(
      "\0\0\0\x18"
      "ftypisom\0\0\0\0"
      "mif1heic",
      24);
  isom += std::string(200, '\0');
  const auto file = dir.write("photo.heic", isom);
  ASSERT_EQ(sniff_file(file), config::InputFormat::named("heif"));
  const auto read = judged_read(kVips, file, config::InputFormat::named("heif"), dir / "copy");
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().starts_with(file.string() + " holds a HEIF that vips would not read "
                                                       "as one"))
      << read.error();
  const auto of_file = judged_read_of_file(kVips, dir.write("notes.png", "1 2\n3 4\n"), dir / "c");
  ASSERT_TRUE(of_file);
  EXPECT_FALSE(*of_file);  // no picture: nothing to read, and no tool ran
}

}  // namespace
}  // namespace glimmerfold::infra::processor
