#pragma once
// The tray icon as the platform builds it: its menu model, what it is built from, and what the
// application may change on it afterwards.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace glimmerfold::platform {

struct MenuEntry {
  std::string id;  // empty for a separator
  std::string text;
  bool enabled = true;
  bool separator() const { return id.empty(); }
  bool operator==(const MenuEntry&) const = default;
};
using TrayMenu = std::vector<MenuEntry>;

// Main loop only.
struct TrayIcon {
  virtual ~TrayIcon() = default;
  virtual std::expected<void, std::string> set_menu(const TrayMenu& menu) = 0;
  virtual std::expected<void, std::string> set_tooltip(const std::string& text) = 0;
};

// What the platform needs to build the tray icon.
struct TrayIconSpec {
  TrayMenu menu;
  std::string tooltip;
  // A one-entry ICO at the small icon size; nullopt: the platform's default window icon.
  std::optional<std::vector<std::uint8_t>> icon;
  // The id of the entry that a middle click on the icon chooses; empty: none.
  std::string secondary_entry;
};

}  // namespace glimmerfold::platform
