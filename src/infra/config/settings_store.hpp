#pragma once
// settings.json in the data folder: loaded once at start-up (recovering from every kind of bad
// or missing file), saved whole after every change.

#include <expected>
#include <filesystem>
#include <string>
#include <type_traits>
#include <utility>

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

namespace detail {
template <class T>
struct SaveOutcome {
  using Value = T;
  static constexpr bool kRefusable = false;
};
template <class T>
struct SaveOutcome<std::expected<T, std::string>> {
  using Value = T;
  static constexpr bool kRefusable = true;
};
}  // namespace detail

// The one way of changing the live settings: while holding their lock, `change` edits the
// record and the whole record is saved. `change` returns nothing, a value, or a
// std::expected<T, std::string> whose error refuses the change (nothing is saved then). Gives
// the change's value, or the poisoned-lock text, the refusal or the settings-write text; after
// a failed save the change stays in memory.
template <class Change>
auto change_and_save(Guarded<AppConfig>& live, Change&& change)
    -> std::expected<typename detail::SaveOutcome<std::invoke_result_t<Change, AppConfig&>>::Value,
                     std::string> {
  using Returned = std::invoke_result_t<Change, AppConfig&>;
  using Outcome = detail::SaveOutcome<Returned>;
  using Result = std::expected<typename Outcome::Value, std::string>;
  auto save = [](const AppConfig& config) -> std::expected<void, std::string> {
    if (auto saved = save_settings(config); !saved)
      return std::unexpected(config_error_to_string(std::move(saved.error())));
    return {};
  };
  auto done = live.with([&](AppConfig& config) -> Result {
    if constexpr (std::is_void_v<Returned>) {
      std::forward<Change>(change)(config);
      return save(config);
    } else {
      Returned value = std::forward<Change>(change)(config);
      if constexpr (Outcome::kRefusable) {
        if (!value) return value;
      }
      if (auto saved = save(config); !saved) return std::unexpected(std::move(saved.error()));
      return value;
    }
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return std::move(*done);
}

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
