/*
 * Instantiates the table-driven record reader for AppConfig, so a new setting needs a field table
 * entry, not code here.
 */
#include "infra/config/settings_text_reader.hpp"

#include "infra/config/fields.hpp"
#include "infra/json/text_record_reader.hpp"

namespace glimmerfold::infra::config {

json::ReadResult<AppConfig> parse_settings_json(std::string_view text) {
  return json::parse_record_text<AppConfig>(text);
}

}  // namespace glimmerfold::infra::config
