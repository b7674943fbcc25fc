#pragma once
// Where the program keeps its files: the data folder, and the folder of the earlier product
// generation whose settings and statistics are imported once.

#include <expected>
#include <filesystem>
#include <optional>

#include "infra/config/config_error.hpp"

namespace glimmerfold::infra::config {

// Folders the store creates are private to the user: settings.json holds the agent server's token.
inline constexpr unsigned kDataDirMode = 0700;

// The data folder, worked out anew at every call: GLIMMERFOLD_DATA_DIR when set and not empty
// (used unchanged, a relative value stays relative), else $XDG_DATA_HOME (default
// ~/.local/share) joined with the application identifier. PathResolution "unknown path" when
// neither can be had. The folder is neither tested nor created here.
std::expected<std::filesystem::path, ConfigError> data_dir();

// The earlier generation's folder: $APPDATA/Glimmerfold when APPDATA is set, else
// $XDG_CONFIG_HOME (default ~/.config) joined with "Glimmerfold". None when it cannot be had or
// when it is the data folder itself (whose files must never be taken for legacy ones).
std::optional<std::filesystem::path> legacy_data_dir();

}  // namespace glimmerfold::infra::config
