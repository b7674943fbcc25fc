/*
 * Reads picture files at the byte level without decoding them. The leading bytes go to the format
 * table's test; deeper reads go through a ByteSource, which cuts each request to the bytes
 * present. Blocks asks it for one header at a time and works out from the declared length where
 * the next starts, so a short read is how it learns of the end. The integer helpers check no
 * bounds: test the length first.
 */
#include "infra/processor/image_container.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace glimmerfold::infra::processor {

config::InputFormat sniff(std::string_view head) {
  return config::InputFormat::of_bytes(head);
}

std::expected<config::InputFormat, std::error_code> sniff_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::system_category()));
  std::string head(kSniffBytes, '\0');
  std::size_t have = 0;
  std::error_code error;
  // One read may give less than asked, so it repeats until the buffer is full or the file ends; a
  // shorter file is judged by what it has.
  while (have < head.size()) {
    const ssize_t got = ::read(fd, head.data() + have, head.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = std::error_code(errno, std::system_category());
    if (got <= 0) break;
    have += static_cast<std::size_t>(got);
  }
  ::close(fd);
  if (error) return std::unexpected(error);
  head.resize(have);
  return sniff(head);
}

std::uint32_t be16(std::string_view b, std::size_t at) {
  // Without the casts a byte of 0x80 or more could extend its sign over the other: 01 F4 must give
  // 500.
  return (static_cast<unsigned char>(b[at]) << 8) | static_cast<unsigned char>(b[at + 1]);
}
std::uint32_t be32(std::string_view b, std::size_t at) {
  return (be16(b, at) << 16) | be16(b, at + 2);
}
std::uint32_t le16(std::string_view b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
}
std::uint32_t le32(std::string_view b, std::size_t at) {
  return le16(b, at) | (le16(b, at + 2) << 16);
}
void put_be32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
}
void put_le32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

ByteSource::ByteSource(std::ifstream& file) : file_(&file) {
  // A stream left failed by an earlier short read would refuse the seek.
  file.clear();
  file.seekg(0, std::ios::end);
  size_ = static_cast<std::uint64_t>(std::max<std::streamoff>(file.tellg(), 0));
}

std::string ByteSource::read(std::uint64_t at, std::size_t n) const {
  // Also keeps `size_ - at` below from wrapping.
  if (at >= size_) return {};
  // A declared length past the end allocates only what is there.
  n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - at));
  if (!file_) return std::string(bytes_.substr(at, n));
  file_->clear();
  file_->seekg(static_cast<std::streamoff>(at));
  std::string b(n, '\0');
  file_->read(b.data(), static_cast<std::streamsize>(n));
  b.resize(static_cast<std::size_t>(std::max<std::streamsize>(file_->gcount(), 0)));
  return b;
}

// Keeps a reference to `source`, which must outlive the walk.
Blocks::Blocks(const ByteSource& source, Layout layout, std::size_t max_steps)
    : source_(source),
      layout_(layout),
      at_(layout == Layout::jpeg  ? 2
          : layout == Layout::png ? 8
                                  : 12),
      steps_left_(max_steps) {}

std::optional<Block> Blocks::next() {
  if (end_ != WalkEnd::walking) return std::nullopt;
  const auto stop = [&](WalkEnd why) {
    end_ = why;
    return std::nullopt;
  };
  while (true) {
    // Fill bytes use up steps too, so a long run of 0xFF is bounded as well.
    if (steps_left_ == 0) return stop(WalkEnd::step_limit);
    --steps_left_;
    const std::string head = source_.read(at_, layout_ == Layout::jpeg ? 4 : 8);
    if (head.size() < (layout_ == Layout::jpeg ? 4u : 8u)) return stop(WalkEnd::out_of_data);
    Block b{.at = at_};
    if (layout_ == Layout::jpeg) {
      if (static_cast<unsigned char>(head[0]) != 0xFF) return stop(WalkEnd::malformed);
      b.marker = static_cast<unsigned char>(head[1]);
      if (b.marker == 0xFF) {  // a fill byte
        ++at_;
        continue;
      }
      if (b.marker == 0xDA || b.marker == 0xD9) return stop(WalkEnd::image_data);
      // The length counts its own two bytes: 16 at offset 2 gives 14 bytes of data from 6, and the
      // next segment at 20.
      const std::uint32_t len = be16(head, 2);
      if (len < 2) return stop(WalkEnd::malformed);
      b.data = at_ + 4;
      b.size = len - 2;
      b.next = at_ + 2 + len;
    } else if (layout_ == Layout::png) {
      std::copy_n(head.begin() + 4, 4, b.tag.begin());
      b.data = at_ + 8;
      b.size = be32(head, 0);
      b.next = b.data + b.size + 4;  // the checksum follows the data
    } else {
      std::copy_n(head.begin(), 4, b.tag.begin());
      b.data = at_ + 8;
      b.size = le32(head, 4);
      // A size of 5 at offset 12 puts data at 20 and the next chunk at 26.
      b.next = b.data + b.size + (b.size & 1);  // data is padded to an even length
    }
    // The declared size is not checked against the source: a block cut short is still returned,
    // and the following call ends the walk.
    at_ = b.next;
    return b;
  }
}

}  // namespace glimmerfold::infra::processor
