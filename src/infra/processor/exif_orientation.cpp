#include "infra/processor/exif_orientation.hpp"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

namespace glimmerfold::infra::processor {
namespace fs = std::filesystem;
using namespace std::literals;
namespace {

// Every container embeds the same TIFF-structured block; these read its integers.
std::uint32_t read_u16(std::string_view b, std::size_t at, bool le) {
  const auto x = static_cast<unsigned char>(b[at]), y = static_cast<unsigned char>(b[at + 1]);
  return le ? (x | (y << 8)) : ((x << 8) | y);
}
std::uint32_t read_u32(std::string_view b, std::size_t at, bool le) {
  const std::uint32_t hi = read_u16(b, at, le), lo = read_u16(b, at + 2, le);
  return le ? (hi | (lo << 16)) : ((hi << 16) | lo);
}
std::uint32_t read_u32be(std::string_view b, std::size_t at) {
  return read_u32(b, at, false);
}

// The orientation of a TIFF header block: 1 when it has no valid tag; none when it is cut off.
std::optional<int> tiff_orientation(std::string_view tiff) {
  if (tiff.starts_with("Exif")) tiff.remove_prefix(std::min<std::size_t>(6, tiff.size()));
  if (tiff.size() < 8) return std::nullopt;
  bool le;
  if (tiff.starts_with("II"))
    le = true;
  else if (tiff.starts_with("MM"))
    le = false;
  else
    return 1;
  if (read_u16(tiff, 2, le) != 42) return 1;
  const std::size_t ifd = read_u32(tiff, 4, le);
  if (ifd + 2 > tiff.size()) return std::nullopt;
  const std::size_t count = read_u16(tiff, ifd, le);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = ifd + 2 + i * 12;
    if (entry + 12 > tiff.size()) return std::nullopt;
    if (read_u16(tiff, entry, le) != 0x0112) continue;
    const auto value = static_cast<int>(read_u16(tiff, entry + 8, le));
    return value >= 1 && value <= 8 ? value : 1;
  }
  return 1;
}

std::optional<int> jpeg_orientation(std::string_view b) {
  std::size_t at = 2;
  while (at + 4 <= b.size()) {
    if (static_cast<unsigned char>(b[at]) != 0xFF) return 1;
    const auto marker = static_cast<unsigned char>(b[at + 1]);
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return 1;  // image data: no EXIF before it
    const std::size_t len = read_u16(b, at + 2, false);
    if (len < 2) return 1;
    if (marker == 0xE1 && at + 4 + 6 <= b.size() &&
        b.substr(at + 4, 6) == std::string_view("Exif\0\0", 6)) {
      if (at + 2 + len > b.size()) return std::nullopt;
      return tiff_orientation(b.substr(at + 10, len - 8));
    }
    at += 2 + len;
  }
  return std::nullopt;
}

std::optional<int> png_orientation(std::string_view b) {
  std::size_t at = 8;
  while (at + 8 <= b.size()) {
    const std::size_t len = read_u32be(b, at);
    const auto type = b.substr(at + 4, 4);
    if (type == "eXIf") {
      if (at + 8 + len > b.size()) return std::nullopt;
      return tiff_orientation(b.substr(at + 8, len));
    }
    if (type == "IDAT" || type == "IEND") return 1;
    at += 12 + len;
  }
  return std::nullopt;
}

std::optional<int> webp_orientation(std::string_view b) {
  // Only the extended layout (VP8X) can carry EXIF, and says so in its flags.
  if (b.size() < 21 || b.substr(12, 4) != "VP8X") return 1;
  if ((static_cast<unsigned char>(b[20]) & 0x08) == 0) return 1;
  std::size_t at = 12;
  while (at + 8 <= b.size()) {
    const std::size_t len = read_u32(b, at + 4, true);
    if (b.substr(at, 4) == "EXIF") {
      if (at + 8 + len > b.size()) return std::nullopt;
      return tiff_orientation(b.substr(at + 8, len));
    }
    at += 8 + len + (len & 1);
  }
  return std::nullopt;
}

}  // namespace

std::optional<int> read_exif_orientation(const fs::path& file) {
  // Headers sit at the start; a block past this much is "cannot tell", never a guess.
  constexpr std::size_t kHeadBytes = 1 << 20;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string head(kHeadBytes, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  const std::string_view b = head;
  if (b.starts_with("\xFF\xD8")) return jpeg_orientation(b);
  if (b.starts_with("II*\0"sv) || b.starts_with("MM\0*"sv)) return tiff_orientation(b);
  if (b.starts_with("\x89PNG\r\n\x1a\n")) return png_orientation(b);
  if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP")
    return webp_orientation(b);
  return std::nullopt;
}

}  // namespace glimmerfold::infra::processor
