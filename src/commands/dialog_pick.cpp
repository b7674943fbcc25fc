/*
 * The picks here all end in pick_one_path, which blocks its thread until the dialog answers and
 * reduces the returned list of paths to at most one; the callers differ only in the dialog kind.
 */
#include "commands/dialog_pick.hpp"

namespace glimmerfold::commands::dialog_pick {

platform::DialogRequest one_path_request(platform::DialogKind kind) {
  return {.kind = kind, .title = {}, .filters = {}};
}

std::expected<std::optional<std::string>, std::string> pick_one_path(platform::Dialogs& dialogs,
                                                                     platform::DialogKind kind) {
  auto answer = platform::await_dialog(dialogs, one_path_request(kind));
  if (!answer) return std::unexpected(std::move(answer.error()));
  // No list and an empty list both count as no choice and give an empty optional, not an error.
  // This check must stay ahead of front(), which is undefined on an empty list.
  if (!*answer || (*answer)->empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move((*answer)->front()));
}

std::expected<std::optional<std::string>, std::string> pick_file_path(platform::Dialogs& dialogs) {
  return pick_one_path(dialogs, platform::DialogKind::open_file);
}

std::expected<std::optional<std::string>, std::string> pick_out_dir_dialog(
    platform::Dialogs& dialogs) {
  return pick_one_path(dialogs, platform::DialogKind::pick_folder);
}

Answered<std::optional<std::string>> pick_out_dir_dialog_body(App&, platform::Dialogs& dialogs,
                                                              const NoArgs&) {
  return pick_out_dir_dialog(dialogs);
}

}  // namespace glimmerfold::commands::dialog_pick
