/*
 * Turns dropped paths and dialog choices into the file lists that go back to the interface. The
 * two dialog imports build a request, wait in await_dialog and then walk the chosen paths. Files
 * chosen one by one are filtered here, while chosen folders are handed to collect_dropped_files.
 * The command bodies only pass on what these functions need, so the functions themselves do not
 * depend on App.
 */
#include "commands/file_import.hpp"

#include "infra/config/format_table.hpp"
#include "platform/text.hpp"

namespace glimmerfold::commands {

using infra::processor::DropExpansion;

DropExpansion expand_drop_paths(const std::vector<std::string>& paths) {
  return infra::processor::expand_drop_paths(paths);
}

platform::DialogRequest import_files_request() {
  std::vector<std::string> extensions;
  // The filter is built from the format table on each call, so a change to that table reaches the
  // dialog without an edit here.
  for (auto extension : infra::config::input_extensions()) extensions.emplace_back(extension);
  return {.kind = platform::DialogKind::open_files,
          .title = {},
          .filters = {{"Images and PDF", std::move(extensions)}}};
}

platform::DialogRequest import_directory_request() {
  return {.kind = platform::DialogKind::pick_folders, .title = {}, .filters = {}};
}

std::expected<std::vector<std::string>, std::string> import_files_dialog(
    platform::Dialogs& dialogs) {
  auto chosen = platform::await_dialog(dialogs, import_files_request());
  // Only a failed dialog is an error. An answer without a choice becomes an empty list through
  // value_or below, so the import succeeds with nothing in it.
  if (!chosen) return std::unexpected(chosen.error());
  std::vector<std::string> files;
  // The dialog shows FIFOs and devices too: only what the list can take comes back.
  for (const auto& file : chosen->value_or(std::vector<std::string>{}))
    if (infra::processor::is_listable_file(file)) files.push_back(platform::path_display(file));
  return files;
}

std::expected<DropExpansion, std::string> import_directory_dialog(platform::Dialogs& dialogs) {
  auto chosen = platform::await_dialog(dialogs, import_directory_request());
  if (!chosen) return std::unexpected(chosen.error());
  DropExpansion out;
  for (const auto& dir : chosen->value_or(std::vector<std::string>{})) {
    // The walk gets the path as the dialog gave it. The display form goes only into the answer,
    // because a name with replaced characters may no longer lead to the folder on disk.
    infra::processor::collect_dropped_files(dir, 0, out.files);
    out.directories.push_back(platform::path_display(dir));
  }
  return out;
}

Answered<DropExpansion> expand_drop_paths_body(App&, const ExpandDropPathsArgs& args) {
  return expand_drop_paths(args.paths);
}

Answered<std::vector<std::string>> import_files_dialog_body(App&, platform::Dialogs& dialogs,
                                                            const NoArgs&) {
  return import_files_dialog(dialogs);
}

Answered<DropExpansion> import_directory_dialog_body(App&, platform::Dialogs& dialogs,
                                                     const NoArgs&) {
  return import_directory_dialog(dialogs);
}

}  // namespace glimmerfold::commands
