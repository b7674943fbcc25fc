#pragma once
// The error of the settings store: what went wrong with settings.json, stats.json or the data
// folder, with the text a command fails with.

#include <fmt/format.h>

#include <string>
#include <system_error>

namespace glimmerfold::infra::config {

struct ConfigError {
  enum class Kind { Io, Json, PathResolution, Validation, Other };
  Kind kind = Kind::Other;
  // Io: the operating system's error; its message is what the error shows.
  std::error_code io;
  // Json, PathResolution, Validation, Other: the text shown.
  std::string message;

  static ConfigError from_io(std::error_code ec) { return {Kind::Io, ec, {}}; }
  static ConfigError json(std::string text) { return {Kind::Json, {}, std::move(text)}; }
  static ConfigError path_resolution(std::string text) {
    return {Kind::PathResolution, {}, std::move(text)};
  }
  static ConfigError validation(std::string text) {
    return {Kind::Validation, {}, std::move(text)};
  }
  static ConfigError other(std::string text) { return {Kind::Other, {}, std::move(text)}; }
};

// Appends the error's display text ("IO error: …", "JSON error: …", …) to `sink`.
void fmt_config_error(const ConfigError& error, std::string& sink);

// The error's display text; the text with which a command fails.
std::string config_error_to_string(ConfigError error);

}  // namespace glimmerfold::infra::config

template <>
struct fmt::formatter<glimmerfold::infra::config::ConfigError> : fmt::formatter<std::string> {
  auto format(const glimmerfold::infra::config::ConfigError& e, fmt::format_context& ctx) const {
    std::string text;
    glimmerfold::infra::config::fmt_config_error(e, text);
    return fmt::formatter<std::string>::format(text, ctx);
  }
};
