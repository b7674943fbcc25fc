/*
 * Checks how one image is taken out of an ICO file for a wanted pixel size and how the images
 * reach a window. Small ICO files are put together in memory by make_ico from PNG or BMP headers,
 * go through icon_for_size, and come back to chosen_width, which reads the width from the payload
 * and not from the directory. The icon in the resources is tested in the same way. FakeWindow
 * takes the place of a real window and keeps the images it is given.
 */
#include "app/app_icon.hpp"

#include <gtest/gtest.h>

#include "app/resources.hpp"
#include "platform/ico.hpp"
#include "support/log_capture.hpp"

namespace glimmerfold::app_icon {
namespace {

using Span = std::span<const std::uint8_t>;

// Reads n bytes as a little-endian number, highest byte first, so that each shift makes room for
// the next lower one: the bytes 00 01 give 256. n may be at most 4, the width of the result, and
// at + n must lie within the data, as nothing checks it.
std::uint32_t le(const Bytes& b, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[at + i];
  return v;
}

// A PNG header that states its size (the pixels are not read here).
Bytes png_header(std::uint32_t w, std::uint32_t h) {
  Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // PNG numbers are big-endian, so the top byte goes first: 256 becomes 00 00 01 00. The width
  // lands at offset 16 and the height at 20, where chosen_width and the resource test look for
  // them.
  for (auto v : {w, h})
    for (int s = 24; s >= 0; s -= 8) b.push_back((v >> s) & 0xFF);
  b.insert(b.end(), {8, 6, 0, 0, 0});
  return b;
}

Bytes bmp_header(std::int32_t w, std::int32_t h) {
  Bytes b(40, 0);
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
  };
  put(0, 40);
  put(4, static_cast<std::uint32_t>(w));
  // A bitmap inside an ICO states twice its height, because the colour rows and the mask rows are
  // counted together. A 24 by 24 image therefore holds 48 here.
  put(8, static_cast<std::uint32_t>(h * 2));
  return b;
}

// An ICO of the given (directory width, payload) entries.
Bytes make_ico(const std::vector<std::pair<std::uint8_t, Bytes>>& entries) {
  Bytes out = {0, 0, 1, 0, static_cast<std::uint8_t>(entries.size()), 0};
  // Payloads follow the 6-byte header and the 16-byte directory entries. With two entries the
  // first payload starts at 6 + 32 = 38, and after a 29-byte PNG header the second starts at 67.
  std::uint32_t offset = 6 + 16 * entries.size();
  for (const auto& [width, payload] : entries) {
    const std::uint32_t size = payload.size();
    out.insert(out.end(), {width, width, 0, 0, 1, 0, 32, 0});
    for (auto v : {size, offset})
      for (int i = 0; i < 4; ++i) out.push_back((v >> (8 * i)) & 0xFF);
    offset += size;
  }
  for (const auto& e : entries) out.insert(out.end(), e.second.begin(), e.second.end());
  return out;
}

// Width of the only entry of a one-entry ICO, from its own payload header.
std::uint32_t chosen_width(const std::optional<Bytes>& ico) {
  EXPECT_TRUE(ico.has_value());
  // The failure is already recorded above. Returning 0 avoids reading an empty optional, and as no
  // caller expects 0, its own comparison fails too.
  if (!ico) return 0;
  EXPECT_EQ(le(*ico, 4, 2), 1u);  // one entry
  // The directory entry begins at 6 and its payload offset sits 12 bytes further, at 18. The first
  // payload byte then tells the kinds apart: 0x89 opens a PNG with a big-endian width, anything
  // else is read as a bitmap header with a little-endian one.
  const std::size_t offset = le(*ico, 18, 4);
  return (*ico)[offset] == 0x89 ? (le(*ico, offset + 16, 1) << 24 | le(*ico, offset + 17, 1) << 16 |
                                   le(*ico, offset + 18, 1) << 8 | le(*ico, offset + 19, 1))
                                : le(*ico, offset + 4, 4);
}

TEST(AppIcon, HoldsNinePngEntriesOfSixteenToTwoHundredFiftySixPixels) {
  const Span ico = resources::app_icon_ico();
  const Bytes bytes(ico.begin(), ico.end());
  ASSERT_GE(bytes.size(), 6u + 9 * 16);
  EXPECT_EQ(le(bytes, 0, 2), 0u);
  EXPECT_EQ(le(bytes, 2, 2), 1u);
  ASSERT_EQ(le(bytes, 4, 2), 9u);
  const std::uint32_t sizes[] = {16, 20, 24, 32, 40, 48, 64, 128, 256};
  for (int i = 0; i < 9; ++i) {
    const std::size_t at = 6 + 16 * i;
    // A directory width is a single byte, so 256 is stored as 0, which is what the remainder
    // gives. Smaller sizes stay as they are.
    EXPECT_EQ(bytes[at], sizes[i] % 256);
    EXPECT_EQ(le(bytes, at + 6, 2), 32u);
    const std::size_t offset = le(bytes, at + 12, 4);
    const Bytes header = png_header(sizes[i], sizes[i]);
    EXPECT_EQ(Bytes(bytes.begin() + offset, bytes.begin() + offset + 24),
              Bytes(header.begin(), header.begin() + 24));
    EXPECT_EQ(bytes[offset + 24], 8);  // 8 bits a channel
    EXPECT_EQ(bytes[offset + 25], 6);  // RGBA
  }
}

TEST(IconForSize, PicksTheNearestWidthOfTheAppIcon) {
  // A size halfway between two entries goes to the smaller one: 36 is 4 away from both 32 and 40
  // and gives 32, and 96 gives 64. Sizes outside the range end at the first or last entry, so 0
  // gives 16 and 100000 gives 256.
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {16, 16},   {20, 20}, {24, 24}, {32, 32}, {40, 40},   {48, 48},   {64, 64},     {128, 128},
      {256, 256}, {0, 16},  {36, 32}, {96, 64}, {192, 128}, {300, 256}, {100000, 256}};
  for (const auto& [asked, width] : cases)
    EXPECT_EQ(chosen_width(icon_for_size(resources::app_icon_ico(), asked)), width) << asked;
}

TEST(IconForSize, ReadsEntriesByTheirOwnHeaders) {
  // The payload's header counts over the directory byte; a lone entry serves every size.
  EXPECT_EQ(chosen_width(icon_for_size(make_ico({{0, png_header(48, 48)}}), 16)), 48u);
  // By the directory bytes 16 and 32 the second entry would be nearer to 60. The headers say 64
  // and 32, so the first one wins.
  EXPECT_EQ(chosen_width(
                icon_for_size(make_ico({{16, png_header(64, 64)}, {32, png_header(32, 32)}}), 60)),
            64u);
  EXPECT_EQ(chosen_width(icon_for_size(make_ico({{24, bmp_header(24, 24)}}), 24)), 24u);
  // The one-entry file keeps the payload unchanged.
  const Bytes payload = png_header(20, 20);
  const auto one = icon_for_size(make_ico({{16, png_header(16, 16)}, {20, payload}}), 20);
  ASSERT_TRUE(one.has_value());
  // The payload of a one-entry file starts at 22, after the 6-byte header and one 16-byte
  // directory entry.
  EXPECT_EQ(Bytes(one->begin() + 22, one->end()), payload);
  EXPECT_EQ(one->size(), 22 + payload.size());
  const auto image = platform::single_entry_image(*one);
  EXPECT_TRUE(image.png);
  EXPECT_EQ(Bytes(image.bytes.begin(), image.bytes.end()), payload);
  EXPECT_TRUE(
      platform::single_entry_image(resources::app_icon_ico()).bytes.empty());  // nine entries
}

TEST(IconForSize, GivesNothingForWhatIsNoIcon) {
  const Bytes not_ico = {'h', 'e', 'l', 'l', 'o', '!', '!'};
  const Bytes header = png_header(16, 16);
  Bytes truncated = make_ico({{16, header}});
  // The directory still promises 29 payload bytes, but only 25 are left, so the entry reaches past
  // the end of the file.
  truncated.resize(truncated.size() - 4);
  const Bytes cases[] = {
      {},
      not_ico,
      make_ico({}),
      truncated,
      make_ico({{16, Bytes(10, 0x42)}}),  // neither PNG nor BMP
      make_ico({{16, Bytes(header.begin(), header.begin() + 12)}}),
  };
  for (const auto& c : cases) EXPECT_FALSE(icon_for_size(c, 16).has_value());
}

TEST(IconSizes, FollowTheScaleFactorWithSixteenWhenUnavailable) {
  EXPECT_EQ(small_icon_size(1), 16u);
  EXPECT_EQ(large_icon_size(1), 32u);
  EXPECT_EQ(small_icon_size(2), 32u);
  EXPECT_EQ(large_icon_size(2), 64u);
  // A scale factor of zero or below gives 16 for the large icon as well, not its usual 32.
  EXPECT_EQ(small_icon_size(0), 16u);
  EXPECT_EQ(large_icon_size(-1), 16u);
  EXPECT_EQ(chosen_width(load_small_icon(1)), 16u);
  EXPECT_EQ(chosen_width(load_large_icon(2)), 64u);
}

class FakeWindow : public platform::IconWindow {
 public:
  std::expected<void, std::string> result;
  std::vector<Bytes> received;
  std::expected<void, std::string> set_icon_list(std::span<const Bytes> icons) override {
    // The span only views the caller's images, so they are copied to be looked at after the call
    // returns.
    received.assign(icons.begin(), icons.end());
    return result;
  }
};

TEST(SetWindowIcon, GivesEveryImageAndLogsARefusal) {
  FakeWindow window;
  glimmerfold::testing::LogCapture logs;
  set_window_icon(window);
  ASSERT_EQ(window.received.size(), 9u);
  EXPECT_EQ(chosen_width(window.received.back()), 256u);
  EXPECT_TRUE(logs.lines().empty());

  // Until here the default result means success and nothing is logged. The same window now
  // refuses, and the refusal shows up as one warning that carries its text.
  window.result = std::unexpected(std::string("no window"));
  set_window_icon(window);
  EXPECT_EQ(logs.messages("glimmerfold_lib::app_icon", spdlog::level::warn),
            std::vector<std::string>{"failed to set DPI-aware window icon: no window"});
}

}  // namespace
}  // namespace glimmerfold::app_icon
