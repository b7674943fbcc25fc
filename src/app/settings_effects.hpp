#pragma once
// What follows a stored settings change in this application: the agent tool server, the watch
// folders and the tray's language. The application registers it as
// AppServices::after_settings_saved.

#include <expected>
#include <string>

#include "commands/app.hpp"

namespace glimmerfold {

// In order: the agent tool server, the watch folders, the tray language (only when it changed).
// A failed server step is the answer and skips the later ones; what the watchers make of the
// settings is their own state, and a failure there or in the tray is only logged. A service
// this process lacks is skipped.
std::expected<void, std::string> follow_saved_settings(App& app, const SettingsSaved& saved);

}  // namespace glimmerfold
