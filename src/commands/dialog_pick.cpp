#include "commands/dialog_pick.hpp"

namespace glimmerfold::commands::dialog_pick {

std::expected<std::optional<std::string>, std::string> pick_file_path(platform::Dialogs& dialogs) {
  auto answer = platform::await_dialog(
      dialogs, {.kind = platform::DialogKind::open_file, .title = {}, .filters = {}});
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (!*answer || (*answer)->empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move((*answer)->front()));
}

}  // namespace glimmerfold::commands::dialog_pick
