#pragma once
// Small building blocks of written JSON text: string escaping, numbers and the state of the
// pretty layout. The record writers (record_writer.hpp) are built from these.

#include <string>
#include <string_view>

namespace glimmerfold::infra::json {

// State of the pretty (settings.json) layout: the text being appended to and the nesting depth
// of the value about to be written. Members are indented by two spaces per level.
struct PrettyWriter {
  std::string& out;
  int depth = 0;
};

// Appends `text` as a JSON string with the standard escapes (quote, backslash, \b \f \n \r \t,
// other control characters as \u00xx). Bytes that are not valid UTF-8 come out as U+FFFD, so
// the written text is always valid JSON.
void append_json_string(std::string& out, std::string_view text);

// Appends a 64-bit float in its shortest round-trip form, always with a fraction or an exponent
// ("32.0", "0.5", "1e+20"). JSON has no infinity or NaN: those are written as null.
void append_json_float(std::string& out, double value);

}  // namespace glimmerfold::infra::json
