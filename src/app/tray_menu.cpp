/*
 * Hands the tray's menu to the window as plain entries and runs one by its id. Both commands start
 * from build_tray_menu, so the ids listed and the ids accepted have one source.
 */
#include "app/tray_menu.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "app/tray.hpp"
#include "platform/text.hpp"

namespace glimmerfold::tray {

TrayMenu tray_menu(std::string_view language, bool tray_shown) {
  TrayMenu menu{.tray_shown = tray_shown, .entries = {}};
  for (const auto& entry : tray::build_tray_menu(language)) {
    if (entry.separator()) continue;
    menu.entries.push_back({.id = entry.id, .text = entry.text, .enabled = entry.enabled});
  }
  return menu;
}

commands::Answered<TrayMenu> get_tray_menu_body(App& app, const GetTrayMenuArgs& args) {
  return tray_menu(args.language, app.services().tray_host != nullptr);
}

commands::Answered<void> run_tray_entry_body(App& app, const RunTrayEntryArgs& args) {
  tray::TrayHost* host = app.services().tray_actions;
  if (!host)
    return std::unexpected(commands::process_lacks_text("run_tray_entry", "the tray's handlers"));
  // The language is irrelevant here, since ids and enabled flags are compared, not texts.
  const auto menu = tray::build_tray_menu("en");
  const bool known = std::ranges::any_of(menu, [&](const platform::MenuEntry& entry) {
    return !entry.separator() && entry.enabled && entry.id == args.id;
  });
  if (!known)
    return std::unexpected(
        fmt::format("unknown tray entry: {}", platform::escape_control_chars(args.id)));
  // The id is copied because the task runs after this call has returned; the host is held as a
  // plain pointer and must outlive the task.
  app.shell().post([host, id = args.id] { tray::handle_tray_menu_event(*host, id); });
  return {};
}

}  // namespace glimmerfold::tray
