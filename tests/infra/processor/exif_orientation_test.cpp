// The EXIF orientation read from a file's own bytes, in each container that carries it.

#include "infra/processor/exif_orientation.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/scratch_dir.hpp"

namespace glimmerfold::infra::processor {
namespace {

using namespace std::literals;

// A little-endian TIFF block whose first directory holds the given tags (tag, SHORT value).
std::string tiff_block(std::vector<std::pair<std::uint16_t, std::uint16_t>> tags, bool le = true) {
  // Braces build the string from a list of characters, so zero bytes are kept. The tag 0x0112
  // becomes 12 01 in little-endian order and 01 12 in big-endian.
  auto u16 = [le](std::uint16_t v) {
    return le ? std::string{char(v & 0xFF), char(v >> 8)}
              : std::string{char(v >> 8), char(v & 0xFF)};
  };
  auto u32 = [&](std::uint32_t v) {
    return le ? u16(v & 0xFFFF) + u16(v >> 16) : u16(v >> 16) + u16(v & 0xFFFF);
  };
  std::string t = (le ? "II"s : "MM"s) + u16(42) + u32(8) + u16(std::uint16_t(tags.size()));
  // An entry takes twelve bytes: tag, type 3 for SHORT, count 1 and a four-byte value field. A
  // SHORT fills the first half of that field in both byte orders, so the zero padding comes after
  // it.
  for (const auto& [tag, value] : tags) t += u16(tag) + u16(3) + u32(1) + u16(value) + u16(0);
  return t + u32(0);
}

std::string be32(std::uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
std::string le32(std::uint32_t v) {
  return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

std::string jpeg_with(const std::string& tiff) {
  const std::string body = "Exif\0\0"s + tiff;
  // The segment length counts its own two bytes but not the marker: a 38-byte block of two tags
  // plus the six-byte prefix gives 46.
  const auto len = body.size() + 2;
  return "\xFF\xD8\xFF\xE1"s + char(len >> 8) + char(len & 0xFF) + body + "\xFF\xDA\0\x02"s;
}

struct OrientationCase {
  std::string label;
  std::string bytes;
  // 1 also covers a file without a usable tag, such as one holding 9; nullopt means the
  // orientation could not be told.
  std::optional<int> expected;
};

TEST(ReadExifOrientation, ReadsTheTagFromEachContainer) {
  const std::string png_sig = "\x89PNG\r\n\x1a\n"s;
  const std::string exif6 = tiff_block({{0x0100, 60}, {0x0112, 6}});
  const std::string webp_chunks = "VP8X"s + le32(10) + "\x08"s + std::string(9, '\0') + "EXIF"s +
                                  le32(std::uint32_t(exif6.size())) + exif6;
  // Cut at 20 bytes, the JPEG keeps 12 bytes before the TIFF block and 8 of the block, which is
  // its header without the directory, hence nullopt. "CRC!" is no real checksum, so the PNG rows
  // also need a reader that does not verify it.
  const std::vector<OrientationCase> cases = {
      {"jpeg tag 6", jpeg_with(exif6), 6},
      {"jpeg big-endian tag 8", jpeg_with(tiff_block({{0x0112, 8}}, false)), 8},
      {"jpeg without exif", "\xFF\xD8\xFF\xDA\0\x02"s, 1},
      {"jpeg tag out of range", jpeg_with(tiff_block({{0x0112, 9}})), 1},
      {"jpeg cut inside the block", jpeg_with(exif6).substr(0, 20), std::nullopt},
      {"tiff file", tiff_block({{0x0112, 3}}), 3},
      {"tiff without tag", tiff_block({{0x0100, 5}}), 1},
      {"png exif chunk", png_sig + be32(std::uint32_t(exif6.size())) + "eXIf" + exif6 + "CRC!", 6},
      {"png image data first", png_sig + be32(0) + "IDAT" + "CRC!", 1},
      {"webp exif chunk", "RIFF"s + le32(0) + "WEBP" + webp_chunks, 6},
      {"simple webp", "RIFF"s + le32(0) + "WEBPVP8 " + le32(0), 1},
      {"heif cannot be told",
       "\0\0\0\x18"
       "ftypheic"s +
           std::string(16, '\0'),
       std::nullopt},
  };
  testing::ScratchDir dir;
  for (const auto& c : cases) {
    EXPECT_EQ(read_exif_orientation(dir.write("f", c.bytes)), c.expected) << c.label;
  }
  EXPECT_EQ(read_exif_orientation(dir / "missing"), std::nullopt);
}

}  // namespace
}  // namespace glimmerfold::infra::processor
