#pragma once
// settings.json in the data folder: loaded once at start-up (recovering from every kind of bad
// or missing file), saved whole after every change.

#include <expected>
#include <filesystem>
#include <string>

#include "guarded.hpp"
#include "infra/config/app_config.hpp"
#include "infra/config/config_error.hpp"

namespace glimmerfold::infra::config {

// Replaces the file at `path` with the pretty form of `config`, atomically, readable by the
// user alone (it holds the agent server's token); missing folders are created private.
std::expected<void, ConfigError> write_settings_file(const std::filesystem::path& path,
                                                     const AppConfig& config);

// Writes `config` to settings.json in the data folder.
std::expected<void, ConfigError> save_settings(const AppConfig& config);

// The settings to start with; never fails. Reads settings.json (migrating it and writing it back
// when the migrations change it), imports the earlier generation's conf.json when there is no
// settings.json, keeps a copy of a corrupt file as settings.json.bak, and otherwise falls back
// to the defaults. Problems are logged at Warn.
AppConfig load_settings();

// Sets the installed vips tool's path in the live settings and saves them while holding their
// lock. Returns the path, or the error text (the changed path stays in memory).
std::expected<std::filesystem::path, std::string> save_vips_path_setting(
    Guarded<AppConfig>& live, std::filesystem::path path);

}  // namespace glimmerfold::infra::config
