#pragma once
// The byte layouts of the picture containers the job reads without decoding: which format a
// file is (by the format table's signature tests), the integers inside it, and a walk over its
// segments (JPEG) or chunks (PNG, RIFF).
// Only headers are read: the data of a segment is the caller's to read, and bounds are given,
// never trusted.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "infra/config/format_table.hpp"

namespace glimmerfold::infra::processor {

// The leading bytes that tell every format the program reads (its row's signature test).
inline constexpr std::size_t kSniffBytes = config::kSignatureBytes;

// The formats whose byte layouts are read here and by the steps that patch or probe files.
namespace formats {
inline constexpr config::InputFormat jpeg = config::InputFormat::named("jpg");
inline constexpr config::InputFormat png = config::InputFormat::named("png");
inline constexpr config::InputFormat webp = config::InputFormat::named("webp");
inline constexpr config::InputFormat tiff = config::InputFormat::named("tiff");
inline constexpr config::InputFormat gif = config::InputFormat::named("gif");
inline constexpr config::InputFormat svg = config::InputFormat::named("svg");
}  // namespace formats

// The format that a file's leading bytes show (up to kSniffBytes of them are looked at).
config::InputFormat sniff(std::string_view head);

// The format of a file, from its first kSniffBytes; the error is the reading's.
std::expected<config::InputFormat, std::error_code> sniff_file(const std::filesystem::path& path);

// Integers in big-endian and little-endian order; the caller checks that the bytes are there.
std::uint32_t be16(std::string_view b, std::size_t at);
std::uint32_t be32(std::string_view b, std::size_t at);
std::uint32_t le16(std::string_view b, std::size_t at);
std::uint32_t le32(std::string_view b, std::size_t at);
inline std::uint32_t read_u16(std::string_view b, std::size_t at, bool le) {
  return le ? le16(b, at) : be16(b, at);
}
inline std::uint32_t read_u32(std::string_view b, std::size_t at, bool le) {
  return le ? le32(b, at) : be32(b, at);
}
void put_be32(std::string& b, std::size_t at, std::uint32_t v);
void put_le32(std::string& b, std::size_t at, std::uint32_t v);

// Bytes in memory or in an open file, read by offset; fewer at the end.
class ByteSource {
 public:
  explicit ByteSource(std::string_view bytes) : bytes_(bytes), size_(bytes.size()) {}
  explicit ByteSource(std::ifstream& file);
  std::uint64_t size() const { return size_; }
  std::string read(std::uint64_t at, std::size_t n) const;

 private:
  std::string_view bytes_;
  std::ifstream* file_ = nullptr;
  std::uint64_t size_ = 0;
};

enum class Layout { jpeg, png, riff };

// One segment or chunk as its header gives it.
struct Block {
  std::uint64_t at = 0;       // its first byte
  unsigned marker = 0;        // a JPEG segment's marker
  std::array<char, 4> tag{};  // a chunk's four letters
  std::uint64_t data = 0;     // the first byte of its data
  std::uint64_t size = 0;     // its data's length as declared
  std::uint64_t next = 0;     // where the one after it starts
  std::string_view type() const { return {tag.data(), tag.size()}; }
  // Whether its data lies wholly within `total` bytes.
  bool within(std::uint64_t total) const { return data + size <= total; }
};

// Why a walk stopped.
enum class WalkEnd {
  walking,      // not yet
  out_of_data,  // no whole header is left
  image_data,   // a JPEG's scan or end marker: no segment follows
  malformed,    // a JPEG header that is not one
  step_limit,   // the walk took the most steps it was given
};

// Walks the segments of a JPEG (from after its start marker, skipping fill bytes), the chunks of
// a PNG (from after its signature) or of a RIFF file (from after its form type).
class Blocks {
 public:
  Blocks(const ByteSource& source, Layout layout,
         std::size_t max_steps = std::numeric_limits<std::size_t>::max());
  std::optional<Block> next();
  WalkEnd end() const { return end_; }

 private:
  const ByteSource& source_;
  Layout layout_;
  std::uint64_t at_;
  std::size_t steps_left_;
  WalkEnd end_ = WalkEnd::walking;
};

}  // namespace glimmerfold::infra::processor
