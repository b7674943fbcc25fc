#pragma once
// What follows a stored settings change in this application: the agent tool server, the watch
// folders and the tray's language. The application registers it as
// AppServices::after_settings_saved.

#include <expected>
#include <string>

#include "commands/app.hpp"

namespace glimmerfold {

// In order: the agent tool server, the watch folders, the tray language (only when it changed).
// What the server and the watchers make of the settings is their own state, shown by their
// status; it and a failure of the tray are only logged, so the answer is success. A server
// reconciliation that cannot reach the settings or the server's slot is the answer and skips
// the later steps. A service this process lacks is skipped.
std::expected<void, std::string> follow_saved_settings(App& app, const SettingsSaved& saved);

}  // namespace glimmerfold
