#pragma once
// How deep JSON text nests, counted on the text itself: parsed values are copied and destroyed
// recursively, so text from outside is measured before anything parses it.

#include <cstddef>
#include <string_view>

namespace glimmerfold::platform {

// True when arrays and objects nest deeper than `limit` (brackets inside strings do not count).
bool json_nested_deeper_than(std::string_view text, std::size_t limit);

}  // namespace glimmerfold::platform
