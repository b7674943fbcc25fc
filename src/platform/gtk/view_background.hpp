#pragma once
// A web view's transparent background, as its window has. Main loop only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace glimmerfold::platform::gtk {

// Gives `view` a fully transparent background where `window` can show one (an alpha visual on a
// compositing screen). Elsewhere the view's background is opaque black: that is what a
// transparent page shows there, and the web engine then paints opaque layers instead of blending
// every one over transparency. Followed again whenever the screen starts or stops compositing.
void set_view_background_clear(GtkWidget* window, WebKitWebView* view);

}  // namespace glimmerfold::platform::gtk
