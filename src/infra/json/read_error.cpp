/*
 * Words read errors without their position, so text and parsed-value readers can share the
 * messages; to_string joins the two.
 */
#include "infra/json/read_error.hpp"

#include <fmt/format.h>

namespace glimmerfold::infra::json {

std::string ReadError::to_string() const {
  if (!position) return message;
  return fmt::format("{} at line {} column {}", message, position->line, position->column);
}

std::string invalid_type_message(std::string_view found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found, expected);
}

std::string invalid_value_message(std::string_view found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", found, expected);
}

std::string invalid_length_message(std::size_t length) {
  return fmt::format("invalid length {}, expected fewer elements in array", length);
}

std::string duplicate_field_message(std::string_view key) {
  return fmt::format("duplicate field `{}`", key);
}

}  // namespace glimmerfold::infra::json
