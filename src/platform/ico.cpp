/*
 * Reads the directory of an ICO held in memory and builds a new ICO around one of its images,
 * decoding no pixels. The entries' payloads are views into the caller's bytes, so those bytes must
 * outlive them. Sizes come from payload_size wherever it can read the image's own header, and
 * repacking asks it again before it writes anything.
 */
#include "platform/ico.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <tuple>
#include <utility>

namespace glimmerfold::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kHeaderSize = 6;
constexpr std::size_t kEntrySize = 16;
constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// No bounds check here or in the two readers below: callers test the length first. The bytes 0x00
// 0x01 give 256.
std::uint32_t le16(std::span<const std::uint8_t> b, std::size_t at) {
  return b[at] | (b[at + 1] << 8);
}
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return le16(b, at) | (le16(b, at + 2) << 16);
}
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}

// Four bytes decide, so a payload with a damaged rest of the signature still counts as a PNG and
// payload_size refuses it instead of reading it as a bitmap.
bool is_png(std::span<const std::uint8_t> payload) {
  return payload.size() >= 4 &&
         std::equal(kPngSignature.begin(), kPngSignature.begin() + 4, payload.begin());
}

// Width and height that the payload's own header states: a PNG's IHDR, or a device-independent
// bitmap's info header (whose height counts the image and its mask).
std::optional<std::pair<std::uint32_t, std::uint32_t>> payload_size(
    std::span<const std::uint8_t> payload) {
  if (is_png(payload)) {
    // 24 bytes reach the end of the height: signature 0–7, chunk length 8–11, chunk type 12–15,
    // width 16–19, height 20–23.
    if (payload.size() < 24 ||
        !std::equal(kPngSignature.begin(), kPngSignature.end(), payload.begin()))
      return std::nullopt;
    const std::array<std::uint8_t, 4> ihdr = {'I', 'H', 'D', 'R'};
    if (!std::equal(ihdr.begin(), ihdr.end(), payload.begin() + 12)) return std::nullopt;
    return std::pair{be32(payload, 16), be32(payload, 20)};
  }
  // The first field is the header's own size; longer header versions begin with the same fields.
  if (payload.size() < 40 || le32(payload, 0) < 40) return std::nullopt;
  const auto width = static_cast<std::int32_t>(le32(payload, 4));
  const auto height = static_cast<std::int32_t>(le32(payload, 8));
  // A negative height means rows stored top-down and is accepted, but the minimum has no positive
  // counterpart, so std::abs would overflow.
  if (width <= 0 || height == 0 || height == std::numeric_limits<std::int32_t>::min())
    return std::nullopt;
  // A stated height of 64 or -64 gives an image 32 high.
  return std::pair{static_cast<std::uint32_t>(width),
                   static_cast<std::uint32_t>(std::abs(height)) / 2};
}

Bytes one_entry_ico(const IcoEntry& entry) {
  Bytes out;
  auto put16 = [&](std::uint32_t v) {
    out.push_back(v & 0xFF);
    out.push_back((v >> 8) & 0xFF);
  };
  auto put32 = [&](std::uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  put16(0);
  put16(1);
  put16(1);
  // One byte cannot hold 256, which the format writes as 0.
  out.push_back(entry.width >= 256 ? 0 : entry.width);
  out.push_back(entry.height >= 256 ? 0 : entry.height);
  out.push_back(0);  // no palette
  out.push_back(0);
  put16(1);   // planes
  put16(32);  // bits per pixel
  put32(static_cast<std::uint32_t>(entry.payload.size()));
  // The payload starts at 6 + 16 = 22, right behind the only entry.
  put32(kHeaderSize + kEntrySize);
  out.insert(out.end(), entry.payload.begin(), entry.payload.end());
  return out;
}

}  // namespace

std::optional<std::vector<IcoEntry>> read_ico_directory(std::span<const std::uint8_t> ico) {
  if (ico.size() < kHeaderSize || le16(ico, 0) != 0 || le16(ico, 2) != 1) return std::nullopt;
  const std::size_t count = le16(ico, 4);
  if (ico.size() < kHeaderSize + count * kEntrySize) return std::nullopt;
  std::vector<IcoEntry> entries;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = kHeaderSize + i * kEntrySize;
    const std::size_t length = le32(ico, at + 8);
    const std::size_t offset = le32(ico, at + 12);
    // Testing the offset first keeps the subtraction from wrapping: in 100 bytes, offset 90 with
    // length 20 exceeds the 10 left. One bad entry refuses the whole file.
    if (offset > ico.size() || length > ico.size() - offset) return std::nullopt;
    IcoEntry entry{ico[at] == 0 ? 256u : ico[at], ico[at + 1] == 0 ? 256u : ico[at + 1],
                   ico.subspan(offset, length)};
    if (auto own = payload_size(entry.payload)) std::tie(entry.width, entry.height) = *own;
    entries.push_back(entry);
  }
  return entries;
}

// The pixels themselves are decoded by the window layer, which drops an image it cannot read.
std::optional<Bytes> repack_ico_entry(const IcoEntry& entry) {
  const auto own = payload_size(entry.payload);
  // Fails for an unreadable header, or when the entry's size was changed after reading.
  if (!own || own->first != entry.width || own->second != entry.height) return std::nullopt;
  return one_entry_ico(entry);
}

IconImage single_entry_image(std::span<const std::uint8_t> ico) {
  const auto entries = read_ico_directory(ico);
  if (!entries || entries->size() != 1) return {};
  return {entries->front().payload, is_png(entries->front().payload)};
}

}  // namespace glimmerfold::platform
