/*
 * Sets a web view's background to clear or opaque black by the window's visual and the screen's
 * compositing, then repeats the choice from a screen signal for as long as the view lives.
 */
#include "platform/gtk/view_background.hpp"

namespace glimmerfold::platform::gtk {
namespace {

constexpr const char* kFollowing = "glimmerfold-view-background";

void apply(GtkWidget* window, WebKitWebView* view) {
  GdkScreen* screen = gtk_widget_get_screen(window);
  const bool shows_alpha = gdk_screen_is_composited(screen) &&
                           gtk_widget_get_visual(window) == gdk_screen_get_rgba_visual(screen);
  const GdkRGBA colour{0, 0, 0, shows_alpha ? 0.0 : 1.0};
  webkit_web_view_set_background_color(view, &colour);
}

void on_composited_changed(GdkScreen*, gpointer data) {
  auto* view = WEBKIT_WEB_VIEW(data);
  // The window is looked up anew each time; a view outside any window has no toplevel and is left
  // alone.
  if (GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view)); gtk_widget_is_toplevel(window))
    apply(window, view);
}

}  // namespace

void set_view_background_clear(GtkWidget* window, WebKitWebView* view) {
  apply(window, view);
  // The mark keeps repeated calls from connecting the handler again; they still apply the colour.
  if (g_object_get_data(G_OBJECT(view), kFollowing) != nullptr) return;
  g_object_set_data(G_OBJECT(view), kFollowing, GINT_TO_POINTER(1));
  // Disconnected when the view goes.
  g_signal_connect_object(gtk_widget_get_screen(window), "composited-changed",
                          G_CALLBACK(on_composited_changed), view, GConnectFlags{});
}

}  // namespace glimmerfold::platform::gtk
