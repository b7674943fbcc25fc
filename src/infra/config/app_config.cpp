#include "infra/config/app_config.hpp"

#include "infra/config/fields.hpp"
#include "infra/json/record_writer.hpp"

namespace glimmerfold::infra::config {

AppConfig build_default_config() {
  AppConfig config;
  json::fill_fresh_values(config);
  return config;
}

std::string default_target() {
  return json::missing_value_of(&AppConfig::target);
}
std::string default_theme() {
  return json::missing_value_of(&UiThemeConfig::theme);
}
std::string default_pdf_preset() {
  return json::missing_value_of(&AppConfig::pdf_preset);
}
std::string default_cutout_model() {
  return json::missing_value_of(&AppConfig::cutout_model);
}
WatermarkConfig default_watermark_config() {
  return WatermarkConfig{};
}

std::optional<std::size_t> match_app_config_key(std::string_view key) {
  return json::match_key<AppConfig>(key);
}

void write_app_config_json_pretty(const AppConfig& config, std::string& sink) {
  json::PrettyWriter writer{sink, 0};
  json::write_json_pretty(config, writer);
}

std::string write_app_config_json(const AppConfig& config) {
  std::string text;
  text.reserve(128);
  json::write_json(config, text);
  return text;
}

AppConfig clone_app_config(const AppConfig& config) {
  return config;
}

}  // namespace glimmerfold::infra::config
