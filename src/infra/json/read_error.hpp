#pragma once
// The error of reading a JSON record, from JSON text or from a parsed JSON value.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace glimmerfold::infra::json {

// Where in a JSON text a problem was found: line and column from 1, columns in bytes.
struct TextPosition {
  std::size_t line = 1;
  std::size_t column = 1;
  friend bool operator==(const TextPosition&, const TextPosition&) = default;
};

struct ReadError {
  std::string message;
  // Absent for parsed JSON values, which have no text position.
  std::optional<TextPosition> position;

  // The message, followed by " at line {} column {}" when the error has a position.
  std::string to_string() const;
};

template <class T>
using ReadResult = std::expected<T, ReadError>;

// The message texts shared by every JSON record reader and decoder.
std::string invalid_type_message(std::string_view found, std::string_view expected);
std::string invalid_value_message(std::string_view found, std::string_view expected);
std::string invalid_length_message(std::size_t length);
std::string duplicate_field_message(std::string_view key);

}  // namespace glimmerfold::infra::json
