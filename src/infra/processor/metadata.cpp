#include "infra/processor/metadata.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "infra/processor/exif_orientation.hpp"
#include "infra/target_size/target_size.hpp"
#include "infra/vips/resolve.hpp"
#include "infra/work/notify.hpp"
#include "infra/work/temp_dir.hpp"
#include "infra/work/uuid.hpp"
#include "platform/error_codes.hpp"
#include "platform/fs.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"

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

std::uint32_t u16(std::string_view b, std::size_t at, bool le) {
  const auto x = static_cast<unsigned char>(b[at]), y = static_cast<unsigned char>(b[at + 1]);
  return le ? (x | (y << 8)) : ((x << 8) | y);
}
std::uint32_t u32(std::string_view b, std::size_t at, bool le) {
  const std::uint32_t first = u16(b, at, le), second = u16(b, at + 2, le);
  return le ? (first | (second << 16)) : ((first << 16) | second);
}
void put_u32le(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void put_u32be(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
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
  const std::size_t ifd = u32(t, 4, le);
  if (ifd + 2 > t.size()) return false;
  const std::size_t count = u16(t, ifd, le);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = ifd + 2 + i * 12;
    if (entry + 12 > t.size()) return false;
    if (u16(t, entry, le) != 0x0112 || u16(t, entry + 2, le) != 3) continue;
    const std::size_t value = at + entry + 8;
    if (u16(b, value, le) == 1) return false;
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
  std::size_t at = 8;
  while (at + 12 <= b.size()) {
    const std::size_t len = u32(b, at, false);
    if (at + 12 + len > b.size()) break;
    const std::string_view type(b.data() + at + 4, 4);
    const std::size_t data = at + 8;
    bool patched = false;
    if (type == "eXIf") {
      const bool prefixed = std::string_view(b).substr(data, 6) == "Exif\0\0"sv;
      patched = upright_tiff(b, data + (prefixed ? 6 : 0), data + len);
    } else if (type == "iTXt" || type == "tEXt" || type == "zTXt") {
      patched = upright_xmp(b, data, data + len);
    }
    if (patched) {
      put_u32be(b, data + len, crc32(std::string_view(b).substr(at + 4, len + 4)));
      changed = true;
    }
    if (type == "IEND") break;
    at += 12 + len;
  }
  return changed;
}

bool upright_webp(std::string& b) {
  bool changed = false;
  std::size_t at = 12;
  while (at + 8 <= b.size()) {
    const std::size_t len = u32(b, at + 4, true);
    const std::size_t data = at + 8, end = std::min(b.size(), data + len);
    const std::string_view type(b.data() + at, 4);
    if (type == "EXIF") {
      const bool prefixed = std::string_view(b).substr(data, 6) == "Exif\0\0"sv;
      changed |= upright_tiff(b, data + (prefixed ? 6 : 0), end);
    } else if (type == "XMP ") {
      changed |= upright_xmp(b, data, end);
    }
    at = data + len + (len & 1);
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

// jpegtran's lossless transform that undoes an EXIF orientation.
std::vector<std::string> upright_transform(int orientation) {
  switch (orientation) {
    case 2:
      return {"-flip", "horizontal"};
    case 3:
      return {"-rotate", "180"};
    case 4:
      return {"-flip", "vertical"};
    case 5:
      return {"-transpose"};
    case 6:
      return {"-rotate", "90"};
    case 7:
      return {"-transverse"};
    case 8:
      return {"-rotate", "270"};
    default:
      return {};
  }
}

// Rewrites the JPEG's coefficients with only its profile markers; a turn it cannot make
// without trimming edge blocks ("-perfect") fails.
bool jpegtran_plain(const fs::path& from, const fs::path& to, const PixelFacts& facts) {
  const auto tool = vips::find_in_path("jpegtran");
  if (!tool) return false;
  std::vector<std::string> args = {"-copy", "icc", "-optimize"};
  if (facts.progressive) args.emplace_back("-progressive");
  if (auto turn = upright_transform(read_exif_orientation(from).value_or(1)); !turn.empty()) {
    args.insert(args.end(), turn.begin(), turn.end());
    args.emplace_back("-perfect");
  }
  args.insert(args.end(), {"-outfile", to.string(), from.string()});
  const auto r = platform::run_process({.program = *tool, .args = std::move(args)});
  return r && r->succeeded();
}

// PNG and WebP keep their orientation only in the metadata that would be dropped.
bool chunks_plain(const fs::path& from, const fs::path& to, bool png) {
  if (read_exif_orientation(from).value_or(1) != 1) return false;
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  return !ec && (png ? strip_png_metadata(to) : strip_webp_metadata(to)).has_value();
}

}  // namespace

std::expected<void, std::string> strip_png_metadata(const fs::path& file) {
  auto read = read_all(file);
  if (!read) return std::unexpected(read.error());
  const std::string& b = *read;
  if (!b.starts_with("\x89PNG\r\n\x1a\n")) return {};
  std::string out = b.substr(0, 8);
  bool dropped = false;
  std::size_t at = 8;
  while (at + 12 <= b.size()) {
    const std::size_t whole = std::min(b.size() - at, 12 + std::size_t{u32(b, at, false)});
    const std::string_view type(b.data() + at + 4, 4);
    if (type == "eXIf" || type == "tEXt" || type == "zTXt" || type == "iTXt" || type == "tIME")
      dropped = true;
    else
      out.append(b, at, whole);
    at += whole;
    if (type == "IEND") break;
  }
  if (!dropped) return {};
  return write_all(file, out);
}

std::expected<fs::path, std::string> source_bytes_for_copy(const FileJobInput& in,
                                                           std::string_view format,
                                                           const PixelFacts& facts) {
  const fs::path& backup = in.item.backup_path;
  if (!facts.metadata || target_size::target_save_options(in.settings, format) != "none")
    return backup;
  const auto dir = work::ensure_app_temp_dir();
  if (!dir) return std::unexpected(dir.error());
  const fs::path plain = *dir / fmt::format("glimmerfold.plain.{}{}", work::new_uuid_v4(),
                                            backup.extension().native());
  std::string magic(12, '\0');
  {
    std::ifstream head(backup, std::ios::binary);
    head.read(magic.data(), static_cast<std::streamsize>(magic.size()));
  }
  bool done = false;
  if (magic.starts_with("\xFF\xD8"))
    done = jpegtran_plain(backup, plain, facts);
  else if (magic.starts_with("\x89PNG"))
    done = chunks_plain(backup, plain, true);
  else if (magic.starts_with("RIFF") && magic.substr(8, 4) == "WEBP")
    done = chunks_plain(backup, plain, false);
  if (done) return plain;
  platform::remove_quietly(plain);
  work::emit_notify(in.events, "info", platform::kMetadataKept,
                    fmt::format("{}: metadata kept, it cannot be removed without encoding the "
                                "picture again",
                                in.item.name));
  return backup;
}

std::expected<void, std::string> strip_webp_metadata(const fs::path& file) {
  auto read = read_all(file);
  if (!read) return std::unexpected(read.error());
  const std::string& b = *read;
  if (b.size() < 30 || !b.starts_with("RIFF") || b.substr(8, 4) != "WEBP" ||
      b.substr(12, 4) != "VP8X")
    return {};  // the simple layout carries no metadata
  std::string out = b.substr(0, 12);
  bool dropped = false;
  std::size_t at = 12;
  while (at + 8 <= b.size()) {
    const std::size_t len = u32(b, at + 4, true);
    const std::size_t whole = std::min(b.size() - at, 8 + len + (len & 1));
    const std::string_view type(b.data() + at, 4);
    if (type == "EXIF" || type == "XMP ")
      dropped = true;
    else
      out.append(b, at, whole);
    at += whole;
  }
  if (!dropped) return {};
  out[20] = static_cast<char>(static_cast<unsigned char>(out[20]) & ~0x0Cu);  // EXIF, XMP flags
  put_u32le(out, 4, static_cast<std::uint32_t>(out.size() - 8));
  return write_all(file, out);
}

std::expected<void, std::string> mark_upright(const fs::path& file) {
  std::error_code ec;
  if (const auto size = fs::file_size(file, ec); ec || size > kMaxPatchedFile) return {};
  auto read = read_all(file);
  if (!read) return std::unexpected(read.error());
  std::string& b = *read;
  bool changed = false;
  if (b.starts_with("\x89PNG\r\n\x1a\n")) {
    changed = upright_png(b);
  } else if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") {
    changed = upright_webp(b);
  } else {
    if (b.starts_with("II*\0"sv) || b.starts_with("MM\0*"sv))
      changed = upright_tiff(b, 0, b.size());
    changed |= upright_marked_exif(b);
    changed |= upright_xmp(b, 0, b.size());
  }
  if (!changed) return {};
  return write_all(file, b);
}

std::expected<void, std::string> finish_output_metadata(const config::AppConfig& settings,
                                                        std::string_view format,
                                                        const fs::path& file, bool pixels_upright) {
  if (format == "webp" && config::effective_webp_option(settings).keep == "none")
    if (auto r = strip_webp_metadata(file); !r) return r;
  if (pixels_upright) return mark_upright(file);
  return {};
}

}  // namespace glimmerfold::infra::processor
