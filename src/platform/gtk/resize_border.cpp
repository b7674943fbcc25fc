/*
 * Lays four event boxes over a window's content in a GtkOverlay and turns presses on them into
 * resize drags run by the window manager. Each box has a Strip as its handlers' data: motion and
 * enter events reach show_edge, which sets the cursor, and presses start the drag. Both paths ask
 * edge_under, so the pointer shown and the edge dragged agree. A Strips record on the window hides
 * or shows the boxes when the window's state or resizability changes. Both records belong to
 * signal closures, which free them when their handlers go.
 */
#include "platform/gtk/resize_border.hpp"

#include <array>

namespace glimmerfold::platform::gtk {
namespace {

constexpr int kBorder = 4;   // logical pixels of each strip, across its side
constexpr int kCorner = 16;  // the length at each end of a side that resizes from the corner

enum class Side { top, bottom, left, right };

struct Strip {
  GtkWindow* window = nullptr;
  Side side = Side::top;
  GdkWindowEdge shown{};  // the edge whose pointer the strip shows
  // Needed because the zero value of `shown` is GDK_WINDOW_EDGE_NORTH_WEST, a real edge: without
  // the flag, a pointer that first came onto a north-west corner would seem already shown and get
  // no cursor.
  bool has_shown = false;
};

// The edge a press at `along` (from the start of the strip, left or top) resizes from.
GdkWindowEdge edge_at(Side side, double along, int length) {
  // On a side 200 long, positions below 16 are the start corner, 184 and up the end corner, and
  // the rest the plain side. On a side shorter than 32 the two ranges overlap, and the start wins
  // because it is tested first.
  const bool start = along < kCorner;
  const bool end = along >= length - kCorner;
  switch (side) {
    case Side::top:
      return start ? GDK_WINDOW_EDGE_NORTH_WEST
             : end ? GDK_WINDOW_EDGE_NORTH_EAST
                   : GDK_WINDOW_EDGE_NORTH;
    case Side::bottom:
      return start ? GDK_WINDOW_EDGE_SOUTH_WEST
             : end ? GDK_WINDOW_EDGE_SOUTH_EAST
                   : GDK_WINDOW_EDGE_SOUTH;
    case Side::left:
      return start ? GDK_WINDOW_EDGE_NORTH_WEST
             : end ? GDK_WINDOW_EDGE_SOUTH_WEST
                   : GDK_WINDOW_EDGE_WEST;
    case Side::right:
      return start ? GDK_WINDOW_EDGE_NORTH_EAST
             : end ? GDK_WINDOW_EDGE_SOUTH_EAST
                   : GDK_WINDOW_EDGE_EAST;
  }
  // Reached only with a value outside the four enumerators.
  return GDK_WINDOW_EDGE_SOUTH_EAST;
}

const char* cursor_name(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST:
      return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH:
      return "n-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST:
      return "ne-resize";
    case GDK_WINDOW_EDGE_WEST:
      return "w-resize";
    case GDK_WINDOW_EDGE_EAST:
      return "e-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST:
      return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH:
      return "s-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST:
      return "se-resize";
  }
  return "default";
}

// Position and length are taken along x for top and bottom, along y for left and right. The length
// is the allocation at the time of the event, so the end corner moves as the window is resized.
GdkWindowEdge edge_under(GtkWidget* widget, const Strip& strip, double x, double y) {
  const bool across = strip.side == Side::top || strip.side == Side::bottom;
  return edge_at(
      strip.side, across ? x : y,
      across ? gtk_widget_get_allocated_width(widget) : gtk_widget_get_allocated_height(widget));
}

// Main loop: the pointer moved over a strip, or came onto it.
void show_edge(GtkWidget* widget, Strip& strip, double x, double y) {
  const GdkWindowEdge edge = edge_under(widget, strip, x, y);
  if (strip.has_shown && strip.shown == edge) return;
  GdkWindow* window = gtk_widget_get_window(widget);
  // Nothing is recorded on this way out, so the next event tries again.
  if (!window) return;
  GdkCursor* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(widget), cursor_name(edge));
  // A null cursor makes the window use its parent's. The window keeps its own reference, so ours
  // is dropped next.
  gdk_window_set_cursor(window, cursor);
  if (cursor) g_object_unref(cursor);
  strip.shown = edge;
  strip.has_shown = true;
}

gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
  show_edge(widget, *static_cast<Strip*>(data), event->x, event->y);
  return TRUE;
}

gboolean on_enter(GtkWidget* widget, GdkEventCrossing* event, gpointer data) {
  show_edge(widget, *static_cast<Strip*>(data), event->x, event->y);
  return TRUE;
}

// Main loop: the window manager takes the pointer from here and resizes the window as it moves,
// from the press's own place and time.
gboolean on_press(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  const auto& strip = *static_cast<Strip*>(data);
  // Other buttons and the extra double-click event start no drag, but TRUE still ends their
  // handling here, so the strip's ancestors do not get them.
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return TRUE;
  gtk_window_begin_resize_drag(strip.window, edge_under(widget, strip, event->x, event->y),
                               static_cast<gint>(event->button), static_cast<gint>(event->x_root),
                               static_cast<gint>(event->y_root), event->time);
  return TRUE;
}

void delete_strip(gpointer data, GClosure*) {
  delete static_cast<Strip*>(data);
}

GtkWidget* make_strip(GtkWindow* window, Side side) {
  GtkWidget* box = gtk_event_box_new();
  // No drawing of its own: the content stays visible beneath.
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);
  const bool across = side == Side::top || side == Side::bottom;
  // -1 leaves the length unset: the fill alignment below stretches the strip along its side, while
  // start or end alignment holds its thin dimension against the window's edge.
  gtk_widget_set_size_request(box, across ? -1 : kBorder, across ? kBorder : -1);
  gtk_widget_set_halign(box, side == Side::left    ? GTK_ALIGN_START
                             : side == Side::right ? GTK_ALIGN_END
                                                   : GTK_ALIGN_FILL);
  gtk_widget_set_valign(box, side == Side::top      ? GTK_ALIGN_START
                             : side == Side::bottom ? GTK_ALIGN_END
                                                    : GTK_ALIGN_FILL);
  gtk_widget_add_events(box,
                        GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_ENTER_NOTIFY_MASK);
  auto* strip = new Strip{.window = window, .side = side};
  // Only this connection carries delete_strip: the three handlers share one Strip, and a second
  // destroy notifier would free it twice. Disconnecting this handler alone would leave the other
  // two with a dangling pointer.
  g_signal_connect_data(box, "motion-notify-event", G_CALLBACK(on_motion), strip, delete_strip,
                        GConnectFlags{});
  g_signal_connect(box, "enter-notify-event", G_CALLBACK(on_enter), strip);
  g_signal_connect(box, "button-press-event", G_CALLBACK(on_press), strip);
  return box;
}

struct Strips {
  std::array<GtkWidget*, 4> boxes{};
};

// Main loop: a maximised or full-screen window has no edges to pull; one that cannot be resized
// neither.
void follow_state(GtkWindow* window, const Strips& strips) {
  // Before the window is realized it has no GdkWindow; the empty state then leaves resizability
  // alone to decide.
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  const GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
  const bool pullable = gtk_window_get_resizable(window) &&
                        !(state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN));
  for (GtkWidget* box : strips.boxes) gtk_widget_set_visible(box, pullable);
}

gboolean on_window_state(GtkWidget* widget, GdkEventWindowState*, gpointer data) {
  follow_state(GTK_WINDOW(widget), *static_cast<const Strips*>(data));
  // FALSE lets the event's other handlers run.
  return FALSE;
}

void on_resizable(GObject* window, GParamSpec*, gpointer data) {
  follow_state(GTK_WINDOW(window), *static_cast<const Strips*>(data));
}

void delete_strips(gpointer data, GClosure*) {
  delete static_cast<Strips*>(data);
}

}  // namespace

// GtkWindow holds a single child, so `window` must still be empty. The overlay and strips are
// shown here, but showing `content` and the window is left to the caller.
void add_with_resize_border(GtkWindow* window, GtkWidget* content) {
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), content);
  auto* strips = new Strips;
  std::size_t i = 0;
  // Later overlay children lie above earlier ones, so left and right cover the ends of top and
  // bottom. The overlap does not change the result: at (2, 2) the top and left strips both give
  // north-west.
  for (Side side : {Side::top, Side::bottom, Side::left, Side::right}) {
    GtkWidget* box = make_strip(window, side);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), box);
    gtk_widget_show(box);
    strips->boxes.at(i++) = box;
  }
  // The array is filled before either handler can read it. Only this connection frees it; the
  // notify handler borrows the same pointer.
  g_signal_connect_data(window, "window-state-event", G_CALLBACK(on_window_state), strips,
                        delete_strips, GConnectFlags{});
  g_signal_connect(window, "notify::resizable", G_CALLBACK(on_resizable), strips);
  gtk_container_add(GTK_CONTAINER(window), overlay);
  gtk_widget_show(overlay);
}

}  // namespace glimmerfold::platform::gtk
