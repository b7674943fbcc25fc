#pragma once
// The tray icon on Linux: an Ayatana AppIndicator whose title carries the tooltip, with the
// menu built from a TrayMenu and TrayIconSpec::secondary_entry as the middle click. Main loop only.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/tray_icon.hpp"

namespace glimmerfold::platform::gtk {

// A one-entry ICO (one image of the application icon) decoded with gdk-pixbuf; null when it cannot
// be read. The caller owns the reference. The window layer uses it for the window's icon list.
GdkPixbuf* decode_icon(const std::vector<std::uint8_t>& ico);

// True when a tray host (a StatusNotifierWatcher) is on the session bus, so that a hidden main
// window can be brought back from the tray.
bool tray_host_present();

struct TrayHandlers {
  std::function<void(const std::string& id)> on_menu;  // main loop: an entry was chosen
  std::function<void()> on_click;  // main loop: the menu was opened or the icon activated
};

class TrayIndicator : public TrayIcon {
 public:
  // Builds the indicator. With no StatusNotifier host it shows as an icon of the older XEmbed
  // kind where the desktop has such a tray, and stays unseen otherwise; it keeps its menu.
  static std::expected<std::shared_ptr<TrayIndicator>, std::string> create(const TrayIconSpec& spec,
                                                                           TrayHandlers handlers);
  ~TrayIndicator() override;

  std::expected<void, std::string> set_menu(const TrayMenu& menu) override;
  std::expected<void, std::string> set_tooltip(const std::string& text) override;

 private:
  TrayIndicator() = default;
  static void on_item_activate(GtkMenuItem* item, gpointer self);
  static void on_menu_show(GtkWidget* menu, gpointer self);

  AppIndicator* indicator_ = nullptr;  // null when the session has no message bus
  GtkWidget* menu_ = nullptr;          // the menu held by us while there is no indicator
  TrayHandlers handlers_;
  std::string secondary_entry_;  // the entry a middle click chooses
};

}  // namespace glimmerfold::platform::gtk
