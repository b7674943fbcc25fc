/*
 * Walks a JSON text once with a single byte position that the methods share and move forward,
 * either decoding a value or checking and dropping it. Decoded strings gather in one scratch
 * buffer that the next string read overwrites, so a caller must use or copy a returned view before
 * reading on. Scalars are told apart by their first byte; containers are entered by the caller or
 * by skip_value. A failure returns at once with a message and a line and column worked out from
 * the offset at that moment, and the cursor is not moved back.
 */
#include "infra/json/text_cursor.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/text.hpp"

namespace glimmerfold::infra::json {
namespace {

constexpr std::string_view eof_value = "EOF while parsing a value";
constexpr std::string_view eof_object = "EOF while parsing an object";
constexpr std::string_view eof_list = "EOF while parsing a list";
constexpr std::string_view eof_string = "EOF while parsing a string";

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Returns -1 for a byte that is no hex digit, which the escape reader tests for before it uses the
// value.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the well-formed UTF-8 sequence at the start of `s`, or 0.
std::size_t utf8_sequence_length(std::string_view s) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(0);
  std::size_t len = 0;
  // The limits of the second byte. Four lead bytes narrow them: after E0 it starts at A0 and after
  // F0 at 90, which shuts out overlong forms, and after F4 it ends at 8F, which keeps the code
  // point at or below U+10FFFF. Leads C0, C1 and F5 upwards match no branch and give 0.
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // Must come before the continuation bytes are read, since the text may end in the middle of a
  // sequence.
  if (s.size() < len) return 0;
  if (byte(1) < lo || byte(1) > hi) return 0;
  for (std::size_t i = 2; i < len; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return len;
}

// Whether a number text whose value overflowed or underflowed a double is large (overflow)
// rather than tiny (underflow to zero): the decimal exponent of its first significant digit.
bool overflows(std::string_view num) {
  // from_chars gives the same error for both cases, so the size is judged from the digits.
  // "123e400" has its first digit at exponent 2 and sums to 402, an overflow; "0.001e-400" has it
  // at -3 and sums to -403, an underflow. The text has passed the grammar of read_number, so a
  // digit is known to follow the sign and the exponent mark.
  std::size_t i = 0;
  if (num[i] == '-') ++i;
  std::int64_t lead_exponent = 0;
  bool seen = false;
  std::size_t int_start = i;
  while (i < num.size() && is_digit(num[i])) ++i;
  for (std::size_t k = int_start; k < i && !seen; ++k) {
    if (num[k] != '0') {
      seen = true;
      // The power of ten of this digit: for "123", i is 3 and k is 0, which gives 2.
      lead_exponent = static_cast<std::int64_t>(i - k) - 1;
    }
  }
  if (i < num.size() && num[i] == '.') {
    ++i;
    std::int64_t place = 0;
    while (i < num.size() && is_digit(num[i])) {
      --place;
      // A fraction digit counts when the integer part was all zeros: in "0.05" the 5 stands at
      // place -2.
      if (!seen && num[i] != '0') {
        seen = true;
        lead_exponent = place;
      }
      ++i;
    }
  }
  std::int64_t exponent = 0;
  if (i < num.size() && (num[i] == 'e' || num[i] == 'E')) {
    ++i;
    bool negative = false;
    if (num[i] == '+' || num[i] == '-') negative = num[i++] == '-';
    for (; i < num.size(); ++i) {
      // The cap keeps a very long exponent from overflowing the integer, while staying far beyond
      // the range of a double.
      exponent = std::min<std::int64_t>(exponent * 10 + (num[i] - '0'), std::int64_t{1} << 40);
    }
    if (negative) exponent = -exponent;
  }
  // Values near 1 do not get here, so the sign of the sum is enough to tell the cases apart.
  // Without a significant digit the number is zero and not large.
  return seen && lead_exponent + exponent > 0;
}

}  // namespace

void TextCursor::skip_whitespace() {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
    ++pos_;
  }
}

ReadError TextCursor::error_at(std::size_t offset, std::string message) const {
  offset = std::min(offset, text_.size());
  const std::string_view before = text_.substr(0, offset);
  TextPosition where;
  where.line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t line_start = before.rfind('\n');
  where.column = offset - (line_start == std::string_view::npos ? 0 : line_start + 1) + 1;
  return ReadError{std::move(message), where};
}

// The returned view points into scratch_, so clearing the buffer here ends the life of the view
// from the read before.
ReadResult<std::string_view> TextCursor::read_string() {
  scratch_.clear();
  if (auto ok = scan_string(true); !ok) return std::unexpected(std::move(ok.error()));
  return std::string_view(scratch_);
}

// Shared by reading and skipping: with `keep` false the same checks run and nothing is stored, so
// a skipped string must be as well formed as one that is read. The cursor must stand at the
// opening quote; on success it ends just past the closing one.
ReadResult<void> TextCursor::scan_string(bool keep) {
  ++pos_;  // the opening quote
  // Reads exactly four hex digits. On a bad digit the cursor stays on it, so the error points
  // there.
  auto hex4 = [&]() -> ReadResult<std::uint32_t> {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) return std::unexpected(error_here(std::string(eof_string)));
      const int h = hex_value(text_[pos_]);
      if (h < 0) return std::unexpected(error_here("invalid escape"));
      v = v * 16 + static_cast<std::uint32_t>(h);
      ++pos_;
    }
    return v;
  };
  while (true) {
    // Plain ASCII is taken as a run and appended in one go; the loop stops at a byte that needs a
    // decision: a quote, a backslash, a control character or the start of a multi-byte sequence.
    const std::size_t run_start = pos_;
    while (pos_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++pos_;
    }
    if (keep) scratch_.append(text_, run_start, pos_ - run_start);
    if (at_end()) return std::unexpected(error_here(std::string(eof_string)));
    const auto c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      ++pos_;
      return {};
    }
    if (c < 0x20) {
      return std::unexpected(
          error_here("control character (\\u0000-\\u001F) found while parsing a string"));
    }
    if (c >= 0x80) {
      const std::size_t len = utf8_sequence_length(text_.substr(pos_));
      if (len == 0) return std::unexpected(error_here("invalid unicode code point"));
      if (keep) scratch_.append(text_, pos_, len);
      pos_ += len;
      continue;
    }
    // A backslash.
    const std::size_t escape_at = pos_;
    ++pos_;
    if (at_end()) return std::unexpected(error_here(std::string(eof_string)));
    const char e = text_[pos_++];
    char plain = 0;
    switch (e) {
      case '"':
      case '\\':
      case '/':
        plain = e;
        break;
      case 'b':
        plain = '\b';
        break;
      case 'f':
        plain = '\f';
        break;
      case 'n':
        plain = '\n';
        break;
      case 'r':
        plain = '\r';
        break;
      case 't':
        plain = '\t';
        break;
      case 'u':
        break;
      default:
        // The cursor is already past the escape letter, so the saved offset is used to point at
        // the letter itself.
        return std::unexpected(error_at(escape_at + 1, "invalid escape"));
    }
    if (e != 'u') {
      if (keep) scratch_.push_back(plain);
      continue;
    }
    auto unit = hex4();
    if (!unit) return std::unexpected(std::move(unit.error()));
    std::uint32_t cp = *unit;
    // A trailing surrogate cannot come first. Letting it through would hand append_utf8 a value
    // that is no character.
    if (cp >= 0xDC00 && cp <= 0xDFFF) {
      return std::unexpected(error_here("lone leading surrogate in hex escape"));
    }
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      // A leading surrogate must be followed by the escape of a trailing one.
      for (char want : {'\\', 'u'}) {
        if (at_end()) return std::unexpected(error_here(std::string(eof_string)));
        if (text_[pos_] != want) {
          // The cursor steps over the unexpected byte first, so the reported position is one past
          // it.
          ++pos_;
          return std::unexpected(error_here("unexpected end of hex escape"));
        }
        ++pos_;
      }
      auto low = hex4();
      if (!low) return std::unexpected(std::move(low.error()));
      if (*low < 0xDC00 || *low > 0xDFFF) {
        return std::unexpected(error_here("lone leading surrogate in hex escape"));
      }
      cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
    }
    if (keep) platform::append_utf8(scratch_, cp);
  }
}

// The cursor must stand at '-' or a digit. Integers are gathered while scanning; whatever does not
// fit an integer form is converted afterwards from the same span of text. With `keep` false the
// grammar alone is checked, so 1e999 can be skipped though reading it fails.
ReadResult<Number> TextCursor::read_number(bool keep) {
  const std::size_t start = pos_;
  const bool negative = text_[pos_] == '-';
  if (negative) ++pos_;
  if (at_end()) return std::unexpected(error_here(std::string(eof_value)));
  std::uint64_t magnitude = 0;
  bool too_wide = false;
  if (text_[pos_] == '0') {
    ++pos_;
    // JSON allows no leading zeros: "0" and "0.5" pass, "01" fails at the 1.
    if (!at_end() && is_digit(text_[pos_])) return std::unexpected(error_here("invalid number"));
  } else if (is_digit(text_[pos_])) {
    while (!at_end() && is_digit(text_[pos_])) {
      const auto d = static_cast<std::uint64_t>(text_[pos_] - '0');
      // Tests whether the next step would pass the 64-bit limit, before it is taken. After
      // 1844674407370955161 a 5 still fits and a 6 does not. The magnitude may wrap from then on,
      // but it is not used once the flag is set.
      if (magnitude > (UINT64_MAX - d) / 10) too_wide = true;
      magnitude = magnitude * 10 + d;
      ++pos_;
    }
  } else {
    return std::unexpected(error_here("invalid number"));
  }
  bool is_float = false;
  // Both a fraction and an exponent need at least one digit, so "1." and "1e+" are refused.
  auto digits_after = [&]() -> ReadResult<void> {
    if (at_end()) return std::unexpected(error_here(std::string(eof_value)));
    if (!is_digit(text_[pos_])) return std::unexpected(error_here("invalid number"));
    while (!at_end() && is_digit(text_[pos_])) ++pos_;
    return {};
  };
  if (!at_end() && text_[pos_] == '.') {
    is_float = true;
    ++pos_;
    if (auto ok = digits_after(); !ok) return std::unexpected(std::move(ok.error()));
  }
  if (!at_end() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    is_float = true;
    ++pos_;
    if (!at_end() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (auto ok = digits_after(); !ok) return std::unexpected(std::move(ok.error()));
  }
  if (!keep) return Number{};
  if (!is_float && !too_wide) {
    if (!negative) return Number::of_unsigned(magnitude);
    // Minus zero has no integer form.
    if (magnitude != 0 && magnitude <= (std::uint64_t{1} << 63)) {
      // The subtraction wraps in unsigned arithmetic, which also works for 2^63: that magnitude
      // has no positive signed form, but its negative is the smallest 64-bit integer.
      return Number::of_negative(static_cast<std::int64_t>(0 - magnitude));
    }
  }
  // Reached by numbers with a fraction or exponent, by integers too wide for 64 bits, and by "-0",
  // which as a float keeps its sign.
  const std::string_view num = text_.substr(start, pos_ - start);
  double value = 0.0;
  const auto [end, ec] = std::from_chars(num.data(), num.data() + num.size(), value);
  if (ec == std::errc::result_out_of_range) {
    if (overflows(num)) return std::unexpected(error_at(start, "number out of range"));
    // Too small for a double is no error: 1e-999 reads as 0.0 and -1e-999 as -0.0.
    value = negative ? -0.0 : 0.0;
  } else if (ec != std::errc{} || end != num.data() + num.size()) {
    return std::unexpected(error_at(start, "invalid number"));
  } else if (std::isinf(value)) {
    return std::unexpected(error_at(start, "number out of range"));
  }
  return Number::of_float(value);
}

// Compares byte by byte so that an error points at the first difference: "nulx" fails at the x.
// What follows the word is not looked at here; the caller meets it as its next token.
ReadResult<void> TextCursor::read_literal(std::string_view word) {
  for (char want : word) {
    if (at_end()) return std::unexpected(error_here(std::string(eof_value)));
    if (text_[pos_] != want) return std::unexpected(error_here("expected ident"));
    ++pos_;
  }
  return {};
}

ReadResult<Found> TextCursor::read_found() {
  skip_whitespace();
  if (at_end()) return std::unexpected(error_here(std::string(eof_value)));
  Found found;
  switch (text_[pos_]) {
    case 'n':
      if (auto ok = read_literal("null"); !ok) return std::unexpected(std::move(ok.error()));
      found.kind = Found::Kind::null;
      return found;
    case 't':
    case 'f': {
      // Taken before read_literal moves the cursor off the first letter.
      const bool value = text_[pos_] == 't';
      if (auto ok = read_literal(value ? "true" : "false"); !ok) {
        return std::unexpected(std::move(ok.error()));
      }
      found.kind = Found::Kind::boolean;
      found.flag = value;
      return found;
    }
    case '"': {
      auto text = read_string();
      if (!text) return std::unexpected(std::move(text.error()));
      found.kind = Found::Kind::string;
      found.text = *text;
      return found;
    }
    case '[':
      found.kind = Found::Kind::sequence;
      return found;
    case '{':
      found.kind = Found::Kind::map;
      return found;
    default:
      break;
  }
  if (text_[pos_] == '-' || is_digit(text_[pos_])) {
    auto number = read_number(true);
    if (!number) return std::unexpected(std::move(number.error()));
    found.kind = Found::Kind::number;
    found.number = *number;
    return found;
  }
  return std::unexpected(error_here("expected value"));
}

// Takes the same scalars as read_found but stores nothing. The caller has skipped whitespace and
// made sure the text has not ended, since the first byte is read unchecked.
ReadResult<void> TextCursor::skip_scalar() {
  switch (text_[pos_]) {
    case 'n':
      return read_literal("null");
    case 't':
      return read_literal("true");
    case 'f':
      return read_literal("false");
    case '"':
      return scan_string(false);
    default:
      break;
  }
  if (text_[pos_] == '-' || is_digit(text_[pos_])) {
    auto number = read_number(false);
    if (!number) return std::unexpected(std::move(number.error()));
    return {};
  }
  return std::unexpected(error_here("expected value"));
}

// Stops right after the colon; the whitespace behind it is skipped when skip_value begins the next
// value.
ReadResult<void> TextCursor::expect_colon() {
  skip_whitespace();
  if (at_end()) return std::unexpected(error_here(std::string(eof_object)));
  if (text_[pos_] != ':') return std::unexpected(error_here("expected `:`"));
  ++pos_;
  return {};
}

ReadResult<void> TextCursor::skip_value() {
  // The open containers, innermost last: an explicit stack, so that no nesting depth can
  // exhaust the call stack.
  std::vector<char> open;
  while (true) {
    // A value begins here.
    skip_whitespace();
    if (at_end()) return std::unexpected(error_here(std::string(eof_value)));
    const char c = text_[pos_];
    bool entered = false;
    if (c == '[') {
      ++pos_;
      skip_whitespace();
      if (at_end()) return std::unexpected(error_here(std::string(eof_list)));
      if (text_[pos_] == ']') {
        // An empty container is a finished value and is not put on the stack, so the closing loop
        // below treats it like a scalar.
        ++pos_;
      } else {
        open.push_back('[');
        entered = true;
      }
    } else if (c == '{') {
      ++pos_;
      skip_whitespace();
      if (at_end()) return std::unexpected(error_here(std::string(eof_object)));
      if (text_[pos_] == '}') {
        ++pos_;
      } else {
        if (text_[pos_] != '"') return std::unexpected(error_here("key must be a string"));
        if (auto ok = scan_string(false); !ok) return ok;
        // The first key and its colon are used up before the object is pushed, so the outer loop
        // can start on the value, just as in a list.
        if (auto ok = expect_colon(); !ok) return ok;
        open.push_back('{');
        entered = true;
      }
    } else if (auto ok = skip_scalar(); !ok) {
      return ok;
    }
    // The cursor is at the first member of the new container, so there is nothing to close yet.
    if (entered) continue;
    // A value has ended: close containers until one continues with another member.
    bool next_value = false;
    while (!open.empty() && !next_value) {
      // For [1,{"a":2}] the comma after 1 leads back to the outer loop with '[' open. After 2 the
      // '}' pops the object and the ']' pops the list; the stack is then empty and the value is
      // complete.
      skip_whitespace();
      const bool in_list = open.back() == '[';
      const char close = in_list ? ']' : '}';
      if (at_end())
        return std::unexpected(error_here(std::string(in_list ? eof_list : eof_object)));
      if (text_[pos_] == close) {
        ++pos_;
        open.pop_back();
        continue;
      }
      if (text_[pos_] != ',') {
        return std::unexpected(error_here(in_list ? "expected `,` or `]`" : "expected `,` or `}`"));
      }
      ++pos_;
      skip_whitespace();
      if (at_end()) return std::unexpected(error_here(std::string(eof_value)));
      // Checked before the key test, so that {"a":1,} is reported as a trailing comma and not as a
      // bad key.
      if (text_[pos_] == close) return std::unexpected(error_here("trailing comma"));
      if (!in_list) {
        if (text_[pos_] != '"') return std::unexpected(error_here("key must be a string"));
        if (auto ok = scan_string(false); !ok) return ok;
        if (auto ok = expect_colon(); !ok) return ok;
      }
      next_value = true;
    }
    // With no container left open, the outermost value has ended. The cursor stays just past it,
    // and text behind it is left to the caller.
    if (!next_value) return {};
  }
}

}  // namespace glimmerfold::infra::json
