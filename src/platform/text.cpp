/*
 * Checks, repairs, trims, cuts and escapes text byte by byte, without any locale. sequence_length
 * is the one judge of well-formed UTF-8: utf8_char_length turns its negative results into 0 for
 * utf8_lossy, and trim_unicode_space asks it before decode_at may read a character.
 * trim_unicode_space and utf8_tail return views into the caller's text, which must outlive them;
 * the others that return text build a new string.
 */
#include "platform/text.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace glimmerfold::platform {
namespace {

bool is_continuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// Length of the well-formed sequence starting at `pos`, or the length of its maximal ill-formed
// subpart as a negative number (at least -1), following Unicode's table of well-formed UTF-8.
int sequence_length(std::string_view s, std::size_t pos) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) return 1;
  int need = 0;
  // lo and hi bound the second byte only; later ones may be anything from 0x80 to 0xBF. E0 and F0
  // raise lo to shut out overlong forms, ED lowers hi to shut out surrogates, and F4 lowers it to
  // stay within U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return -1;
  }
  int got = 0;
  for (int i = 1; i <= need; ++i) {
    // The text ends inside the character: a final E2 82 has got = 1 here and returns -2.
    if (pos + i >= s.size()) return -(1 + got);
    const auto b = static_cast<unsigned char>(s[pos + i]);
    const unsigned char l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
    if (b < l || b > h) return -(1 + got);
    ++got;
  }
  return need + 1;
}

// Decodes one well-formed character at `pos` of valid UTF-8.
std::uint32_t decode_at(std::string_view s, std::size_t pos, int len) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (len == 1) return b0;
  // The shift leaves the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
  // E2 82 AC starts as 0x02, becomes 0x82, then 0x20AC.
  std::uint32_t cp = b0 & (0x7F >> len);
  for (int i = 1; i < len; ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[pos + i]) & 0x3F);
  return cp;
}

// Zero-width space, U+200B, is outside these ranges, so trimming keeps it.
bool is_unicode_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

}  // namespace

// `pos` must lie inside the text, as the first byte is read without a bounds check.
std::size_t utf8_char_length(std::string_view text, std::size_t pos) {
  const int len = sequence_length(text, pos);
  return len > 0 ? static_cast<std::size_t>(len) : 0;
}

std::string utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t len = utf8_char_length(bytes, i);
    if (len == 0) {
      // Advances one byte, not the whole bad sequence, so E2 82 before a letter gives two
      // replacements and the letter survives.
      out += kReplacement;
      ++i;
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
  return out;
}

std::string path_display(const std::filesystem::path& path) {
  return utf8_lossy(path.native());
}

std::string_view trim_unicode_space(std::string_view text) {
  // Front: walk characters forward while they are white space.
  std::size_t begin = 0;
  while (begin < text.size()) {
    const int len = sequence_length(text, begin);
    if (len <= 0 || !is_unicode_space(decode_at(text, begin, len))) break;
    begin += static_cast<std::size_t>(len);
  }
  // Back: find the start of the last character, test it, repeat.
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && is_continuation(static_cast<unsigned char>(text[start]))) --start;
    const int len = sequence_length(text, start);
    // The character found must end exactly at `end`. With a stray 0x80 after a space, the walk
    // back reaches the space, but its length of 1 falls short of `end`, so trimming stops.
    if (len <= 0 || start + static_cast<std::size_t>(len) != end ||
        !is_unicode_space(decode_at(text, start, len)))
      break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  // Folding keeps the length, so unequal sizes settle the answer before any copy is made.
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

std::string_view utf8_tail(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // The cut can only move forward: the three bytes of "aé" with a limit of 1 start at the last
  // byte, a continuation, and end up as an empty view.
  std::size_t start = text.size() - max_bytes;
  while (start < text.size() && is_continuation(static_cast<unsigned char>(text[start]))) ++start;
  return text.substr(start);
}

std::string escape_control_chars(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (u < 0x20 || u == 0x7f) {
      out += "\\u00";
      out += kHex[u >> 4];
      out += kHex[u & 0xf];
    } else {
      out += c;
    }
  }
  return out;
}

// Expects a Unicode scalar value, as the range is not checked here. U+20AC takes the three-byte
// branch and gives E2 82 AC.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace glimmerfold::platform
