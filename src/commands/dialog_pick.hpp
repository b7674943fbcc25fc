#pragma once
// The one-path dialogs: the file pick shared by the commands that point the application at an
// external program, and the command that picks the output folder.

#include <expected>
#include <optional>
#include <string>

#include "commands/answer.hpp"
#include "commands/app.hpp"
#include "commands/command_args.hpp"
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

// Worker thread: a folder dialog; the chosen folder, or none when the user cancelled. Nothing is
// stored. Error: "channel closed".
std::expected<std::optional<std::string>, std::string> pick_out_dir_dialog(
    platform::Dialogs& dialogs);

// The command table's body of pick_out_dir_dialog.
Answered<std::optional<std::string>> pick_out_dir_dialog_body(App& app, platform::Dialogs& dialogs,
                                                              const NoArgs& args);

}  // namespace glimmerfold::commands::dialog_pick
