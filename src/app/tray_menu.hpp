#pragma once
// The tray menu's entries for the window, where no tray shows them (a desktop without a
// StatusNotifier host): what the menu holds and whether the tray is there, and an entry run by
// its id through the tray's own handler.

#include <string>
#include <string_view>
#include <vector>

#include "commands/answer.hpp"
#include "commands/app.hpp"
#include "commands/command_args.hpp"

namespace glimmerfold::tray {

struct GetTrayMenuArgs {
  std::string language;  // the interface's language tag; the labels follow it
};

struct RunTrayEntryArgs {
  std::string id;
};

struct TrayMenuEntry {
  std::string id;
  std::string text;
  bool enabled = false;
};

// The menu's entries in menu order, separators left out, and whether the tray is there.
struct TrayMenu {
  bool tray_shown = false;
  std::vector<TrayMenuEntry> entries;
};

// The menu with the tray's labels in `language`.
TrayMenu tray_menu(std::string_view language, bool tray_shown);

// Main loop. The menu in the interface's language, which may be ahead of the saved settings.
commands::Answered<TrayMenu> get_tray_menu_body(App& app, const GetTrayMenuArgs& args);
// Main loop. Answers at once and runs the entry's handler as the next task of the main loop,
// as a choice from the menu would (so that "Quit" still lets the answer out). An id that is no
// enabled entry of the menu is refused with "unknown tray entry: {id}".
commands::Answered<void> run_tray_entry_body(App& app, const RunTrayEntryArgs& args);

}  // namespace glimmerfold::tray

namespace glimmerfold::infra::json {

template <>
struct RecordInfo<tray::TrayMenuEntry> {
  using R = tray::TrayMenuEntry;
  static constexpr std::string_view kName = "TrayMenuEntry";
  static constexpr std::tuple kFields{
      field("id", &R::id).required_in_answers(),
      field("text", &R::text).required_in_answers(),
      field("enabled", &R::enabled).required_in_answers(),
  };
};

template <>
struct RecordInfo<tray::TrayMenu> {
  using R = tray::TrayMenu;
  static constexpr std::string_view kName = "TrayMenu";
  static constexpr std::tuple kFields{
      field("trayShown", &R::tray_shown).required_in_answers(),
      field("entries", &R::entries).required_in_answers(),
  };
};

template <>
struct RecordInfo<tray::GetTrayMenuArgs> {
  static constexpr std::string_view kName = "GetTrayMenuArgs";
  static constexpr std::tuple kFields{field("language", &tray::GetTrayMenuArgs::language)};
};

template <>
struct RecordInfo<tray::RunTrayEntryArgs> {
  static constexpr std::string_view kName = "RunTrayEntryArgs";
  static constexpr std::tuple kFields{field("id", &tray::RunTrayEntryArgs::id)};
};

}  // namespace glimmerfold::infra::json
