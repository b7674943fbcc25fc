#pragma once
// The shell's own log file, apart from the data folder's logs: $XDG_STATE_HOME (default
// ~/.local/state) / <identifier> / logs, at most 40000 bytes.

#include <filesystem>
#include <optional>
#include <string_view>

namespace glimmerfold::platform {

inline constexpr std::size_t kShellLogMaxBytes = 40000;
// The target of the window and web-view layer (the toolkit's records are routed to it).
inline constexpr std::string_view kWindowLayerTarget = "glimmerfold_lib::platform::gtk";

// Every module passes at every level, the window and web-view layer only from Warn upward.
void apply_shell_log_levels();

// None when neither XDG_STATE_HOME nor HOME is set.
std::optional<std::filesystem::path> shell_log_dir();

// Adds the size-capped file sink for every module logger; a failure is logged and ignored.
void add_shell_log_file();

}  // namespace glimmerfold::platform
