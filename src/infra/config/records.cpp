#include "infra/config/records.hpp"

#include "infra/config/fields.hpp"
#include "infra/json/record_writer.hpp"

namespace glimmerfold::infra::config {

UiThemeConfig::UiThemeConfig() {
  json::fill_missing_values(*this);
}
McpConfig::McpConfig() {
  json::fill_missing_values(*this);
}
WatermarkConfig::WatermarkConfig() {
  json::fill_missing_values(*this);
}
TargetSizeConfig::TargetSizeConfig() {
  json::fill_missing_values(*this);
}

std::optional<std::size_t> match_ui_theme_config_key(std::string_view key) {
  return json::match_key<UiThemeConfig>(key);
}
std::optional<std::size_t> match_mcp_config_key(std::string_view key) {
  return json::match_key<McpConfig>(key);
}
std::optional<std::size_t> match_watermark_config_key(std::string_view key) {
  return json::match_key<WatermarkConfig>(key);
}
std::optional<std::size_t> match_target_size_config_key(std::string_view key) {
  return json::match_key<TargetSizeConfig>(key);
}

void write_ui_theme_config_json(const UiThemeConfig& value, std::string& out) {
  json::write_json(value, out);
}
void write_ui_theme_config_json_pretty(const UiThemeConfig& value, json::PrettyWriter& writer) {
  json::write_json_pretty(value, writer);
}
void write_mcp_config_json(const McpConfig& value, std::string& out) {
  json::write_json(value, out);
}
void write_mcp_config_json_pretty(const McpConfig& value, json::PrettyWriter& writer) {
  json::write_json_pretty(value, writer);
}
void write_watermark_config_json(const WatermarkConfig& value, std::string& out) {
  json::write_json(value, out);
}
void write_watermark_config_json_pretty(const WatermarkConfig& value, json::PrettyWriter& writer) {
  json::write_json_pretty(value, writer);
}
void write_target_size_config_json(const TargetSizeConfig& value, std::string& out) {
  json::write_json(value, out);
}
void write_target_size_config_json_pretty(const TargetSizeConfig& value,
                                          json::PrettyWriter& writer) {
  json::write_json_pretty(value, writer);
}

}  // namespace glimmerfold::infra::config
