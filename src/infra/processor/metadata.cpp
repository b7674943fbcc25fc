#include "infra/processor/metadata.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <ranges>
#include <system_error>

#include "infra/config/format_table.hpp"
#include "infra/processor/exif_orientation.hpp"
#include "infra/processor/exiftool.hpp"
#include "infra/target_size/target_size.hpp"
#include "infra/vips/builders.hpp"
#include "platform/fs.hpp"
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

KeptMetadata kept_metadata(std::string_view keep) {
  if (keep.empty() || keep == "all") return {};
  KeptMetadata kept{.exif = false, .icc = false, .xmp = false, .iptc = false};
  for (const auto word : std::views::split(keep, ':')) {
    const std::string_view w(word.begin(), word.end());
    kept.exif |= w == "exif";
    kept.icc |= w == "icc";
    kept.xmp |= w == "xmp";
    kept.iptc |= w == "iptc";
  }
  return kept;
}

std::vector<std::string> metadata_drop_edits(const MetadataDrop& drop, Container container) {
  std::vector<std::string> edits;
  // A TIFF's first directory holds the picture's own tags beside the camera's, and its second
  // one is the next page, never a thumbnail.
  const bool tiff = container == Container::tiff;
  if (drop.exif) {
    edits.insert(edits.end(), {"-EXIF:All=", "-GPS:All="});
    if (tiff) edits.emplace_back("-CommonIFD0=");
  } else if (drop.thumbnail && !tiff) {
    edits.emplace_back("-IFD1:All=");
  }
  if (drop.xmp) edits.emplace_back("-XMP:All=");
  if (drop.iptc) edits.emplace_back("-IPTC:All=");
  // The profile of a HEIF or AVIF file is left out at the save, never afterwards.
  if (drop.icc && container != Container::heif && container != Container::avif)
    edits.emplace_back("-ICC_Profile:All=");
  return edits;
}

namespace {

// The flags of a WebP file's extended header (profile 0x20, EXIF 0x08, XMP 0x04); 0 for the
// simple layouts, which carry none of them, and for other files.
unsigned webp_metadata_flags(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string head(21, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  if (in.gcount() < 21 || sniff(head) != Container::webp || head.substr(12, 4) != "VP8X") return 0;
  return static_cast<unsigned char>(head[20]) & 0x2Cu;
}

// How many EXIF chunks a PNG file holds: vips 8.14's saver writes its EXIF twice, and readers
// refuse a file with more than one.
int png_exif_chunks(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return 0;
  const ByteSource src(in);
  if (sniff(src.read(0, 12)) != Container::png) return 0;
  int count = 0;
  Blocks chunks(src, Layout::png);
  while (const auto c = chunks.next()) {
    if (c->type() == "IEND") break;
    count += c->type() == "eXIf";
  }
  return count;
}

}  // namespace

std::expected<void, std::string> drop_metadata(const fs::path& file, const MetadataDrop& drop,
                                               std::stop_token stop) {
  const auto container = sniff_file(file);
  if (!container) return std::unexpected(platform::os_error_text(container.error()));
  std::vector<std::string> edits;
  switch (*container) {
    case Container::webp: {
      const unsigned flags = webp_metadata_flags(file);
      const MetadataDrop present{.exif = drop.exif && (flags & 0x08),
                                 .icc = drop.icc && (flags & 0x20),
                                 .xmp = drop.xmp && (flags & 0x04),
                                 .thumbnail = drop.thumbnail && (flags & 0x08)};
      // Only a thumbnail taken out of a kept EXIF is an edit inside a chunk; whole chunks go
      // with the muxer (vips 8.14 writes an EXIF chunk into every WebP, so this runs for most).
      if (!present.thumbnail || present.exif) {
        std::vector<std::string_view> chunks;
        if (present.exif) chunks.emplace_back("exif");
        if (present.xmp) chunks.emplace_back("xmp");
        if (present.icc) chunks.emplace_back("icc");
        return webpmux_strip(file, chunks, std::move(stop));
      }
      edits = metadata_drop_edits(present, *container);
      break;
    }
    case Container::png:
      // exiftool writes the EXIF that stays as one chunk.
      if (!drop.exif && png_exif_chunks(file) > 1) {
        edits =
            metadata_drop_edits({.icc = drop.icc, .xmp = drop.xmp, .iptc = drop.iptc}, *container);
        edits.insert(edits.end(), {"-EXIF:All=", "-tagsFromFile", "@", "-EXIF:All"});
        if (drop.thumbnail) edits.emplace_back("--IFD1:All");
      } else {
        edits = metadata_drop_edits(drop, *container);
      }
      break;
    case Container::jpeg:
    case Container::tiff:
    case Container::heif:
    case Container::avif:
      edits = metadata_drop_edits(drop, *container);
      break;
    default:
      // The other savers write no EXIF, XMP or IPTC.
      break;
  }
  if (edits.empty()) return {};
  return exiftool_edit(file, edits, std::move(stop));
}

std::expected<void, std::string> strip_webp_metadata(const fs::path& file, std::stop_token stop) {
  return drop_metadata(file, {.exif = true, .xmp = true}, std::move(stop));
}

namespace {

// exiftool's copy of the groups `kept` names from `source` into a file saved without any.
// Sources of the formats that hold no EXIF or XMP give nothing. The picture's size in EXIF is
// the source's, so it stays out; so does the source's thumbnail when it no longer fits, and its
// orientation when the pixels stand upright (no orientation is upright).
std::vector<std::string> copy_back_edits(const fs::path& source, const KeptMetadata& kept,
                                         bool thumbnail, bool upright) {
  const auto container = sniff_file(source);
  if (!container) return {};
  switch (*container) {
    case Container::jpeg:
    case Container::png:
    case Container::webp:
    case Container::tiff:
    case Container::heif:
    case Container::avif:
      break;
    default:
      return {};
  }
  // A HEIF decoder turns the pixels itself: its EXIF orientation is no longer theirs.
  upright |= *container == Container::heif || *container == Container::avif;
  std::vector<std::string> edits = {"-tagsFromFile", source.string()};
  if (kept.exif) {
    edits.insert(edits.end(),
                 {"-EXIF:All", "--ExifIFD:ExifImageWidth", "--ExifIFD:ExifImageHeight"});
    if (!thumbnail) edits.emplace_back("--IFD1:All");
    if (upright) edits.emplace_back("--IFD0:Orientation");
  }
  if (kept.xmp) {
    edits.emplace_back("-XMP:All");
    if (upright) edits.emplace_back("--XMP-tiff:Orientation");
  }
  return edits.size() > 2 ? edits : std::vector<std::string>{};
}

}  // namespace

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
                                                        const fs::path& file,
                                                        const OutputFinish& finish) {
  // The one such saver writes WebP.
  if (config::strips_metadata_after_saving(settings, format))
    if (auto r = strip_webp_metadata(file, finish.stop); !r) return r;
  const std::string keep = target_size::target_save_options(settings, format);
  const KeptMetadata kept = kept_metadata(keep);
  // The source's thumbnail shows the whole picture at its old size, the way up its pixels stood.
  const bool turned = finish.upright && !finish.source.empty() &&
                      read_exif_orientation(finish.source).value_or(1) != 1;
  const bool thumbnail_fits = !finish.resized && !turned;
  if (vips::save_strips_metadata(format, finish.saver_help, keep)) {
    const auto edits = keep == "none" || finish.source.empty()
                           ? std::vector<std::string>{}
                           : copy_back_edits(finish.source, kept, thumbnail_fits, finish.upright);
    if (!edits.empty())
      if (auto r = exiftool_edit(file, edits, finish.stop); !r) return r;
  } else {
    MetadataDrop drop;
    if (!vips::saver_applies_keep(finish.saver_help, keep))
      drop = {.exif = !kept.exif, .icc = !kept.icc, .xmp = !kept.xmp, .iptc = !kept.iptc};
    drop.thumbnail = kept.exif && !thumbnail_fits;
    if (auto r = drop_metadata(file, drop, finish.stop); !r) return r;
  }
  if (finish.upright) return mark_upright(file);
  return {};
}

}  // namespace glimmerfold::infra::processor
