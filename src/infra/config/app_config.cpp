/*
 * Builds the fresh settings record by letting the field table fill an empty one.
 */
#include "infra/config/app_config.hpp"

#include "infra/config/fields.hpp"

namespace glimmerfold::infra::config {

AppConfig build_default_config() {
  AppConfig config;
  json::fill_fresh_values(config);
  return config;
}

}  // namespace glimmerfold::infra::config
