#pragma once
// The commands that bring files into the list: expand dropped folders, and import by dialog.

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands/answer.hpp"
#include "commands/app.hpp"
#include "commands/command_args.hpp"
#include "infra/processor/drop_paths.hpp"
#include "platform/shell.hpp"

namespace glimmerfold::commands {

struct ExpandDropPathsArgs {
  std::vector<std::string> paths;
};

// {"directories": [...], "files": [...]} in that key order.
nlohmann::ordered_json drop_expansion_to_json(const infra::processor::DropExpansion& expansion);

// Runs on the command thread.
infra::processor::DropExpansion expand_drop_paths(const std::vector<std::string>& paths);

// The dialogs of the two imports: images and PDF files, or folders, several at once.
platform::DialogRequest import_files_request();
platform::DialogRequest import_directory_request();

// Run on a worker of the shell's pool once the dialog is answered (see the command table): they
// wait for the dialog's answer. Names that are not UTF-8 come back with U+FFFD; a chosen file
// that is no regular file (a FIFO, a device) does not come back.
std::expected<std::vector<std::string>, std::string> import_files_dialog(
    platform::Dialogs& dialogs);
std::expected<infra::processor::DropExpansion, std::string> import_directory_dialog(
    platform::Dialogs& dialogs);

// The command table's bodies.
Answer expand_drop_paths_body(App& app, const ExpandDropPathsArgs& args);
Answer import_files_dialog_body(App& app, platform::Dialogs& dialogs, const NoArgs& args);
Answer import_directory_dialog_body(App& app, platform::Dialogs& dialogs, const NoArgs& args);

}  // namespace glimmerfold::commands

namespace glimmerfold::infra::json {

template <>
struct RecordInfo<commands::ExpandDropPathsArgs> {
  static constexpr std::string_view kName = "ExpandDropPathsArgs";
  static constexpr std::tuple kFields{field("paths", &commands::ExpandDropPathsArgs::paths)};
};

}  // namespace glimmerfold::infra::json
