#include "infra/processor/metadata.hpp"

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <system_error>

#include "infra/config/format_table.hpp"
#include "infra/processor/image_container.hpp"
#include "platform/os_error.hpp"

namespace glimmerfold::infra::processor {
namespace fs = std::filesystem;
using namespace std::literals;
namespace {

// Larger files are left alone: no image the job writes carries its metadata that far in.
constexpr std::uintmax_t kMaxPatchedFile = std::uintmax_t{512} << 20;

std::expected<std::string, std::string> read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected(platform::os_error_text(errno));
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::expected<void, std::string> write_all(const fs::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) return std::unexpected(platform::os_error_text(errno ? errno : EIO));
  return {};
}

// Sets the orientation entry of the first directory of the TIFF block at `at` to 1.
bool upright_tiff(std::string& b, std::size_t at, std::size_t end) {
  if (at + 8 > end) return false;
  const std::string_view t(b.data() + at, end - at);
  bool le;
  if (t.starts_with("II*\0"sv))
    le = true;
  else if (t.starts_with("MM\0*"sv))
    le = false;
  else
    return false;
  const std::size_t ifd = read_u32(t, 4, le);
  if (ifd + 2 > t.size()) return false;
  const std::size_t count = read_u16(t, ifd, le);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = ifd + 2 + i * 12;
    if (entry + 12 > t.size()) return false;
    if (read_u16(t, entry, le) != 0x0112 || read_u16(t, entry + 2, le) != 3) continue;
    const std::size_t value = at + entry + 8;
    if (read_u16(b, value, le) == 1) return false;
    b[value] = static_cast<char>(le ? 1 : 0);
    b[value + 1] = static_cast<char>(le ? 0 : 1);
    return true;
  }
  return false;
}

// XMP writes the orientation as an attribute or as an element with one digit.
bool upright_xmp(std::string& b, std::size_t from, std::size_t end) {
  bool changed = false;
  for (const auto lead :
       {"tiff:Orientation=\""sv, "tiff:Orientation='"sv, "<tiff:Orientation>"sv}) {
    for (auto at = b.find(lead, from); at != std::string::npos && at < end;
         at = b.find(lead, at + 1)) {
      const std::size_t digit = at + lead.size();
      if (digit < end && b[digit] >= '2' && b[digit] <= '8' &&
          (digit + 1 >= end || b[digit + 1] < '0' || b[digit + 1] > '9')) {
        b[digit] = '1';
        changed = true;
      }
    }
  }
  return changed;
}

std::uint32_t crc32(std::string_view bytes) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (const char ch : bytes) c = table[(c ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

bool upright_png(std::string& b) {
  bool changed = false;
  const ByteSource src(b);
  Blocks chunks(src, Layout::png);
  while (const auto c = chunks.next()) {
    if (c->next > b.size()) break;
    const auto type = c->type();
    const std::size_t data = c->data, len = c->size;
    bool patched = false;
    if (type == "eXIf") {
      const bool prefixed = std::string_view(b).substr(data, 6) == "Exif\0\0"sv;
      patched = upright_tiff(b, data + (prefixed ? 6 : 0), data + len);
    } else if (type == "iTXt" || type == "tEXt" || type == "zTXt") {
      patched = upright_xmp(b, data, data + len);
    }
    if (patched) {
      put_be32(b, data + len, crc32(std::string_view(b).substr(c->at + 4, len + 4)));
      changed = true;
    }
    if (type == "IEND") break;
  }
  return changed;
}

bool upright_webp(std::string& b) {
  bool changed = false;
  const ByteSource src(b);
  Blocks chunks(src, Layout::riff);
  while (const auto c = chunks.next()) {
    const std::size_t data = c->data;
    const std::size_t end = std::min<std::uint64_t>(b.size(), c->data + c->size);
    if (c->type() == "EXIF") {
      const bool prefixed = std::string_view(b).substr(data, 6) == "Exif\0\0"sv;
      changed |= upright_tiff(b, data + (prefixed ? 6 : 0), end);
    } else if (c->type() == "XMP ") {
      changed |= upright_xmp(b, data, end);
    }
  }
  return changed;
}

// JPEG, HEIF/AVIF and JPEG XL embed the EXIF block after an "Exif\0\0" mark.
bool upright_marked_exif(std::string& b) {
  bool changed = false;
  constexpr auto kMark = "Exif\0\0"sv;
  for (auto at = b.find(kMark); at != std::string::npos; at = b.find(kMark, at + 1))
    changed |= upright_tiff(b, at + kMark.size(), b.size());
  return changed;
}

}  // namespace

std::expected<void, std::string> strip_png_metadata(const fs::path& file) {
  auto read = read_all(file);
  if (!read) return std::unexpected(read.error());
  const std::string& b = *read;
  if (sniff(b) != Container::png) return {};
  std::string out = b.substr(0, 8);
  bool dropped = false;
  const ByteSource src(b);
  Blocks chunks(src, Layout::png);
  while (const auto c = chunks.next()) {
    if (c->at + 12 > b.size()) break;
    const auto type = c->type();
    if (type == "eXIf" || type == "tEXt" || type == "zTXt" || type == "iTXt" || type == "tIME")
      dropped = true;
    else
      out.append(b, c->at, std::min<std::uint64_t>(b.size(), c->next) - c->at);
    if (type == "IEND") break;
  }
  if (!dropped) return {};
  return write_all(file, out);
}

std::expected<void, std::string> strip_webp_metadata(const fs::path& file) {
  auto read = read_all(file);
  if (!read) return std::unexpected(read.error());
  const std::string& b = *read;
  if (b.size() < 30 || sniff(b) != Container::webp || b.substr(12, 4) != "VP8X")
    return {};  // the simple layout carries no metadata
  std::string out = b.substr(0, 12);
  bool dropped = false;
  const ByteSource src(b);
  Blocks chunks(src, Layout::riff);
  while (const auto c = chunks.next()) {
    if (c->type() == "EXIF" || c->type() == "XMP ")
      dropped = true;
    else
      out.append(b, c->at, std::min<std::uint64_t>(b.size(), c->next) - c->at);
  }
  if (!dropped) return {};
  out[20] = static_cast<char>(static_cast<unsigned char>(out[20]) & ~0x0Cu);  // EXIF, XMP flags
  put_le32(out, 4, static_cast<std::uint32_t>(out.size() - 8));
  return write_all(file, out);
}

std::expected<void, std::string> mark_upright(const fs::path& file) {
  std::error_code ec;
  if (const auto size = fs::file_size(file, ec); ec || size > kMaxPatchedFile) return {};
  auto read = read_all(file);
  if (!read) return std::unexpected(read.error());
  std::string& b = *read;
  bool changed = false;
  const auto container = sniff(b);
  if (container == Container::png) {
    changed = upright_png(b);
  } else if (container == Container::webp) {
    changed = upright_webp(b);
  } else {
    if (container == Container::tiff) changed = upright_tiff(b, 0, b.size());
    changed |= upright_marked_exif(b);
    changed |= upright_xmp(b, 0, b.size());
  }
  if (!changed) return {};
  return write_all(file, b);
}

std::expected<void, std::string> finish_output_metadata(const config::AppConfig& settings,
                                                        std::string_view format,
                                                        const fs::path& file, bool pixels_upright) {
  // The one such saver writes WebP: its RIFF chunks are what gets stripped.
  if (config::strips_metadata_after_saving(settings, format))
    if (auto r = strip_webp_metadata(file); !r) return r;
  if (pixels_upright) return mark_upright(file);
  return {};
}

}  // namespace glimmerfold::infra::processor
