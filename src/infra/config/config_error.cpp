/*
 * Turns a settings error into display text: a prefix chosen by its kind, then the detail.
 */
#include "infra/config/config_error.hpp"

namespace glimmerfold::infra::config {

void fmt_config_error(const ConfigError& error, std::string& sink) {
  switch (error.kind) {
    case ConfigError::Kind::Io:
      sink += "IO error: ";
      sink += error.io.message();
      // Returns early because the detail came from the error code, not from the message field.
      return;
    case ConfigError::Kind::Json:
      sink += "JSON error: ";
      break;
    case ConfigError::Kind::PathResolution:
      sink += "Path resolution failed: ";
      break;
    case ConfigError::Kind::Validation:
      sink += "Validation failed: ";
      break;
    // No prefix here, so the message stands alone.
    case ConfigError::Kind::Other:
      break;
  }
  sink += error.message;
}

std::string config_error_to_string(ConfigError error) {
  std::string text;
  fmt_config_error(error, text);
  return text;
}

}  // namespace glimmerfold::infra::config
