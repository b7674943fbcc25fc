#pragma once
// The edges of a window without the system's frame, as that frame would give them: a thin strip
// along each side of the content shows the resize pointer and, pressed, has the window manager
// resize the window from that side or, near its ends, from the corner. The strips take the
// pointer from the content beneath them, as a frame's border would; they are gone while the
// window is maximised or fills the screen, or cannot be resized. Main loop only.

#include <gtk/gtk.h>

namespace glimmerfold::platform::gtk {

// Puts `content` into `window` with the four strips over its edges.
void add_with_resize_border(GtkWindow* window, GtkWidget* content);

}  // namespace glimmerfold::platform::gtk
