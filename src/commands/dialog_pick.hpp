#pragma once
// The file-pick dialog shared by the commands that point the application at an external program.

#include <expected>
#include <optional>
#include <string>

#include "platform/shell.hpp"

namespace glimmerfold::commands::dialog_pick {

// A worker thread, never the main loop: shows the one-file open dialog with every option at the
// system's default (no title, no filter) and waits for its answer without holding any lock.
// The chosen path as the dialog gives it, nullopt when cancelled, or "channel closed" when the
// dialog is dropped without an answer. The path is not checked.
std::expected<std::optional<std::string>, std::string> pick_file_path(platform::Dialogs& dialogs);

// The one-item dialog of `kind` with every option at the system's default.
platform::DialogRequest one_path_request(platform::DialogKind kind);

// The same for any one-item dialog (a file or a folder).
std::expected<std::optional<std::string>, std::string> pick_one_path(platform::Dialogs& dialogs,
                                                                     platform::DialogKind kind);

}  // namespace glimmerfold::commands::dialog_pick
