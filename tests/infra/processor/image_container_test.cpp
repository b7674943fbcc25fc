// The container walk: what each segment or chunk header gives, and where and why it stops.

#include "infra/processor/image_container.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/scratch_dir.hpp"

namespace glimmerfold::infra::processor {
namespace {

using namespace std::literals;

struct WalkCase {
  std::string label;
  Layout layout;
  std::string bytes;
  std::vector<std::string> types;  // JPEG: the marker in hex
  // Runs parallel to types, one entry for each block; a block whose data is cut short is still
  // reported, with false here.
  std::vector<bool> within;        // whether each one's data is wholly there
  WalkEnd end;
};

// A JPEG segment is told by its marker byte, so 0xE0 becomes "E0"; the other layouts give their
// four-letter chunk type.
std::string seen(const Block& b, Layout layout) {
  return layout == Layout::jpeg ? fmt::format("{:02X}", b.marker) : std::string(b.type());
}

TEST(ContainerBlocks, GiveEachHeaderAndStopAtItsBounds) {
  const std::string png = "\x89PNG\r\n\x1a\n"s;
  // The RIFF size field is zero, yet the rows below expect chunks, so the walk must be bounded by
  // the bytes present and not by that field.
  const std::string riff = "RIFF\0\0\0\0WEBP"s;
  // A JPEG length includes its own two bytes, so 4 leaves two of data, 2 is an empty segment and 1
  // is malformed; a PNG length leaves out the type and the checksum. A RIFF chunk of 3 bytes is
  // followed by one pad byte, while the last chunk may lack its own. The scan marker ends the walk
  // without being reported. Some literals are split because a hex escape would swallow a following
  // letter from a to f.
  const std::vector<WalkCase> cases = {
      {"jpeg segments to the scan",
       Layout::jpeg,
       "\xFF\xD8\xFF\xE0\0\x04"
       "ab\xFF\xFF\xFE\0\x02\xFF\xDA\0\x02"s,
       {"E0", "FE"},
       {true, true},
       WalkEnd::image_data},
      {"jpeg segment cut short",
       Layout::jpeg,
       "\xFF\xD8\xFF\xE1\0\x10"
       "abc"s,
       {"E1"},
       {false},
       WalkEnd::out_of_data},
      {"jpeg header cut short", Layout::jpeg, "\xFF\xD8\xFF\xE1\0"s, {}, {}, WalkEnd::out_of_data},
      {"jpeg length below its own size",
       Layout::jpeg,
       "\xFF\xD8\xFF\xE1\0\x01"s,
       {},
       {},
       WalkEnd::malformed},
      {"jpeg junk between segments",
       Layout::jpeg,
       "\xFF\xD8\xFF\xE0\0\x02wxyz"s,
       {"E0"},
       {true},
       WalkEnd::malformed},
      {"png chunks",
       Layout::png,
       png + "\0\0\0\x02IHDRab1234\0\0\0\0IEND1234"s,
       {"IHDR", "IEND"},
       {true, true},
       WalkEnd::out_of_data},
      {"png length past the end",
       Layout::png,
       png + "\xFF\0\0\0eXIfab"s,
       {"eXIf"},
       {false},
       WalkEnd::out_of_data},
      {"png header cut short", Layout::png, png + "\0\0\0\x02IH"s, {}, {}, WalkEnd::out_of_data},
      {"riff chunks padded to even",
       Layout::riff,
       riff + "VP8X\x03\0\0\0abc_EXIF\x01\0\0\0x"s,
       {"VP8X", "EXIF"},
       {true, true},
       WalkEnd::out_of_data},
      {"riff length past the end",
       Layout::riff,
       riff + "EXIF\0\0\0\x80"
              "abc"s,
       {"EXIF"},
       {false},
       WalkEnd::out_of_data},
  };
  for (const auto& c : cases) {
    const ByteSource src(c.bytes);
    Blocks blocks(src, c.layout);
    std::vector<std::string> types;
    std::vector<bool> within;
    while (const auto b = blocks.next()) {
      types.push_back(seen(*b, c.layout));
      within.push_back(b->within(src.size()));
    }
    EXPECT_EQ(types, c.types) << c.label;
    EXPECT_EQ(within, c.within) << c.label;
    // The reason for stopping is read once next() has given nothing, since that is what ends the
    // loop.
    EXPECT_EQ(blocks.end(), c.end) << c.label;
    EXPECT_FALSE(blocks.next()) << c.label << ": a finished walk stays finished";
  }
}

TEST(ContainerBlocks, StopAfterTheStepsGiven) {
  // Fill bytes count as steps, so a run of them cannot hold the walk.
  const std::string bytes = "\xFF\xD8"s + std::string(64, '\xFF');
  const ByteSource src(bytes);
  // The 64 fill bytes outlast the 16 steps, so the walk ends at the limit before it can run out of
  // data.
  Blocks blocks(src, Layout::jpeg, 16);
  EXPECT_FALSE(blocks.next());
  EXPECT_EQ(blocks.end(), WalkEnd::step_limit);
}

TEST(ContainerBytes, ReadsOnlyWhatIsThere) {
  const ByteSource src("abcdef"sv);
  // The length is clipped to what is left: from offset 4 of 6 bytes, two remain. An offset past
  // the end gives an empty result instead of a failure.
  EXPECT_EQ(src.read(4, 1u << 30), "ef");
  EXPECT_EQ(src.read(9, 4), "");
}

// The rows' signature tests: at most one holds for any bytes, so the table's order decides
// nothing.
TEST(Sniff, TellsEachFormatByItsLeadingBytes) {
  // An empty name means no format is recognised. Brands count only inside the ftyp box: a size of
  // 0x14 is 20 bytes, which ends after "isom" and leaves the "avif" behind it out. An SVG may have
  // a byte order mark, declaration, comments and doctype before its root, but the element's name
  // must be exactly svg.
  const std::vector<std::pair<std::string, std::string_view>> cases = {
      {"\xFF\xD8\xFF\xE0"s, "jpg"},
      {"\xFF\xD8\0\0"s, ""},
      {"\x89PNG\r\n\x1a\n"s, "png"},
      {"\x89PNG"s, ""},
      {"RIFF\0\0\0\0WEBP"s, "webp"},
      {"RIFF\0\0\0\0WAVE"s, ""},
      {"II*\0"s, "tiff"},
      {"MM\0*"s, "tiff"},
      {"GIF89a"s, "gif"},
      {"GIF8"s, ""},
      {"\0\0\0\x1C"
       "ftypheic\0\0\0\0mif1heic"s,
       "heif"},
      {"\0\0\0\x1C"
       "ftypmif1\0\0\0\0mif1avif"s,
       "avif"},
      {"\0\0\0\x14"
       "ftypisom\0\0\0\0isomavif"s,
       ""},  // past the box
      {"\0\0\0\x18"
       "ftypmp42\0\0\0\0mp42isom"s,
       ""},  // a video
      {"\0\0\0\x0CjP  \r\n\x87\n"s, "jp2"},
      {"\xFF\x4F\xFF\x51"s, "jp2"},
      {"\xFF\x0A"s, "jxl"},
      {"\0\0\0\x0CJXL \r\n\x87\n"s, "jxl"},
      {"BM\x36\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0"s, "bmp"},
      {"BM: the notes of the board meeting"s, ""},
      {"%PDF-1.7\n"s, "pdf"},
      {"%!PS-Adobe-3.0\n%%Title: report.pdf\n%PDF-1.7\n"s, ""},
      {"SIMPLE  =                    T"s, ""},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>"s, "svg"},
      {"\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- a drawing -->\n"
       "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"x.dtd\" [<!ENTITY a \"b\">]>\n<svg>"s,
       "svg"},
      {"<?xml version=\"1.0\"?><html>"s, ""},
      {"<svgz>"s, ""},
      {"<!-- never closed <svg>"s, ""},
      {"root:x:0:0:root:/root:/bin/bash\n"s, ""},
      {""s, ""},
  };
  for (const auto& [bytes, format] : cases) {
    EXPECT_EQ(sniff(bytes).name(), format) << ::testing::PrintToString(bytes);
    int holding = 0;
    config::for_each_format([&](const auto& row) {
      if (row.signature.given && row.signature.test(bytes)) ++holding;
    });
    // Two rows claiming the same bytes could still pass the name check above, so the matches are
    // counted on their own.
    EXPECT_EQ(holding, format.empty() ? 0 : 1) << ::testing::PrintToString(bytes);
  }
  // Every row that is read is shown here by bytes of its own.
  config::for_each_format([&](const auto& row) {
    // Rows without inputs are skipped; a new row that has inputs fails here until the table gets
    // bytes for it.
    if (row.inputs.size() == 0) return;
    EXPECT_TRUE(std::ranges::any_of(cases, [&](const auto& c) { return c.second == row.name; }))
        << row.name << " has no bytes in this table";
  });
}

TEST(Sniff, ReadsAFilesLeadingBytes) {
  glimmerfold::testing::ScratchDir dir;
  // The root element of an SVG may stand past the first few bytes, never past kSniffBytes.
  const std::string svg = "<!--" + std::string(kSniffBytes - 20, ' ') + "--><svg/>";
  EXPECT_EQ(sniff_file(dir.write("a.svg", svg)), formats::svg);
  EXPECT_EQ(sniff_file(dir.write("late.svg", std::string(10, ' ') + svg)), config::InputFormat());
  // The content decides against the name, and a file far longer than its signature is still
  // recognised.
  EXPECT_EQ(sniff_file(dir.write("a.jpg", "%PDF-1.4\n" + std::string(100000, 'x'))),
            config::InputFormat::named("pdf"));
  const auto missing = sniff_file(dir / "missing.jpg");
  // A file that cannot be opened gives an error, unlike an unrecognised one, which gives an empty
  // format. The assertion ends the test before error() is read on a result that has a value.
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error() == std::errc::no_such_file_or_directory) << missing.error().message();
}

}  // namespace
}  // namespace glimmerfold::infra::processor
