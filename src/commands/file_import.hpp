#pragma once
// The commands that bring files into the list: expand dropped folders, and import by dialog.

#include <expected>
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
Answered<infra::processor::DropExpansion> expand_drop_paths_body(App& app,
                                                                 const ExpandDropPathsArgs& args);
Answered<std::vector<std::string>> import_files_dialog_body(App& app, platform::Dialogs& dialogs,
                                                            const NoArgs& args);
Answered<infra::processor::DropExpansion> import_directory_dialog_body(App& app,
                                                                       platform::Dialogs& dialogs,
                                                                       const NoArgs& args);

}  // namespace glimmerfold::commands

namespace glimmerfold::infra::json {

template <>
struct RecordInfo<commands::ExpandDropPathsArgs> {
  static constexpr std::string_view kName = "ExpandDropPathsArgs";
  static constexpr std::tuple kFields{field("paths", &commands::ExpandDropPathsArgs::paths)};
};

// As answered: the folders, then the files found in them.
template <>
struct RecordInfo<processor::DropExpansion> {
  static constexpr std::string_view kName = "DropExpansion";
  static constexpr std::tuple kFields{
      field("directories", &processor::DropExpansion::directories),
      field("files", &processor::DropExpansion::files),
  };
};

}  // namespace glimmerfold::infra::json
