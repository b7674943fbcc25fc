#include "infra/processor/image_container.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace glimmerfold::infra::processor {
using namespace std::literals;

namespace {

constexpr std::string_view kAvifBrands[] = {"avif", "avis"};
constexpr std::string_view kHeifBrands[] = {"heic", "heix", "hevc", "hevx", "heim",
                                            "heis", "hevm", "hevs", "mif1", "msf1"};

// An ISO media file's type box: AVIF when any of its brands is AVIF's (an AVIF file often names
// the generic image brand first), HEIF when one is HEIF's; a video or anything else is unknown.
Container media_file_type(std::string_view b) {
  if (b.size() < 12 || b.substr(4, 4) != "ftyp") return Container::unknown;
  const std::size_t end = std::min<std::size_t>(std::max<std::uint32_t>(be32(b, 0), 12), b.size());
  bool heif = false;
  for (std::size_t at = 8; at + 4 <= end; at += at == 8 ? 8 : 4) {  // the minor version skipped
    const auto brand = b.substr(at, 4);
    if (std::ranges::find(kAvifBrands, brand) != std::end(kAvifBrands)) return Container::avif;
    heif = heif || std::ranges::find(kHeifBrands, brand) != std::end(kHeifBrands);
  }
  return heif ? Container::heif : Container::unknown;
}

bool is_xml_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// An SVG document: after an optional byte-order mark, XML declaration, comments, processing
// instructions and document type, the root element is "svg". What does not settle within the
// bytes given is unknown.
bool is_svg(std::string_view b) {
  if (b.starts_with("\xEF\xBB\xBF")) b.remove_prefix(3);
  const auto skip_past = [&](std::string_view end) {
    const auto at = b.find(end);
    if (at == std::string_view::npos) return false;
    b.remove_prefix(at + end.size());
    return true;
  };
  for (;;) {
    while (!b.empty() && is_xml_space(b.front())) b.remove_prefix(1);
    if (b.starts_with("<?")) {
      if (!skip_past("?>")) return false;
    } else if (b.starts_with("<!--")) {
      if (!skip_past("-->")) return false;
    } else if (b.starts_with("<!DOCTYPE")) {
      // An internal subset ends with "]>", a plain document type with the first ">".
      const auto bracket = b.find('['), close = b.find('>');
      if (!skip_past(bracket < close ? "]>"sv : ">"sv)) return false;
    } else {
      break;
    }
  }
  if (!b.starts_with("<svg") || b.size() < 5) return false;
  const char after = b[4];
  return is_xml_space(after) || after == '>' || after == '/';
}

}  // namespace

Container sniff(std::string_view b) {
  if (b.starts_with("\xFF\xD8\xFF")) return Container::jpeg;
  if (b.starts_with("\x89PNG\r\n\x1a\n")) return Container::png;
  if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return Container::webp;
  if (b.starts_with("II*\0"sv) || b.starts_with("MM\0*"sv)) return Container::tiff;
  if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) return Container::gif;
  if (const auto media = media_file_type(b); media != Container::unknown) return media;
  // A JPEG 2000 file or bare codestream; a JPEG XL codestream or file.
  if (b.starts_with("\0\0\0\x0CjP  \r\n\x87\n"sv) || b.starts_with("\xFF\x4F\xFF\x51"))
    return Container::jp2;
  if (b.starts_with("\xFF\x0A") || b.starts_with("\0\0\0\x0CJXL \r\n\x87\n"sv))
    return Container::jxl;
  // "BM" alone begins many texts: the size of a known info header must follow.
  if (b.size() >= 18 && b.starts_with("BM")) {
    constexpr std::uint32_t kInfoSizes[] = {12, 16, 40, 52, 56, 64, 108, 124};
    if (std::ranges::find(kInfoSizes, le32(b, 14)) != std::end(kInfoSizes)) return Container::bmp;
  }
  if (b.starts_with("%PDF-")) return Container::pdf;
  if (is_svg(b.substr(0, kSniffBytes))) return Container::svg;
  return Container::unknown;
}

std::expected<Container, std::error_code> sniff_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::system_category()));
  std::string head(kSniffBytes, '\0');
  std::size_t have = 0;
  std::error_code error;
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
  file.clear();
  file.seekg(0, std::ios::end);
  size_ = static_cast<std::uint64_t>(std::max<std::streamoff>(file.tellg(), 0));
}

std::string ByteSource::read(std::uint64_t at, std::size_t n) const {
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
      b.next = b.data + b.size + (b.size & 1);  // data is padded to an even length
    }
    at_ = b.next;
    return b;
  }
}

}  // namespace glimmerfold::infra::processor
