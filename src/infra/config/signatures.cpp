#include <algorithm>
#include <cstdint>
#include <iterator>

#include "infra/config/format_table.hpp"

namespace glimmerfold::infra::config::signatures {
using namespace std::literals;

namespace {

std::uint32_t be32(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

std::uint32_t le32(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 4; i-- > 0;) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

constexpr std::string_view kAvifBrands[] = {"avif", "avis"};
constexpr std::string_view kHeifBrands[] = {"heic", "heix", "hevc", "hevx", "heim",
                                            "heis", "hevm", "hevs", "mif1", "msf1"};

template <std::size_t N>
bool is_one_of(std::string_view brand, const std::string_view (&brands)[N]) {
  return std::ranges::find(brands, brand) != std::end(brands);
}

// Whether an ISO media file's type box names one of `brands` (an AVIF file often names the
// generic image brand first); a video or anything else names none.
template <std::size_t N>
bool names_brand(std::string_view b, const std::string_view (&brands)[N]) {
  if (b.size() < 12 || b.substr(4, 4) != "ftyp") return false;
  const std::size_t end = std::min<std::size_t>(std::max<std::uint32_t>(be32(b, 0), 12), b.size());
  for (std::size_t at = 8; at + 4 <= end; at += at == 8 ? 8 : 4)  // the minor version skipped
    if (is_one_of(b.substr(at, 4), brands)) return true;
  return false;
}

bool is_xml_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

bool jpeg(std::string_view b) {
  return b.starts_with("\xFF\xD8\xFF");
}

bool png(std::string_view b) {
  return b.starts_with("\x89PNG\r\n\x1a\n");
}

bool webp(std::string_view b) {
  return b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP";
}

bool tiff(std::string_view b) {
  return b.starts_with("II*\0"sv) || b.starts_with("MM\0*"sv);
}

bool gif(std::string_view b) {
  return b.starts_with("GIF87a") || b.starts_with("GIF89a");
}

// AVIF when any brand is AVIF's, whatever else it names.
bool avif(std::string_view b) {
  return names_brand(b, kAvifBrands);
}

bool heif(std::string_view b) {
  return !avif(b) && names_brand(b, kHeifBrands);
}

// A JPEG 2000 file or bare codestream.
bool jp2(std::string_view b) {
  return b.starts_with("\0\0\0\x0CjP  \r\n\x87\n"sv) || b.starts_with("\xFF\x4F\xFF\x51");
}

// A JPEG XL codestream or file.
bool jxl(std::string_view b) {
  return b.starts_with("\xFF\x0A") || b.starts_with("\0\0\0\x0CJXL \r\n\x87\n"sv);
}

// "BM" alone begins many texts: the size of a known info header must follow.
bool bmp(std::string_view b) {
  constexpr std::uint32_t kInfoSizes[] = {12, 16, 40, 52, 56, 64, 108, 124};
  return b.size() >= 18 && b.starts_with("BM") &&
         std::ranges::find(kInfoSizes, le32(b, 14)) != std::end(kInfoSizes);
}

bool pdf(std::string_view b) {
  return b.starts_with("%PDF-");
}

// After an optional byte-order mark, XML declaration, comments, processing instructions and
// document type, the root element is "svg". What does not settle within the bytes given is not.
bool svg(std::string_view b) {
  b = b.substr(0, kSignatureBytes);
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

}  // namespace glimmerfold::infra::config::signatures
