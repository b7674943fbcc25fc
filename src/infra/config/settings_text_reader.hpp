#pragma once
// Reading settings.json: the whole text into one complete AppConfig, or the first error with
// its line and column. Strict about the JSON (no duplicate keys, no kind conversions, no
// trailing characters), forgiving about content (unknown keys passed over, missing keys
// defaulted). Reads nothing but the text, writes and logs nothing.

#include <string_view>

#include "infra/config/app_config.hpp"
#include "infra/json/read_error.hpp"

namespace glimmerfold::infra::config {

json::ReadResult<AppConfig> parse_settings_json(std::string_view text);

}  // namespace glimmerfold::infra::config
