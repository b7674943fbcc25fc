/*
 * Appends JSON string and float tokens to the end of a caller's text, leaving what is already
 * there alone. Neither function fails: input that JSON cannot hold is replaced while writing.
 */
#include "infra/json/text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "platform/text.hpp"

namespace glimmerfold::infra::json {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) {
      const std::size_t len = platform::utf8_char_length(text, i);
      // One bad byte is replaced and the scan resumes at the next, so two stray 0xFF bytes give
      // two replacement characters.
      if (len == 0) {
        out += kReplacement;
        ++i;
      } else {
        out.append(text.substr(i, len));
        i += len;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (u < 0x20) {
          out += "\\u00";
          out += kHex[u >> 4];
          out += kHex[u & 0xF];
        } else {
          out += c;
        }
    }
    ++i;
  }
  out += '"';
}

void append_json_float(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  const std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
  out += text;
  // A whole value such as 5.0 comes out of to_chars as "5", which would read back as an integer;
  // ".0" keeps it a float.
  if (text.find_first_of(".eE") == std::string_view::npos) out += ".0";
}

}  // namespace glimmerfold::infra::json
