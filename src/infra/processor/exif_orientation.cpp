#include "infra/processor/exif_orientation.hpp"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include "infra/processor/image_container.hpp"

namespace glimmerfold::infra::processor {
namespace fs = std::filesystem;
using namespace std::literals;
namespace {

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

// The APP1 segment marked "Exif" before the image data.
std::optional<int> jpeg_orientation(std::string_view b) {
  const ByteSource src(b);
  Blocks segments(src, Layout::jpeg);
  while (const auto s = segments.next()) {
    if (s->marker == 0xE1 && s->data + 6 <= b.size() &&
        b.substr(s->data, 6) == std::string_view("Exif\0\0", 6)) {
      if (s->next > b.size()) return std::nullopt;
      return tiff_orientation(b.substr(s->data + 6, s->size - 6));
    }
  }
  // Image data or a broken marker: no EXIF before it; a cut-off head cannot tell.
  return segments.end() == WalkEnd::out_of_data ? std::nullopt : std::optional<int>(1);
}

std::optional<int> png_orientation(std::string_view b) {
  const ByteSource src(b);
  Blocks chunks(src, Layout::png);
  while (const auto c = chunks.next()) {
    if (c->type() == "eXIf") {
      if (!c->within(b.size())) return std::nullopt;
      return tiff_orientation(b.substr(c->data, c->size));
    }
    if (c->type() == "IDAT" || c->type() == "IEND") return 1;
  }
  return std::nullopt;
}

std::optional<int> webp_orientation(std::string_view b) {
  // Only the extended layout (VP8X) can carry EXIF, and says so in its flags.
  if (b.size() < 21 || b.substr(12, 4) != "VP8X") return 1;
  if ((static_cast<unsigned char>(b[20]) & 0x08) == 0) return 1;
  const ByteSource src(b);
  Blocks chunks(src, Layout::riff);
  while (const auto c = chunks.next()) {
    if (c->type() == "EXIF") {
      if (!c->within(b.size())) return std::nullopt;
      return tiff_orientation(b.substr(c->data, c->size));
    }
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
  const config::InputFormat format = sniff(b);
  if (format == formats::jpeg) return jpeg_orientation(b);
  if (format == formats::tiff) return tiff_orientation(b);
  if (format == formats::png) return png_orientation(b);
  if (format == formats::webp) return webp_orientation(b);
  return std::nullopt;
}

}  // namespace glimmerfold::infra::processor
