#include "platform/gtk/gtk_window_look.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>

#include "platform/gtk/tray_indicator.hpp"
#include "platform/gtk/view_background.hpp"

namespace glimmerfold::platform::gtk {
namespace {

class GtkWindowLook final : public WindowLook {
 public:
  GtkWindowLook(GtkWidget* window, WebKitWebView* view, IconImages* icons)
      : window_(window), view_(view), icons_(icons) {}

  std::expected<void, std::string> set_shadow(bool) override {
    // An undecorated window gets its shadow from the compositor, as far as it draws one.
    return {};
  }

  std::expected<void, std::string> set_window_background_transparent() override {
    // Without a compositor there is no alpha channel: the colour is set all the same and the
    // window is merely drawn opaque.
    GdkScreen* screen = gtk_widget_get_screen(window_);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen);
        visual != nullptr && gdk_screen_is_composited(screen))
      gtk_widget_set_visual(window_, visual);
    gtk_widget_set_app_paintable(window_, TRUE);
    GtkCssProvider* css = gtk_css_provider_new();
    GError* error = nullptr;
    gtk_css_provider_load_from_data(css, "window { background-color: rgba(0,0,0,0); }", -1, &error);
    if (error != nullptr) {
      std::string message = error->message;
      g_error_free(error);
      g_object_unref(css);
      return std::unexpected(message);
    }
    gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    return {};
  }

  std::expected<void, std::string> set_webview_background_transparent() override {
    set_view_background_clear(window_, view_);
    return {};
  }

  std::expected<void, std::string> set_icon_list(
      std::span<const std::vector<std::uint8_t>> icons) override {
    GList* list = nullptr;
    if (const auto* ready = icons_ ? icons_->images_for(icons) : nullptr) {
      for (GdkPixbuf* pixbuf : *ready) list = g_list_append(list, g_object_ref(pixbuf));
    } else {
      for (const auto& icon : icons)
        if (GdkPixbuf* pixbuf = decode_icon(icon)) list = g_list_append(list, pixbuf);
    }
    if (list == nullptr) return std::unexpected(std::string("no icon image could be decoded"));
    gtk_window_set_icon_list(GTK_WINDOW(window_), list);
    g_list_free_full(list, g_object_unref);
    return {};
  }

 private:
  GtkWidget* window_;
  WebKitWebView* view_;
  IconImages* icons_;
};

}  // namespace

// The pixbuf types are registered here, before the thread starts: registered by the thread
// while the toolkit's start on the main thread initialises a class that names them, the two wait
// for each other for ever (the type system's class lock against the types' one-time start).
static std::vector<std::vector<std::uint8_t>> with_pixbuf_types(
    std::vector<std::vector<std::uint8_t>> icons) {
  g_type_ensure(GDK_TYPE_PIXBUF);
  g_type_ensure(GDK_TYPE_PIXBUF_ANIMATION);
  g_type_ensure(GDK_TYPE_PIXBUF_LOADER);
  return icons;
}

IconImages::IconImages(std::vector<std::vector<std::uint8_t>> icons)
    : icons_(with_pixbuf_types(std::move(icons))), decoding_(std::async(std::launch::async, [this] {
        std::vector<GdkPixbuf*> images;
        for (const auto& icon : icons_)
          if (GdkPixbuf* pixbuf = decode_icon(icon)) images.push_back(pixbuf);
        return images;
      })) {}

IconImages::~IconImages() {
  if (!taken_) images_ = decoding_.get();
  for (GdkPixbuf* pixbuf : images_) g_object_unref(pixbuf);
}

const std::vector<GdkPixbuf*>* IconImages::images_for(
    std::span<const std::vector<std::uint8_t>> icons) {
  if (!std::ranges::equal(icons, icons_)) return nullptr;
  if (!taken_) {
    images_ = decoding_.get();
    taken_ = true;
  }
  return &images_;
}

std::unique_ptr<WindowLook> window_look(const GtkShell& shell, std::string_view label,
                                        IconImages* icons) {
  const auto native = shell.native_window(label);
  if (native.window == nullptr || native.view == nullptr) return nullptr;
  return std::make_unique<GtkWindowLook>(static_cast<GtkWidget*>(native.window),
                                         static_cast<WebKitWebView*>(native.view), icons);
}

}  // namespace glimmerfold::platform::gtk
