#pragma once
// The set-up routine: runs once on the main loop before any page call is served. It installs
// the panic log, loads the settings, prepares the main window and registers the shared state.

#include <expected>
#include <filesystem>
#include <string>

#include "app.hpp"

namespace glimmerfold {

// The data folder joined with "logs"; "./logs" when the data folder cannot be resolved.
std::filesystem::path logs_dir();

// Main loop. Fails only when a step that must succeed fails (none of the built steps does).
std::expected<void, std::string> setup_app(App& app);

}  // namespace glimmerfold
