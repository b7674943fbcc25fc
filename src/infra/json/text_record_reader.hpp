/*
 * Fills typed records straight from JSON text by letting the C++ type of the target choose the
 * reader at compile time. parse_record_text starts a cursor and calls read_text_value, which hands
 * scalars, lists and records to helpers that call it again for their elements and fields, so the
 * call depth follows the nesting of the types. The record helpers note which fields were given and
 * fill in the others after the closing bracket. The first error ends the read and is passed up
 * unchanged; the target may by then be partly filled.
 */
#pragma once
// Reading JSON records from JSON text in one pass, straight into the record, by the field
// tables of record_fields.hpp: a record from a keyed object or a positional array, a list
// from an array, scalars by the shared kind rules of value_found.hpp.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "infra/json/record_fields.hpp"
#include "infra/json/text_cursor.hpp"
#include "infra/json/value_found.hpp"

namespace glimmerfold::infra::json {

// Declared ahead because the field and list helpers call it, while its own body calls them.
template <class T>
ReadResult<void> read_text_value(TextCursor& cursor, T& out);

namespace text_detail {

inline ReadResult<void> fail(TextCursor& cursor, std::size_t at, std::string message) {
  return std::unexpected(cursor.error_at(at, std::move(message)));
}

// A scalar of the field's kind; anything else fails at the value's first character.
template <class T, class Take>
ReadResult<void> read_scalar(TextCursor& cursor, T& out, Take take) {
  // Whitespace goes first so that `at` is the value's first character. By the time `take` refuses
  // the value, the cursor is already behind it.
  cursor.skip_whitespace();
  const std::size_t at = cursor.offset();
  auto found = cursor.read_found();
  if (!found) return std::unexpected(std::move(found.error()));
  auto value = take(*found);
  if (!value) return fail(cursor, at, std::move(value.error()));
  // Assigned after both checks, so a refused scalar leaves `out` as it was.
  out = std::move(*value);
  return {};
}

// A value where an array or object must begin; the wrong kind fails without being entered.
inline ReadResult<bool> open_container(TextCursor& cursor, char open, std::string_view expected) {
  cursor.skip_whitespace();
  if (!cursor.at_end() && cursor.peek() == open) {
    cursor.advance();
    return true;
  }
  const std::size_t at = cursor.offset();
  // Reading the value tells what stands there instead. A syntax error or the end of the text is
  // thus reported as such, ahead of the complaint about the wrong kind.
  auto found = cursor.read_found();
  if (!found) return std::unexpected(std::move(found.error()));
  return std::unexpected(cursor.error_at(at, refuse_kind(*found, expected)));
}

template <JsonRecord R>
ReadResult<void> read_field(TextCursor& cursor, R& out, std::size_t position) {
  // Turns a position known at run time into a member with its own type, so that the matching
  // read_text_value is chosen.
  return visit_field<R>(position, [&](const auto& field) -> ReadResult<void> {
    return read_text_value(cursor, out.*(field.member));
  });
}

// The `{` has been taken.
template <JsonRecord R>
ReadResult<void> read_object_form(TextCursor& cursor, R& out) {
  GivenFields<R> given;
  bool first = true;
  while (true) {
    cursor.skip_whitespace();
    if (cursor.at_end()) return fail(cursor, cursor.offset(), "EOF while parsing an object");
    if (cursor.peek() == '}') {
      cursor.advance();
      break;
    }
    // A comma is expected from the second member on. In "{," the comma falls through to the key
    // test and is refused there.
    if (!first) {
      if (cursor.peek() != ',') return fail(cursor, cursor.offset(), "expected `,` or `}`");
      cursor.advance();
      cursor.skip_whitespace();
      if (cursor.at_end()) return fail(cursor, cursor.offset(), "EOF while parsing a value");
      if (cursor.peek() == '}') return fail(cursor, cursor.offset(), "trailing comma");
    }
    if (cursor.peek() != '"') return fail(cursor, cursor.offset(), "key must be a string");
    // Kept because a duplicate is noticed after the key has been read, and the error should point
    // at its opening quote.
    const std::size_t key_at = cursor.offset();
    auto key = cursor.read_string();
    if (!key) return std::unexpected(std::move(key.error()));
    // The key is a view into the cursor's buffer, so it is turned into a position before the value
    // is read over it.
    const std::optional<std::size_t> position = match_key<R>(*key);
    // Repeats are refused for fields of the record; unknown keys may repeat, as nothing is stored
    // for them.
    if (position && given[*position]) {
      return fail(cursor, key_at, duplicate_field_message(field_key<R>(*position)));
    }
    cursor.skip_whitespace();
    if (cursor.at_end()) return fail(cursor, cursor.offset(), "EOF while parsing an object");
    if (cursor.peek() != ':') return fail(cursor, cursor.offset(), "expected `:`");
    cursor.advance();
    // The value of an unknown key is dropped but must still be well formed.
    if (position) {
      if (auto ok = read_field(cursor, out, *position); !ok) return ok;
      given.set(*position);
    } else if (auto ok = cursor.skip_value(); !ok) {
      return ok;
    }
    first = false;
  }
  // Must wait for the closing brace, as keys come in any order and a field may still turn up last.
  fill_fields_not_given(out, given);
  return {};
}

// The `[` has been taken.
template <JsonRecord R>
ReadResult<void> read_array_form(TextCursor& cursor, R& out) {
  GivenFields<R> given;
  bool closed = false;
  // Element i belongs to field i in declared order. A shorter array is accepted: for three fields,
  // [1] sets the first, closes at i = 1 and leaves the other two to be filled below.
  for (std::size_t i = 0; i < field_count<R>; ++i) {
    cursor.skip_whitespace();
    if (cursor.at_end()) return fail(cursor, cursor.offset(), "EOF while parsing a list");
    if (cursor.peek() == ']') {
      closed = true;
      break;
    }
    if (i > 0) {
      if (cursor.peek() != ',') return fail(cursor, cursor.offset(), "expected `,` or `]`");
      cursor.advance();
      cursor.skip_whitespace();
      if (cursor.at_end()) return fail(cursor, cursor.offset(), "EOF while parsing a value");
      if (cursor.peek() == ']') return fail(cursor, cursor.offset(), "trailing comma");
    }
    if (auto ok = read_field(cursor, out, i); !ok) return ok;
    given.set(i);
  }
  cursor.skip_whitespace();
  if (cursor.at_end()) return fail(cursor, cursor.offset(), "EOF while parsing a list");
  // All fields are read and yet a comma follows. With two fields, [1,2,] is a trailing comma,
  // while [1,2,3] fails at the 3.
  if (!closed && cursor.peek() == ',') {
    cursor.advance();
    cursor.skip_whitespace();
    if (!cursor.at_end() && cursor.peek() == ']') {
      return fail(cursor, cursor.offset(), "trailing comma");
    }
    return fail(cursor, cursor.offset(), "trailing characters");
  }
  if (cursor.peek() != ']') return fail(cursor, cursor.offset(), "trailing characters");
  cursor.advance();
  fill_fields_not_given(out, given);
  return {};
}

template <JsonRecord R>
ReadResult<void> read_record(TextCursor& cursor, R& out) {
  cursor.skip_whitespace();
  // Starts from a fresh record so that nothing from an earlier use of `out` survives. The old
  // content is gone even when the read then fails.
  out = R{};
  if (!cursor.at_end() && cursor.peek() == '{') {
    cursor.advance();
    return read_object_form(cursor, out);
  }
  // Neither form matched if this fails, and the error names what the record type expects.
  auto opened = open_container(cursor, '[', expected_text<R>());
  if (!opened) return std::unexpected(std::move(opened.error()));
  return read_array_form(cursor, out);
}

template <class T>
ReadResult<void> read_list(TextCursor& cursor, std::vector<T>& out) {
  auto opened = open_container(cursor, '[', expected_text<std::vector<T>>());
  if (!opened) return std::unexpected(std::move(opened.error()));
  // Comes after the bracket is found, so a value of the wrong kind leaves the old list in place.
  out.clear();
  bool first = true;
  while (true) {
    cursor.skip_whitespace();
    if (cursor.at_end()) return fail(cursor, cursor.offset(), "EOF while parsing a list");
    if (cursor.peek() == ']') {
      cursor.advance();
      return {};
    }
    if (!first) {
      if (cursor.peek() != ',') return fail(cursor, cursor.offset(), "expected `,` or `]`");
      cursor.advance();
      cursor.skip_whitespace();
      if (cursor.at_end()) return fail(cursor, cursor.offset(), "EOF while parsing a value");
      if (cursor.peek() == ']') return fail(cursor, cursor.offset(), "trailing comma");
    }
    // A new element for each round keeps values of the one before from leaking in. If it fails,
    // the elements already read stay in `out`.
    T element{};
    if (auto ok = read_text_value(cursor, element); !ok) return ok;
    out.push_back(std::move(element));
    first = false;
  }
}

}  // namespace text_detail

// Reads one value of the kind of `out` at the cursor into `out`.
template <class T>
ReadResult<void> read_text_value(TextCursor& cursor, T& out) {
  // Must be tested before the integral branch, because bool counts as an integral type too.
  if constexpr (std::is_same_v<T, bool>) {
    return text_detail::read_scalar(cursor, out, take_flag);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return text_detail::read_scalar(cursor, out, take_text);
  } else if constexpr (std::is_same_v<T, double>) {
    return text_detail::read_scalar(cursor, out, take_f64);
  } else if constexpr (std::is_integral_v<T>) {
    return text_detail::read_scalar(cursor, out, take_integer<T>);
  } else if constexpr (IsOptional<T>::value) {
    cursor.skip_whitespace();
    if (!cursor.at_end() && cursor.peek() == 'n') {
      auto found = cursor.read_found();  // only `null` starts with n
      if (!found) return std::unexpected(std::move(found.error()));
      out.reset();
      return {};
    }
    // Read into a local first, so a failure inside leaves the optional as it was.
    typename T::value_type value{};
    if (auto ok = read_text_value(cursor, value); !ok) return ok;
    out = std::move(value);
    return {};
  } else if constexpr (IsVector<T>::value) {
    return text_detail::read_list(cursor, out);
  } else {
    return text_detail::read_record(cursor, out);
  }
}

// Any record as a whole text: exactly one JSON value, whitespace around it.
template <JsonRecord R>
ReadResult<R> parse_record_text(std::string_view text) {
  TextCursor cursor(text);
  R out{};
  if (auto ok = read_text_value(cursor, out); !ok) return std::unexpected(std::move(ok.error()));
  cursor.skip_whitespace();
  // A second value is refused: "{} {}" fails at the second opening brace, column 4.
  if (!cursor.at_end()) return std::unexpected(cursor.error_here("trailing characters"));
  return out;
}

}  // namespace glimmerfold::infra::json
