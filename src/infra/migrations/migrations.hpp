#pragma once
// Raising settings records of older versions to the current one, and the one-time import of the
// earlier product generation's conf.json. Runs at start-up on a record nothing else sees yet.

#include <cstdint>
#include <string_view>

#include "infra/config/app_config.hpp"

namespace glimmerfold::infra::migrations {

inline constexpr std::int32_t kCurrentConfigVersion = 3;

// Raises a record below version 3 (legacy import for 1 and below, then the built-in plans) and
// returns true: the caller then writes it. False: the record is unchanged.
bool run_config_migrations(config::AppConfig& config);

// Applies the keys of the earlier generation's conf.json. True when the file was read and is
// JSON, whatever it held; false when nothing was read (and nothing changed).
bool migrate_legacy_config(config::AppConfig& config);

// Gives the old default plan the compress plan's id and name, points watch folders at it,
// appends the built-in plans the record lacks and makes sure one plan is active. True when it
// changed anything.
bool ensure_builtin_plans(config::AppConfig& config);

// Whether `name` is one of the names the earlier generation gave its default plan.
bool is_legacy_default_plan_name(std::string_view name);

}  // namespace glimmerfold::infra::migrations
