#include "infra/config/decoders.hpp"

#include <fmt/format.h>

namespace glimmerfold::infra::config {

json::DecodeResult<AppConfig> decode_set_settings_config_arg(const nlohmann::json& args) {
  auto wrap = [](std::string detail) {
    return std::unexpected(
        fmt::format("invalid args `{}` for command `{}`: {}", "config", "set_settings", detail));
  };
  if (!args.is_object() || !args.contains("config")) {
    return wrap(fmt::format("command {} missing required key {}", "set_settings", "config"));
  }
  auto config = json::decode_record_from_value<AppConfig>(args.at("config"));
  if (!config) return wrap(std::move(config.error()));
  return config;
}

}  // namespace glimmerfold::infra::config
