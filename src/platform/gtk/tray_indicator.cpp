#include "platform/gtk/tray_indicator.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>

#include "app_identity.hpp"
#include "platform/ico.hpp"

namespace glimmerfold::platform::gtk {
namespace {

constexpr const char* kIconName = "glimmerfold-tray";
constexpr const char* kFallbackIconName = "application-x-executable";
constexpr const char* kEntryIdKey = "glimmerfold-tray-id";

// The indicator takes icons by name from a folder: the chosen image is written into a folder
// of this user's own runtime directory. Returns that folder, or empty when it cannot be made.
std::string write_icon_file(const std::vector<std::uint8_t>& ico) {
  GdkPixbuf* pixbuf = decode_icon(ico);
  if (pixbuf == nullptr) return {};
  const std::filesystem::path folder =
      std::filesystem::path(g_get_user_runtime_dir()) / "glimmerfold-tray";
  std::string out;
  if (g_mkdir_with_parents(folder.c_str(), 0700) == 0) {
    const auto file = folder / (std::string(kIconName) + ".png");
    if (gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr)) out = folder.string();
  }
  g_object_unref(pixbuf);
  return out;
}

// The indicator's own fallback icon (used while the session bus has no StatusNotifier host)
// looks the theme folder up in the default icon theme's search path, and that search reads past
// the end of the list unless it finds the folder. The folder is put there first, which is also
// what lets the fallback find the icon by name.
void add_to_icon_search_path(const std::string& folder) {
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  if (theme == nullptr) return;
  gchar** path = nullptr;
  gint count = 0;
  gtk_icon_theme_get_search_path(theme, &path, &count);
  bool present = false;
  for (gint i = 0; i < count && !present; ++i) present = folder == path[i];
  g_strfreev(path);
  if (!present) gtk_icon_theme_append_search_path(theme, folder.c_str());
}

bool session_bus_reachable() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  g_object_unref(bus);
  return true;
}

}  // namespace

GdkPixbuf* decode_icon(const std::vector<std::uint8_t>& ico) {
  // gdk-pixbuf's ICO reader knows only bitmap entries; a PNG entry goes to its PNG reader.
  const auto image = single_entry_image(ico);
  if (image.bytes.empty()) return nullptr;
  const auto bytes = image.png ? image.bytes : std::span<const std::uint8_t>(ico);
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(image.png ? "png" : "ico", nullptr);
  if (loader == nullptr) return nullptr;
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf != nullptr) g_object_ref(pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

bool tray_host_present() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply != nullptr) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return owned;
}

std::expected<std::shared_ptr<TrayIndicator>, std::string> TrayIndicator::create(
    const TrayIconSpec& spec, TrayHandlers handlers) {
  std::shared_ptr<TrayIndicator> self(new TrayIndicator());
  self->handlers_ = std::move(handlers);
  self->secondary_entry_ = spec.secondary_entry;
  // Without a session bus the indicator library has no one to talk to and crashes later in its
  // own callbacks; the menu is then built and kept on its own.
  if (!session_bus_reachable()) {
    if (auto set = self->set_menu(spec.menu); !set) return std::unexpected(set.error());
    return self;
  }
  const std::string theme_path = spec.icon ? write_icon_file(*spec.icon) : std::string();
  if (!theme_path.empty()) add_to_icon_search_path(theme_path);
  const std::string id(kAppIdentifier);
  AppIndicator* indicator =
      theme_path.empty() ? app_indicator_new(id.c_str(), kFallbackIconName,
                                             APP_INDICATOR_CATEGORY_APPLICATION_STATUS)
                         : app_indicator_new_with_path(id.c_str(), kIconName,
                                                       APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                       theme_path.c_str());
  if (indicator == nullptr) return std::unexpected(std::string("failed to create tray indicator"));
  self->indicator_ = indicator;
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  if (auto set = self->set_menu(spec.menu); !set) return std::unexpected(set.error());
  if (auto set = self->set_tooltip(spec.tooltip); !set) return std::unexpected(set.error());
  return self;
}

TrayIndicator::~TrayIndicator() {
  if (indicator_ != nullptr) g_object_unref(indicator_);
  if (menu_ != nullptr) g_object_unref(menu_);
}

// Main loop: a menu entry was chosen.
void TrayIndicator::on_item_activate(GtkMenuItem* item, gpointer self) {
  const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kEntryIdKey));
  auto* tray = static_cast<TrayIndicator*>(self);
  if (id != nullptr && tray->handlers_.on_menu) tray->handlers_.on_menu(id);
}

// Main loop: the menu opened, which is the indicator's only click the application sees.
void TrayIndicator::on_menu_show(GtkWidget*, gpointer self) {
  auto* tray = static_cast<TrayIndicator*>(self);
  if (tray->handlers_.on_click) tray->handlers_.on_click();
}

std::expected<void, std::string> TrayIndicator::set_menu(const TrayMenu& menu) {
  GtkWidget* widget = gtk_menu_new();
  if (widget == nullptr) return std::unexpected(std::string("gtk_menu_new failed"));
  GtkWidget* secondary_item = nullptr;
  for (const auto& entry : menu) {
    GtkWidget* item = entry.separator() ? gtk_separator_menu_item_new()
                                        : gtk_menu_item_new_with_label(entry.text.c_str());
    if (!entry.separator()) {
      g_object_set_data_full(G_OBJECT(item), kEntryIdKey, g_strdup(entry.id.c_str()), g_free);
      gtk_widget_set_sensitive(item, entry.enabled);
      g_signal_connect(item, "activate", G_CALLBACK(on_item_activate), this);
      if (entry.id == secondary_entry_) secondary_item = item;
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(widget), item);
  }
  g_signal_connect(widget, "show", G_CALLBACK(on_menu_show), this);
  gtk_widget_show_all(widget);
  if (indicator_ == nullptr) {
    if (menu_ != nullptr) g_object_unref(menu_);
    menu_ = GTK_WIDGET(g_object_ref_sink(widget));
    return {};
  }
  app_indicator_set_menu(indicator_, GTK_MENU(widget));
  // A middle click (the secondary activation) chooses the secondary entry ("Open").
  if (secondary_item != nullptr)
    app_indicator_set_secondary_activate_target(indicator_, secondary_item);
  return {};
}

std::expected<void, std::string> TrayIndicator::set_tooltip(const std::string& text) {
  if (indicator_ == nullptr) return {};
  app_indicator_set_title(indicator_, text.c_str());
  return {};
}

}  // namespace glimmerfold::platform::gtk
