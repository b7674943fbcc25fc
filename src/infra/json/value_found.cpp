/*
 * Judges one JSON value, already reduced to a Found, against a scalar field's type, and words the
 * refusal when it does not fit. Each take function checks the kind first and, for integers, then
 * the range, and returns either the value or a message built from describe and the field's
 * expected text. The functions keep no state between calls, so they can be called in any order.
 */
#include "infra/json/value_found.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <limits>
#include <type_traits>

#include "infra/json/read_error.hpp"
#include "infra/json/record_fields.hpp"

namespace glimmerfold::infra::json {

// Integers above 2^53 may be rounded here: 9007199254740993 becomes 9007199254740992.
double Number::as_double() const {
  switch (form) {
    case Form::non_negative:
      return static_cast<double>(non_negative);
    case Form::negative:
      return static_cast<double>(negative);
    case Form::floating:
      break;
  }
  return floating;
}

std::string describe_float(double value) {
  std::array<char, 64> buf{};
  // Without a format argument, to_chars gives the shortest text that reads back as the same
  // double: 144.0 gives "144", 1e21 gives "1e+21".
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  std::string shortest(buf.data(), ec == std::errc{} ? end : buf.data());
  // Exponents are written without "+" and leading zeros ("1e21", "1e-7").
  std::string out;
  out.reserve(shortest.size() + 2);
  for (std::size_t i = 0; i < shortest.size(); ++i) {
    out.push_back(shortest[i]);
    if (shortest[i] != 'e') continue;
    std::size_t j = i + 1;
    if (j < shortest.size() && shortest[j] == '+') ++j;
    if (j < shortest.size() && shortest[j] == '-') out.push_back(shortest[j++]);
    while (j + 1 < shortest.size() && shortest[j] == '0') ++j;
    out.append(shortest, j);
    break;
  }
  // A whole number keeps ".0" so that it reads as a float.
  if (out.find_first_of(".ein") == std::string::npos) out += ".0";
  return out;
}

std::string describe_string(std::string_view text) {
  std::string out = "string \"";
  // Read as unsigned so that UTF-8 bytes from 0x80 up pass through unchanged; as negative chars
  // they would count as below 0x20 and be escaped.
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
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
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string describe(const Found& found) {
  switch (found.kind) {
    case Found::Kind::null:
      return "null";
    case Found::Kind::boolean:
      return found.flag ? "boolean `true`" : "boolean `false`";
    case Found::Kind::number:
      switch (found.number.form) {
        case Number::Form::non_negative:
          return fmt::format("integer `{}`", found.number.non_negative);
        case Number::Form::negative:
          return fmt::format("integer `{}`", found.number.negative);
        case Number::Form::floating:
          return fmt::format("floating point `{}`", describe_float(found.number.floating));
      }
      break;
    case Found::Kind::string:
      return describe_string(found.text);
    case Found::Kind::sequence:
      return "sequence";
    case Found::Kind::map:
      return "map";
  }
  // Reached only when kind or form holds a value outside its enumerators.
  return "null";
}

std::string refuse_kind(const Found& found, std::string_view expected) {
  return invalid_type_message(describe(found), expected);
}

std::expected<bool, std::string> take_flag(const Found& found) {
  if (found.kind != Found::Kind::boolean)
    return std::unexpected(refuse_kind(found, expected_text<bool>()));
  return found.flag;
}

std::expected<std::string, std::string> take_text(const Found& found) {
  if (found.kind != Found::Kind::string)
    return std::unexpected(refuse_kind(found, expected_text<std::string>()));
  // Copies the text, since the view lasts only as long as the reader's buffer.
  return std::string(found.text);
}

std::expected<double, std::string> take_f64(const Found& found) {
  if (found.kind != Found::Kind::number)
    return std::unexpected(refuse_kind(found, expected_text<double>()));
  return found.number.as_double();
}

template <class T>
std::expected<T, std::string> take_integer(const Found& found) {
  const std::string expected = expected_text<T>();
  // A floating form is the wrong kind even when whole, so 144.0 is refused as an invalid type,
  // while an integer out of range is an invalid value.
  if (found.kind != Found::Kind::number || found.number.form == Number::Form::floating) {
    return std::unexpected(refuse_kind(found, expected));
  }
  if (found.number.form == Number::Form::non_negative) {
    // Compared as 64-bit unsigned before narrowing, so nothing wraps: for uint8_t, 255 is taken
    // and 300 falls through to the refusal.
    if (found.number.non_negative <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
      return static_cast<T>(found.number.non_negative);
    }
  } else if constexpr (std::is_signed_v<T>) {
    if (found.number.negative >= static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
      return static_cast<T>(found.number.negative);
    }
  }
  return std::unexpected(invalid_value_message(describe(found), expected));
}

// The template's body is visible only here, so a further integer type needs a line both here and
// among the header's extern declarations, or its callers fail to link.
template std::expected<std::uint8_t, std::string> take_integer(const Found&);
template std::expected<std::uint16_t, std::string> take_integer(const Found&);
template std::expected<std::uint32_t, std::string> take_integer(const Found&);
template std::expected<std::uint64_t, std::string> take_integer(const Found&);
template std::expected<std::int32_t, std::string> take_integer(const Found&);
template std::expected<std::int64_t, std::string> take_integer(const Found&);

}  // namespace glimmerfold::infra::json
