/*
 * Recognises a picture file's container from its leading bytes and picks the way to count. TIFF
 * and PNG are counted here by walking the file's own structure through one ByteSource, while other
 * containers that can hold several pictures cost a vipsheader query. The count is at least 1 on
 * every path, so damaged or unreadable input looks like a single picture and the caller gets no
 * error.
 */
#include "infra/processor/pages.hpp"

#include <algorithm>
#include <fstream>
#include <set>
#include <string>

#include "infra/config/format_table.hpp"
#include "infra/processor/image_container.hpp"
#include "infra/vips/probes.hpp"

namespace glimmerfold::infra::processor {
namespace fs = std::filesystem;
namespace {

// More directories than any real file has: a chain this long is read no further.
constexpr std::size_t kMaxDirectories = 1 << 16;
constexpr std::uint32_t kNewSubfileType = 254, kSubfileType = 255;
constexpr std::uint32_t kReducedImage = 1, kOldReducedImage = 2;
constexpr std::uint32_t kShort = 3;

// The directories of the main chain that are not reduced-resolution images.
std::uint32_t tiff_pages(const ByteSource& src) {
  const std::string head = src.read(0, 8);
  if (head.size() < 8) return 1;
  const bool le = head[0] == 'I';
  std::uint64_t ifd = read_u32(head, 4, le);
  std::uint32_t pages = 0;
  std::set<std::uint64_t> seen;  // a chain that loops back is counted once
  while (ifd != 0 && seen.size() < kMaxDirectories && seen.insert(ifd).second) {
    const std::string count = src.read(ifd, 2);
    if (count.size() < 2) break;
    const std::size_t entries = read_u16(count, 0, le);
    // Each entry takes 12 bytes and the next directory's offset follows in 4: 10 entries make 124
    // bytes, with that offset at 120. A directory cut short ends the walk uncounted.
    const std::string dir = src.read(ifd + 2, entries * 12 + 4);
    if (dir.size() < entries * 12 + 4) break;
    bool reduced = false;
    for (std::size_t i = 0; i < entries; ++i) {
      const std::size_t at = i * 12;
      const std::uint32_t tag = read_u16(dir, at, le);
      // A SHORT sits in the first two bytes of its four-byte field. Big-endian 1 is stored as 00
      // 01 00 00, which read as 32 bits would give 65536 and lose the reduced-image bit.
      const std::uint32_t value = read_u16(dir, at + 2, le) == kShort ? read_u16(dir, at + 8, le)
                                                                      : read_u32(dir, at + 8, le);
      // The new tag holds a bit mask, the old one a plain number: an old-style 3 is not a reduced
      // image, though 3 & 2 is not zero.
      if (tag == kNewSubfileType) reduced = reduced || (value & kReducedImage);
      if (tag == kSubfileType) reduced = reduced || value == kOldReducedImage;
    }
    if (!reduced) ++pages;
    ifd = read_u32(dir, entries * 12, le);
  }
  return std::max<std::uint32_t>(pages, 1);
}

// The frame count of the animation control chunk, which comes before the image data.
std::uint32_t png_frames(const ByteSource& src) {
  Blocks chunks(src, Layout::png, 1 << 20);
  while (const auto c = chunks.next()) {
    const auto kind = c->type();
    if (kind == "IDAT" || kind == "IEND") break;
    if (kind == "acTL" && c->size >= 8)
      return std::max<std::uint32_t>(be32(src.read(c->data, 4), 0), 1);
  }
  return 1;
}

}  // namespace

PageCount count_pages(const fs::path& vips, const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  const ByteSource src(in);
  const config::InputFormat format = sniff(src.read(0, kSniffBytes));
  const bool reads_all = format.paged_loader();
  // No answer and a reported 0 both become 1.
  const auto asked = [&](bool frames) {
    return PageCount{.count = std::max<std::uint32_t>(
                         vips::vips_header_field(vips, file, "n-pages").value_or(1), 1),
                     .frames = frames,
                     .loader_reads_all = reads_all};
  };
  switch (format.pages()) {
    case config::SourcePages::directories:
      return {.count = tiff_pages(src), .loader_reads_all = reads_all};
    case config::SourcePages::png_frames:
      return {.count = png_frames(src), .frames = true, .loader_reads_all = reads_all};
    case config::SourcePages::pages:
      return asked(false);
    case config::SourcePages::frames:
      return asked(true);
    case config::SourcePages::one:
    case config::SourcePages::document:
      break;
  }
  // Nothing to count: loader_reads_all stays false here, whatever reads_all says.
  return {};
}

std::string_view pages_word(const PageCount& pages) {
  return pages.frames ? "frames" : "pages";
}

}  // namespace glimmerfold::infra::processor
