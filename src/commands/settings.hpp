#pragma once
// The settings commands: read, replace, restore and reset the live settings, and bring start
// with the system, the agent tool server, the watch folders and the tray language in line after
// a replacement. All of them run on the main loop. Each writes settings.json while it holds the
// settings lock and releases it before any effect runs.

#include <expected>
#include <string>
#include <string_view>

#include "commands/answer.hpp"
#include "commands/app.hpp"
#include "commands/app_state.hpp"
#include "commands/command_args.hpp"
#include "commands/settings_args.hpp"
#include "infra/config/app_config.hpp"

namespace glimmerfold::commands {

inline constexpr std::string_view kSettingsLogTarget = "glimmerfold_lib::commands::settings";
inline constexpr std::string_view kPlanNotFound = "plan not found";
// A switch of start with the system that the system refused; {} is its reason.
inline constexpr std::string_view kAutostartOnFailed =
    "start with the system could not be turned on: {}";
inline constexpr std::string_view kAutostartOffFailed =
    "start with the system could not be turned off: {}";

// A copy of the live settings.
std::expected<infra::config::AppConfig, std::string> get_settings(AppState& state);

// Stores `config`, saves it, then applies the effects. A failed save answers the store's text
// and applies nothing; the new record stays live.
std::expected<void, std::string> set_settings(App& app, AppState& state,
                                              infra::config::AppConfig config);

// The fresh defaults with the four tool paths and the onboarding flag of `current`.
infra::config::AppConfig build_restored_config(const infra::config::AppConfig& current);

// Stores and saves the restored record, applies the effects and answers the record.
std::expected<infra::config::AppConfig, std::string> restore_settings(App& app, AppState& state);

// Gives one plan its built-in groups again, saves, and answers the whole record. The plan:
// for an empty `id` the first enabled one, else the first whose id, or failing that its name,
// equals `id` exactly. No effect is applied.
std::expected<infra::config::AppConfig, std::string> reset_plan(App& app, AppState& state,
                                                                std::string_view id);

// In order: start with the system (only when it changed), then what the application registered
// to follow saved settings (AppServices::after_settings_saved), whose failure is the answer. A
// refused switch of start with the system puts the stored `autostart` back to the state in
// effect and is the answer after the other steps ran (joined to a later failure by "; "). A
// service this process lacks is skipped.
std::expected<void, std::string> apply_settings_effects(App& app, bool language_changed,
                                                        bool autostart_changed, bool autostart);

// The command table's bodies.
Answered<infra::config::AppConfig> get_settings_body(App& app, AppState& state, const NoArgs& args);
Answered<void> set_settings_body(App& app, AppState& state, const SetSettingsArgs& args);
Answered<infra::config::AppConfig> restore_settings_body(App& app, AppState& state,
                                                         const NoArgs& args);
Answered<infra::config::AppConfig> reset_plan_body(App& app, AppState& state,
                                                   const ResetPlanArgs& args);

}  // namespace glimmerfold::commands
