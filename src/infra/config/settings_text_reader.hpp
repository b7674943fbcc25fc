#pragma once
// Reading settings.json: the whole text into one complete AppConfig, or the first error with
// its line and column. Strict about the JSON (no duplicate keys, no kind conversions, no
// trailing characters), forgiving about content (unknown keys passed over, missing keys
// defaulted). Reads nothing but the text, writes and logs nothing.

#include <string_view>

#include "infra/config/app_config.hpp"
#include "infra/config/read_error.hpp"
#include "infra/config/text_record_reader.hpp"

namespace glimmerfold::infra::config {

ReadResult<AppConfig> parse_settings_json(std::string_view text);

// Any settings record as a whole text: exactly one JSON value, whitespace around it.
template <SettingsRecord R>
ReadResult<R> parse_record_text(std::string_view text) {
  TextCursor cursor(text);
  R out{};
  if (auto ok = read_text_value(cursor, out); !ok) return std::unexpected(std::move(ok.error()));
  cursor.skip_whitespace();
  if (!cursor.at_end()) return std::unexpected(cursor.error_here("trailing characters"));
  return out;
}

}  // namespace glimmerfold::infra::config
