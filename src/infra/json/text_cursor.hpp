#pragma once
// The one-pass lexer under the JSON text readers (records, statistics): JSON tokens read straight
// from the text, with the position of every error. No document tree is built.

#include <cstddef>
#include <string>
#include <string_view>

#include "infra/json/read_error.hpp"
#include "infra/json/value_found.hpp"

namespace glimmerfold::infra::json {

class TextCursor {
 public:
  explicit TextCursor(std::string_view text) : text_(text) {}

  // Skips space, tab, line feed and carriage return, and nothing else.
  void skip_whitespace();
  bool at_end() const { return pos_ >= text_.size(); }
  // The current byte; only when !at_end().
  char peek() const { return text_[pos_]; }
  void advance() { ++pos_; }
  std::size_t offset() const { return pos_; }

  ReadError error_at(std::size_t offset, std::string message) const;
  ReadError error_here(std::string message) const { return error_at(pos_, std::move(message)); }

  // Skips whitespace and reads the next value when it is a scalar. An array or object is
  // reported by its kind and left unentered at the cursor; the caller fails on it. The text of a
  // string found is valid until the next read.
  ReadResult<Found> read_found();

  // Reads a whole JSON value of any kind, nested to any depth without recursion, checking that
  // it is well formed, and drops it.
  ReadResult<void> skip_value();

  // The cursor stands at '"': reads the string and returns its decoded text, valid until the
  // next read.
  ReadResult<std::string_view> read_string();

 private:
  ReadResult<void> scan_string(bool keep);
  ReadResult<Number> read_number(bool keep);
  ReadResult<void> read_literal(std::string_view word);
  ReadResult<void> skip_scalar();
  // After a key inside a skipped object: whitespace, ':' and whitespace.
  ReadResult<void> expect_colon();

  std::string_view text_;
  std::size_t pos_ = 0;
  std::string scratch_;
};

}  // namespace glimmerfold::infra::json
