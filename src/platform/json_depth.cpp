/*
 * Measures nesting in one pass over the characters, stopping at the first bracket beyond the
 * limit.
 */
#include "platform/json_depth.hpp"

namespace glimmerfold::platform {

bool json_nested_deeper_than(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    // An escaped quote must not end the string, or brackets after it would count.
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // Unmatched closing brackets are ignored, so depth cannot wrap below zero.
      --depth;
    }
  }
  return false;
}

}  // namespace glimmerfold::platform
