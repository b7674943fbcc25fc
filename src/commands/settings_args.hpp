#pragma once
// The argument records of the settings commands, apart from their bodies so that the fuzzers
// decode set_settings' arguments with the program's own code and nothing else.

#include <string>
#include <string_view>
#include <tuple>

#include "commands/command_args.hpp"
#include "infra/config/app_config.hpp"
#include "infra/config/fields.hpp"

namespace glimmerfold::commands {

struct SetSettingsArgs {
  infra::config::AppConfig config;
};

struct ResetPlanArgs {
  std::string id;
};

}  // namespace glimmerfold::commands

namespace glimmerfold::infra::json {

// The record by key or by position, as settings.json is read; a missing field takes its
// missing-key value.
template <>
struct RecordInfo<commands::SetSettingsArgs> {
  static constexpr std::string_view kName = "SetSettingsArgs";
  static constexpr std::tuple kFields{field("config", &commands::SetSettingsArgs::config)};
};

template <>
struct RecordInfo<commands::ResetPlanArgs> {
  static constexpr std::string_view kName = "ResetPlanArgs";
  static constexpr std::tuple kFields{field("id", &commands::ResetPlanArgs::id)};
};

}  // namespace glimmerfold::infra::json
