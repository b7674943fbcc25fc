/*
 * Default construction runs the field table over the record, so a default changed there reaches
 * both new records and keys absent from JSON.
 */
#include "infra/config/records.hpp"

#include "infra/config/fields.hpp"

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

}  // namespace glimmerfold::infra::config
