#include "infra/processor/metadata.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <ranges>
#include <system_error>

#include "infra/config/format_table.hpp"
#include "infra/processor/exiftool.hpp"
#include "infra/target_size/target_size.hpp"
#include "infra/vips/builders.hpp"
#include "infra/work/temp_dir.hpp"
#include "infra/work/uuid.hpp"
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

namespace {

// Rewrites a WebP file of the extended layout chunk by chunk: `edit` gives a chunk's new data,
// or none to drop it; the header's flags of the profile, EXIF and XMP follow what stays. Other
// files, and the simple layouts (which carry no metadata), are left as they are.
template <class Edit>
std::expected<void, std::string> rewrite_webp_chunks(const fs::path& file, Edit edit) {
  auto read = read_all(file);
  if (!read) return std::unexpected(read.error());
  const std::string& b = *read;
  if (b.size() < 30 || sniff(b) != Container::webp || b.substr(12, 4) != "VP8X") return {};
  std::string out = b.substr(0, 12);
  bool changed = false;
  unsigned char flags = static_cast<unsigned char>(b[20]) & ~0x2Cu;  // profile, EXIF, XMP
  const ByteSource src(b);
  Blocks chunks(src, Layout::riff);
  while (const auto c = chunks.next()) {
    const auto type = c->type();
    const std::size_t end = std::min<std::uint64_t>(b.size(), c->next);
    const std::size_t data_end = std::min<std::uint64_t>(end, c->data + c->size);
    std::optional<std::string> data = std::string(b, c->data, data_end - c->data);
    if (type == "EXIF" || type == "XMP " || type == "ICCP") {
      auto edited = edit(type, *data);
      if (!edited) return std::unexpected(edited.error());
      changed |= *edited != data;
      data = std::move(*edited);
    }
    if (!data) continue;
    if (type == "EXIF") flags |= 0x08;
    if (type == "XMP ") flags |= 0x04;
    if (type == "ICCP") flags |= 0x20;
    out.append(type);
    out.append(4, '\0');
    put_le32(out, out.size() - 4, static_cast<std::uint32_t>(data->size()));
    out.append(*data);
    if (data->size() % 2) out.push_back('\0');
  }
  if (!changed) return {};
  out[20] = static_cast<char>(flags);
  put_le32(out, 4, static_cast<std::uint32_t>(out.size() - 8));
  return write_all(file, out);
}

using ChunkEdit = std::expected<std::optional<std::string>, std::string>;

// The EXIF block of a WebP chunk without its thumbnail, by exiftool on a file of its own.
ChunkEdit exif_without_thumbnail(const std::string& chunk, std::stop_token stop) {
  constexpr auto kMark = "Exif\0\0"sv;
  const bool marked = std::string_view(chunk).starts_with(kMark);
  const auto dir = work::ensure_app_temp_dir();
  if (!dir) return std::unexpected(dir.error());
  const std::string stem = fmt::format("glimmerfold.meta.{}", work::new_uuid_v4());
  const fs::path in = *dir / (stem + ".in.exif"), out = *dir / (stem + ".exif");
  auto written = write_all(in, std::string_view(chunk).substr(marked ? kMark.size() : 0));
  if (written) written = exiftool_rewrite(in, out, {"-IFD1:All="}, std::move(stop));
  std::expected<std::string, std::string> block =
      written ? read_all(out) : std::unexpected(written.error());
  platform::remove_quietly(in);
  platform::remove_quietly(out);
  if (!block) return std::unexpected(block.error());
  return marked ? std::string(kMark) + *block : *block;
}

}  // namespace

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

namespace {

// An ISO media box: its first byte, its data and its end.
struct MediaBox {
  std::size_t at = 0, data = 0, end = 0;
  std::string_view type;
};

// The boxes in [at, end) of `b`, in order; a box whose size does not fit ends the walk.
std::vector<MediaBox> media_boxes(std::string_view b, std::size_t at, std::size_t end) {
  std::vector<MediaBox> boxes;
  while (at + 8 <= end) {
    std::uint64_t size = be32(b, at);
    std::size_t data = at + 8;
    if (size == 1 && at + 16 <= end) {
      size = std::uint64_t{be32(b, at + 8)} << 32 | be32(b, at + 12);
      data = at + 16;
    } else if (size == 0) {
      size = end - at;
    }
    if (size < data - at || size > end - at) break;
    boxes.push_back({at, data, at + static_cast<std::size_t>(size), b.substr(at + 4, 4)});
    at += static_cast<std::size_t>(size);
  }
  return boxes;
}

// Turns every ICC profile property of a HEIF or AVIF file (a "colr" box of the kind "prof" or
// "rICC") into a "free" box of zeros. Nothing moves, so every offset of the file still holds;
// exiftool's own removal moves the image data and leaves files that no longer decode.
bool blank_heif_profiles(std::string& b) {
  bool changed = false;
  const auto inside = [&](const MediaBox& box, std::string_view type, std::size_t skip) {
    std::vector<MediaBox> found;
    for (const auto& child : media_boxes(b, box.data + skip, box.end))
      if (child.type == type) found.push_back(child);
    return found;
  };
  const MediaBox file{0, 0, b.size(), {}};
  for (const auto& meta : inside(file, "meta", 0))
    for (const auto& iprp : inside(meta, "iprp", 4))  // meta is a full box: version and flags
      for (const auto& ipco : inside(iprp, "ipco", 0))
        for (const auto& colr : inside(ipco, "colr", 0)) {
          const auto kind = std::string_view(b).substr(colr.data, 4);
          if (colr.data + 4 > colr.end || (kind != "prof" && kind != "rICC")) continue;
          b.replace(colr.at + 4, 4, "free");
          std::fill(b.begin() + static_cast<std::ptrdiff_t>(colr.data),
                    b.begin() + static_cast<std::ptrdiff_t>(colr.end), '\0');
          changed = true;
        }
  return changed;
}

// Takes the profile out of a HEIF or AVIF file, then the rest of `drop` by exiftool.
std::expected<void, std::string> drop_heif_metadata(const fs::path& file, MetadataDrop drop,
                                                    Container container, std::stop_token stop) {
  if (drop.icc) {
    auto read = read_all(file);
    if (!read) return std::unexpected(read.error());
    if (blank_heif_profiles(*read))
      if (auto r = write_all(file, *read); !r) return r;
    drop.icc = false;
  }
  if (!drop.any()) return {};
  return exiftool_edit(file, metadata_drop_edits(drop, container), std::move(stop));
}

}  // namespace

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
  if (drop.icc) edits.emplace_back("-ICC_Profile:All=");
  return edits;
}

std::expected<void, std::string> drop_metadata(const fs::path& file, const MetadataDrop& drop,
                                               std::stop_token stop) {
  if (!drop.any()) return {};
  const auto container = sniff_file(file);
  if (!container) return std::unexpected(platform::os_error_text(container.error()));
  switch (*container) {
    case Container::webp:
      // exiftool writes no WebP: its chunks are edited here.
      return rewrite_webp_chunks(file, [&](std::string_view type, const std::string& data) {
        const bool dropped = type == "EXIF" ? drop.exif : type == "XMP " ? drop.xmp : drop.icc;
        if (dropped) return ChunkEdit(std::nullopt);
        if (type == "EXIF" && drop.thumbnail) return exif_without_thumbnail(data, stop);
        return ChunkEdit(data);
      });
    case Container::heif:
    case Container::avif:
      return drop_heif_metadata(file, drop, *container, std::move(stop));
    case Container::jpeg:
    case Container::png:
    case Container::tiff:
      return exiftool_edit(file, metadata_drop_edits(drop, *container), std::move(stop));
    default:
      // The other savers write no EXIF, XMP or IPTC.
      return {};
  }
}

std::expected<void, std::string> strip_webp_metadata(const fs::path& file) {
  return rewrite_webp_chunks(file, [](std::string_view type, const std::string& data) {
    return type == "ICCP" ? ChunkEdit(data) : ChunkEdit(std::nullopt);
  });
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
                                                        const fs::path& file,
                                                        const OutputFinish& finish) {
  // The one such saver writes WebP: its RIFF chunks are what gets stripped.
  if (config::strips_metadata_after_saving(settings, format))
    if (auto r = strip_webp_metadata(file); !r) return r;
  const std::string keep = target_size::target_save_options(settings, format);
  const KeptMetadata kept = kept_metadata(keep);
  MetadataDrop drop;
  if (!vips::saver_applies_keep(finish.saver_help, keep))
    drop = {.exif = !kept.exif, .icc = !kept.icc, .xmp = !kept.xmp, .iptc = !kept.iptc};
  // The source's thumbnail shows the whole picture at its old size.
  drop.thumbnail = kept.exif && finish.resized;
  if (auto r = drop_metadata(file, drop, finish.stop); !r) return r;
  if (finish.upright) return mark_upright(file);
  return {};
}

}  // namespace glimmerfold::infra::processor
