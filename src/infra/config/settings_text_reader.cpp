#include "infra/config/settings_text_reader.hpp"

namespace glimmerfold::infra::config {

ReadResult<AppConfig> parse_settings_json(std::string_view text) {
  return parse_record_text<AppConfig>(text);
}

}  // namespace glimmerfold::infra::config
