/*
 * Runs the program's windows on GTK 3 and WebKitGTK: web views load pages through registered URI
 * schemes, send commands in as script messages and get events back as script calls. Signal
 * handlers receive a raw pointer to their window's record, which the shell's window map owns, so a
 * window that goes must leave that map and lose its navigation guard in step. Windows belong to
 * the main loop; other threads come in through posted tasks, and the queue of events has a lock of
 * its own. Consecutive events are gathered into a run, and a posted task closes the open run,
 * which keeps tasks and events in the order they were issued.
 */
#include "platform/gtk/gtk_shell.hpp"

#include <fmt/format.h>
#include <gio/gunixinputstream.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <utility>

#include "log.hpp"
#include "platform/gtk/automation.hpp"
#include "platform/gtk/resize_border.hpp"
#include "platform/gtk/view_background.hpp"
#include "platform/local_files.hpp"
#include "platform/panic_handler.hpp"
#include "platform/shell_events.hpp"
#include "platform/text.hpp"
#include "platform/window_scale.hpp"

// Generated from resources/glimmerfold.gresource.xml.
extern "C" void glimmerfold_register_resource(void);

namespace glimmerfold::platform::gtk {
namespace {

// Prefix that resource_text puts before a name, so "scripts/self_test.js" is looked up as this
// path followed by that name. It has to agree with the prefix in the resource description.
constexpr const char* kResourceRoot = "/com/vesk/glimmerfold/";
constexpr const char* kScheme = "glimmerfold";
// Name of the script message handler: pages reach it as window.webkit.messageHandlers.glimmerfold.
// The signal detail and the registration in create_window both use it, and a mismatch between them
// would leave page messages unheard.
constexpr const char* kHandler = "glimmerfold";
constexpr const char* kAssetScheme = "asset";

auto logger() {
  return log::get("glimmerfold_lib::platform::gtk");
}

std::string no_window(std::string_view label) {
  return fmt::format("window not found: {}", label);
}

// The window's sizes for the page's own under the desktop's text scale, which the web view
// zooms its pages by: WebKit takes it from the screen's resolution, which GDK_DPI_SCALE and the
// desktop's font resolution set. The window has no monitor yet; the primary one holds it.
WindowSizes page_sizes(GtkWidget* window, const WindowSpec& spec) {
  GdkScreen* screen = gtk_widget_get_screen(window);
  const double scale = text_scale_of(gdk_screen_get_resolution(screen));
  std::optional<WindowSize> work_area;
  GdkDisplay* display = gdk_screen_get_display(screen);
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // Some displays name no primary monitor, so the first one stands in. With no monitor at all the
  // work area stays empty, and text_scaled_sizes is told that there is none to go by.
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (monitor) {
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    work_area = WindowSize{area.width, area.height};
  }
  const WindowSizes sizes = text_scaled_sizes({spec.width, spec.height},
                                              {spec.min_width, spec.min_height}, scale, work_area);
  if (scale != 1)
    logger()->info("text scale {}: window \"{}\" opens at {}x{}, least {}x{}", scale, spec.label,
                   sizes.size.width, sizes.size.height, sizes.least.width, sizes.least.height);
  return sizes;
}

// Copies a compiled-in resource into a string, or gives nullopt when the lookup fails. The copy
// takes its length from GBytes, since resource data need not end in a zero byte, and it stays
// valid after the GBytes reference is dropped.
std::optional<std::string> resource_text(const std::string& name) {
  GError* error = nullptr;
  GBytes* bytes = g_resources_lookup_data((std::string(kResourceRoot) + name).c_str(),
                                          G_RESOURCE_LOOKUP_FLAGS_NONE, &error);
  if (!bytes) {
    g_clear_error(&error);
    return std::nullopt;
  }
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string text(data, size);
  g_bytes_unref(bytes);
  return text;
}

// Runs one posted task on the main loop.
gboolean run_posted(gpointer data) {
  // An exception must not unwind through GLib's C frames, so it stops here and is reported. The
  // source is removed either way: a task that threw is not tried again.
  try {
    (*static_cast<std::function<void()>*>(data))();
  } catch (...) {
    report_panic(std::current_exception());
  }
  return G_SOURCE_REMOVE;
}

// Destroy notification of a posted task. GLib calls it when the source goes away, whether the task
// ran or was dropped with its context, so run_posted must not delete the function itself.
void delete_posted(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

// Atoms are interned, one per name, so comparing the pointers is enough to find the type
// "text/uri-list" among what the drag offers.
bool offers_uris(GdkDragContext* context) {
  GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
  return false;
}

// A drag from another program carrying files; drags inside the page stay the page's own.
bool is_file_drag(GtkWidget* widget, GdkDragContext* context) {
  (void)widget;
  return gtk_drag_get_source_widget(context) == nullptr && offers_uris(context);
}

Position position(int x, int y) {
  return {.x = x, .y = y};
}

// Local files for the pages: a scheme of its own, secure (so secure pages may load it) and
// CORS-enabled (so images with a cross-origin mode load from the app's page).
void register_asset_scheme(WebKitWebContext* context, WebKitURISchemeRequestCallback handler,
                           gpointer data) {
  webkit_web_context_register_uri_scheme(context, kAssetScheme, handler, data, nullptr);
  auto* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAssetScheme);
}

}  // namespace

// Installs the process-wide GLib log writer, which sends warnings to the program's log as
// warnings, and critical messages and errors as errors. Lesser levels are reported as handled
// without being written, which keeps GLib from printing them itself. GLib accepts a writer once
// per process, so this must not be called a second time.
void route_toolkit_log() {
  // Runs on whichever thread GLib logs from.
  g_log_set_writer_func(
      +[](GLogLevelFlags level, const GLogField* fields, gsize count,
          gpointer) -> GLogWriterOutput {
        if (!(level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)))
          return G_LOG_WRITER_HANDLED;
        std::string_view domain = "glib", message;
        for (gsize i = 0; i < count; ++i) {
          std::string_view key = fields[i].key;
          // A length of -1 marks a zero-terminated string. Fields with an explicit length may hold
          // binary data or lack the final zero, so reading them as C strings could run past their
          // end.
          if (fields[i].length != -1) continue;  // only the text fields
          if (key == "GLIB_DOMAIN") domain = static_cast<const char*>(fields[i].value);
          if (key == "MESSAGE") message = static_cast<const char*>(fields[i].value);
        }
        if (level & G_LOG_LEVEL_WARNING)
          logger()->warn("{}: {}", domain, message);
        else
          logger()->error("{}: {}", domain, message);
        return G_LOG_WRITER_HANDLED;
      },
      nullptr, nullptr);
}

// One window's record, owned by the shell's window map. Its address is the user data of the GTK
// and WebKit signals connected in create_window, so the record must stay at that address, and
// alive, while those handlers can still run.
struct GtkShell::Window {
  GtkShell* shell = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  // Set when a load ends and never cleared, so a later navigation does not make the window count
  // as not loaded. WebKit also signals the end after a failed load: this says that loading is
  // over, not that it went well.
  bool loaded = false;
  // Set by the first map event and kept when the window is hidden again. Together with `loaded` it
  // decides when the main window counts as shown.
  bool mapped = false;
  // Tells the first motion of a drag, sent as an enter event, from the following ones, sent as
  // over events. Leaving the view or receiving the dropped data clears it.
  bool dragging = false;  // a file drag is over the view
  // Where the primary button went down on the view, on the screen, while it is held: a move
  // the page starts once the pointer has left that place still keeps it under the pointer.
  std::optional<Point> pressed;
  std::optional<Theme> theme;  // chosen by the page; none: the system's
};

// The C callbacks of GTK and WebKit; each runs on the main loop.
struct ShellAccess {
  // Automation hook (does nothing unless the program was started with "--automation"): a
  // driver's session is handed the main window's web view.
  static void attach_automation(GtkShell* shell, WebKitWebContext* context) {
    // The web context is built before the shell has a window, so the main window is looked up when
    // a session asks, not now. Null is the answer while there is none.
    gtk::attach_automation(context, [shell]() -> WebKitWebView* {
      GtkShell::Window* w = shell->find(kMainWindowLabel);
      return w ? w->view : nullptr;
    });
  }

  // Serves the app's own pages from the asset source; a request without a path is looked up as
  // "/". Unknown paths finish with a not-found error, which the page sees as a failed load.
  static void on_scheme(WebKitURISchemeRequest* request, gpointer data) {
    auto* shell = static_cast<GtkShell*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto asset = shell->assets_.lookup(path ? path : "/");
    if (!asset) {
      GError* error =
          g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path ? path : "");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    // g_bytes_new copies the data, so the stream does not depend on `asset`, which ends with this
    // function. WebKit keeps its own reference to the stream, which is why both local references
    // can be dropped below.
    GBytes* bytes = g_bytes_new(asset->bytes.data(), asset->bytes.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(asset->bytes.size()),
                                     asset->content_type.c_str());
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  // Runs on the main loop for every "asset://localhost/<encoded path>" request of any page: the
  // file streamed from the descriptor the scope check opened, or an error status with a short
  // text; never a file outside the scope. The scope is told which window's page asks, so that
  // only the pages it trusts read local files.
  static void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* shell = static_cast<GtkShell*>(data);
    // A request from a view that is in none of the shell's windows gets an empty label and an
    // empty address. open_local_asset then decides about a page it cannot place, rather than about
    // one mistaken for a known window.
    const GtkShell::Window* w = shell->showing(webkit_uri_scheme_request_get_web_view(request));
    const char* page_uri = w ? webkit_web_view_get_uri(w->view) : nullptr;
    const AssetPage page{w ? std::string_view(w->label) : std::string_view(),
                         page_uri ? std::string_view(page_uri) : std::string_view()};
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto asset = open_local_asset(page, path ? path : "", home_folder(), shell->guards_.asset_scope,
                                  shell->guards_.content_types);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    // The allow-origin header is added only when the request names an origin and
    // asset_allowed_origin returns a value for it. Without the header, a cross-origin image
    // request is refused by the page's engine even though the file was read.
    if (SoupMessageHeaders* asked = webkit_uri_scheme_request_get_http_headers(request))
      if (const char* origin = soup_message_headers_get_one(asked, "Origin"))
        if (auto allowed = asset_allowed_origin(origin))
          soup_message_headers_append(headers, "Access-Control-Allow-Origin", allowed->c_str());
    GInputStream* stream = nullptr;
    gint64 length = 0;
    if (asset) {
      length = static_cast<gint64>(asset->file.size);
      // Ownership of the descriptor passes to the stream: release() stops the handle from closing
      // it, and TRUE makes the stream close it. Reopening by path here instead could read a
      // different file from the one that was checked.
      stream = g_unix_input_stream_new(asset->file.handle.release(), TRUE);
    } else {
      logger()->debug("asset refused ({}): {}", asset.error().status, asset.error().message);
      GBytes* body = g_bytes_new(asset.error().message.data(), asset.error().message.size());
      length = static_cast<gint64>(asset.error().message.size());
      stream = g_memory_input_stream_new_from_bytes(body);
      g_bytes_unref(body);
    }
    // The length announced is the file size found at opening, or the size of the error text. The
    // response holds its own references to the stream, so both are released once the request is
    // finished.
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    webkit_uri_scheme_response_set_status(
        response, asset ? 200 : static_cast<guint>(asset.error().status), nullptr);
    webkit_uri_scheme_response_set_content_type(
        response, asset ? asset->content_type.c_str() : "text/plain; charset=utf-8");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
  }

  // Answers a page scheme by calling its PageSource with the text after the first "?". For an
  // address ending in "?lang=en" the source gets "lang=en"; without a question mark it gets an
  // empty view. The view points into WebKit's string, so it holds only during the call.
  static void on_page_scheme(WebKitURISchemeRequest* request, gpointer data) {
    const auto* page = static_cast<const GtkShell::PageSource*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::string_view address = uri ? uri : "";
    const auto mark = address.find('?');
    std::string body =
        (*page)(mark == std::string_view::npos ? std::string_view{} : address.substr(mark + 1));
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(body.size()),
                                     "text/html; charset=utf-8");
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  // Takes one command from a page and hands it to the call handler together with a reply to be
  // settled later. It starts out with the "invalid command message" error, so a value that is not
  // a string is refused without being parsed. TRUE tells WebKit that the reply is dealt with here,
  // at once or later.
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer data) {
    auto* w = static_cast<GtkShell::Window*>(data);
    GtkShell* shell = w->shell;
    std::expected<CommandMessage, std::string> message =
        std::unexpected(std::string("invalid command message: expected {cmd, args} JSON text"));
    if (jsc_value_is_string(value)) {
      char* text = jsc_value_to_string(value);
      message = parse_command_message(text);
      g_free(text);
    }
    if (!message) {
      webkit_script_message_reply_return_error_message(reply, message.error().c_str());
      return TRUE;
    }
    // Both references outlive this callback, as the answer may come long after it returns. The
    // posted task below drops them once the answer is delivered, so the sink must run at most
    // once: a second run would use and release objects already given up.
    webkit_script_message_reply_ref(reply);
    JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    // The answer may come from a worker; it is handed to WebKit on the main loop.
    auto sink = [shell, reply, context](ReplyValue answer) {
      shell->post([reply, context, answer = std::move(answer)] {
        if (answer) {
          JSCValue* text = jsc_value_new_string(context, answer->c_str());
          webkit_script_message_reply_return_value(reply, text);
          g_object_unref(text);
        } else {
          webkit_script_message_reply_return_error_message(reply, answer.error().c_str());
        }
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
      });
    };
    CommandCall call{std::move(message->name), std::move(message->args), w->label,
                     webkit_web_view_get_uri(w->view) ? webkit_web_view_get_uri(w->view) : "",
                     std::make_shared<Reply>(std::move(sink))};
    if (shell->handler_)
      shell->handler_(std::move(call));
    else
      call.reply->reject("no call handler");
    return TRUE;
  }

  // Before a web view navigates: the main window's view stays on the app's own pages, since
  // they are what the permission list trusts.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
    // Only navigations and new-window requests are checked here. Other decisions, such as those on
    // a response, return FALSE and so fall to WebKit's default handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    const auto* w = static_cast<const GtkShell::Window*>(data);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // FALSE lets WebKit carry on with the navigation. A refusal needs both steps below: ignore()
    // settles the decision, and TRUE keeps the default handler from settling it again. A request
    // without an address is judged as the empty string.
    if (w->shell->guards_.navigation_allowed(w->label, uri ? uri : "")) return FALSE;
    logger()->warn("navigation of window {} to {} refused", w->label, uri ? uri : "");
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static void guard_navigation(GtkShell::Window* w) {
    g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), w);
  }

  // The view goes after its window; its navigation guard must not see the window freed.
  static void drop_navigation_guard(GtkShell::Window* w) {
    g_signal_handlers_disconnect_by_func(w->view, reinterpret_cast<gpointer>(on_decide_policy), w);
  }

  // Waits for the last stage of a load; the earlier stages change nothing. Loading and mapping can
  // finish in either order, so this handler and on_map both set their own flag and then ask
  // check_main_ready.
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* w = static_cast<GtkShell::Window*>(data);
    if (event != WEBKIT_LOAD_FINISHED) return;
    w->loaded = true;
    w->shell->check_main_ready();
  }

  static gboolean on_map(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<GtkShell::Window*>(data);
    w->mapped = true;
    w->shell->check_main_ready();
    return FALSE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<GtkShell::Window*>(data);
    w->shell->window_destroyed(w->label);
  }

  // Sends the new size to the pages with the window's label. The numbers are GTK's own units, not
  // multiplied by the scale factor as those of window_state are. FALSE lets GTK go on to lay out
  // the window.
  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
    auto* w = static_cast<GtkShell::Window*>(data);
    (void)w->shell->emit(
        kWindowResizedEvent,
        WindowResizedPayload{.label = w->label, .width = event->width, .height = event->height});
    return FALSE;
  }

  static gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* w = static_cast<GtkShell::Window*>(data);
    if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
    // Connected to both press and release, so it tells them apart by type. Whatever is not a
    // release, a double press included, records the place in root coordinates, the same system
    // start_dragging passes to the window manager.
    if (event->type == GDK_BUTTON_RELEASE)
      w->pressed.reset();
    else
      w->pressed = Point{static_cast<int>(event->x_root), static_cast<int>(event->y_root)};
    return FALSE;  // the page has it all the same
  }

  // Accepts a file drag over the view. TRUE keeps the web view's own handler from treating it as
  // page content, and the copy status tells the source that a drop would be taken. Drags that
  // start inside the program return FALSE and are left to WebKit.
  static gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                 guint time, gpointer data) {
    auto* w = static_cast<GtkShell::Window*>(data);
    if (!is_file_drag(widget, context)) return FALSE;
    (void)w->shell->emit(w->dragging ? kDragOverEvent : kDragEnterEvent,
                         DragMotionPayload{.position = position(x, y)});
    w->dragging = true;
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
  }

  static void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
    auto* w = static_cast<GtkShell::Window*>(data);
    // A leave is reported only if an enter was. GTK also signals a leave just before a drop, so
    // `dragging` may already be false when on_drag_data runs; a page can therefore see leave
    // followed by drop.
    if (!w->dragging || !is_file_drag(widget, context)) return;
    w->dragging = false;
    (void)w->shell->emit(kDragLeaveEvent, DragLeavePayload{});
  }

  static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                               gpointer) {
    if (!is_file_drag(widget, context)) return FALSE;
    // The drop carries no data yet: this asks the source for its address list, which arrives in
    // on_drag_data. TRUE claims the drop, and the drag stays open until gtk_drag_finish is called
    // there.
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
    return TRUE;
  }

  static void on_drag_data(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                           GtkSelectionData* selection, guint, guint time, gpointer data) {
    auto* w = static_cast<GtkShell::Window*>(data);
    if (!is_file_drag(widget, context)) return;
    // Stops the web view's own handler for this signal, which would otherwise handle the same data
    // and finish the drag a second time.
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    std::vector<std::string> paths;
    if (gchar** uris = gtk_selection_data_get_uris(selection)) {
      for (gchar** uri = uris; *uri; ++uri) {
        // Only local files have paths; other addresses are left out.
        // A name that is not UTF-8 goes on with U+FFFD; the page reports what it cannot open.
        if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
          paths.push_back(path_display(path));
          g_free(path);
        }
      }
      g_strfreev(uris);
    }
    w->dragging = false;
    // Reports success only if at least one local path came out, so dropping just web addresses
    // counts as failed. The FALSE says that the source must not delete its files, as the drag was
    // offered as a copy. It must come before `paths` is moved into the event below.
    gtk_drag_finish(context, !paths.empty(), FALSE, time);
    // The drop belongs to the page it was dropped on even before that page listens (the first
    // screen shows before the interface runs): its page holds it until the interface does.
    w->shell->emit_to(kDragDropEvent,
                      DragDropPayload{.paths = std::move(paths), .position = position(x, y)},
                      w->label);
  }
};

// Builds the web context with its schemes before there is a window, as each view created later
// loads its first page through it. The constructing thread is remembered as the main thread, so
// the shell has to be built on the thread that calls run().
GtkShell::GtkShell(const AssetSource& assets, PageGuards guards)
    : assets_(assets), guards_(std::move(guards)), main_thread_(std::this_thread::get_id()) {
  // Makes the compiled-in resources known to GLib. resource_text finds nothing before this has
  // run.
  glimmerfold_register_resource();
  auto* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, kScheme, ShellAccess::on_scheme, this, nullptr);
  auto* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  register_asset_scheme(context, ShellAccess::on_asset_request, this);
  ShellAccess::attach_automation(this, context);
  web_context_ = context;
  loop_ = g_main_loop_new(nullptr, FALSE);
}

GtkShell::~GtkShell() {
  for (auto& [label, w] : windows_) {
    // Without this, destroying the window would call on_destroy, which erases from windows_ while
    // this loop walks it and posts a quit on a shell that is ending. The navigation guard is
    // connected to the view rather than the window, so it needs a removal of its own.
    g_signal_handlers_disconnect_by_data(w->window, w.get());
    ShellAccess::drop_navigation_guard(w.get());
    gtk_widget_destroy(w->window);
  }
  windows_.clear();
  g_object_unref(static_cast<WebKitWebContext*>(web_context_));
  g_main_loop_unref(static_cast<GMainLoop*>(loop_));
}

// Blocks until the task posted by quit() stops the loop, then returns the code that task stored.
int GtkShell::run() {
  g_main_loop_run(static_cast<GMainLoop*>(loop_));
  return exit_code_;
}

void GtkShell::on_main_ready(std::function<void()> callback) {
  main_ready_ = std::move(callback);
}

// Reached from the load and map handlers of each window, but looks at the main window alone. With
// loaded first and mapped second, the first call returns early and the second goes through. The
// sent flag is set before the callback runs, so a later load or map cannot report it again.
void GtkShell::check_main_ready() {
  Window* w = find(kMainWindowLabel);
  if (main_ready_sent_ || !w || !w->loaded || !w->mapped) return;
  main_ready_sent_ = true;
  logger()->info("main window shown");
  if (main_ready_) main_ready_();
}

// Runs the self-test script in the main window and passes its result, or an error text, to `done`.
// When the window or the script is not there, `done` is called at once, before this returns;
// otherwise it is called later from the main loop.
void GtkShell::self_test(std::function<void(std::expected<std::string, std::string>)> done) {
  Window* w = find(kMainWindowLabel);
  auto body = resource_text("scripts/self_test.js");
  if (!w || !body) {
    done(
        std::unexpected(std::string(w ? "self-test script missing" : no_window(kMainWindowLabel))));
    return;
  }
  // The callback crosses WebKit's C interface as a raw pointer. `finished` takes it back into a
  // unique_ptr first, so it is freed on the error path as well as after a result.
  auto* held = new std::function<void(std::expected<std::string, std::string>)>(std::move(done));
  // Runs on the main loop when the page's promise settles.
  auto finished = [](GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::function<void(std::expected<std::string, std::string>)>> done(
        static_cast<std::function<void(std::expected<std::string, std::string>)>*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                            result, &error);
    // No value means that the script threw or its promise was rejected; the error then carries the
    // message.
    if (!value) {
      std::string message = error ? error->message : "unknown error";
      g_clear_error(&error);
      (*done)(std::unexpected(message));
      return;
    }
    char* text = jsc_value_to_string(value);
    std::string answer = text ? text : "";
    g_free(text);
    g_object_unref(value);
    (*done)(answer);
  };
  // The script reads "asset-probe.txt" of the home folder through the asset scheme.
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  // Entries of this dictionary become variables of the script, which WebKit runs as the body of an
  // async function. The script therefore reads the folder as `home`, with no quoting of the path
  // into its source.
  g_variant_builder_add(&args, "{sv}", "home", g_variant_new_string(home_folder().c_str()));
  webkit_web_view_call_async_javascript_function(
      w->view, body->c_str(), static_cast<gssize>(body->size()), g_variant_builder_end(&args),
      nullptr, nullptr, nullptr, finished, held);
}

// Runs `task` on the main loop, from whichever thread it is called. Closing the open run fixes the
// order: with event A, then this task, then event B, A's run was posted before the task, and B has
// to open a new run posted after it. Without the reset, B could join A's run and overtake the
// task.
void GtkShell::post(std::function<void()> task) {
  // A task posted after an event runs after it: later events start a run of their own.
  {
    std::lock_guard lock(events_mutex_);
    open_run_.reset();
  }
  post_task(std::move(task));
}

// Queues a task without touching the open event run, as emit_to needs for its own delivery. GLib
// runs sources of equal priority in the order they were added, and the ordering of tasks and
// events rests on that.
void GtkShell::post_task(std::function<void()> task) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(task)),
                  delete_posted);
}

// Uses GLib's idle priority, 200 against the 0 of post_task, so it waits until nothing more urgent
// is ready. It leaves the open event run alone and thus promises no order relative to events.
void GtkShell::post_when_idle(std::function<void()> task) {
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, run_posted, new std::function<void()>(std::move(task)),
                  delete_posted);
}

bool GtkShell::on_main_thread() const {
  return std::this_thread::get_id() == main_thread_;
}

// Posted rather than done directly, so that it works from other threads and also before run():
// quitting a loop that has not started has no effect, while a waiting task ends it soon after it
// starts. Tasks queued earlier still run first.
void GtkShell::quit(int code) {
  post([this, code] {
    exit_code_ = code;
    g_main_loop_quit(static_cast<GMainLoop*>(loop_));
  });
}

// Gives null for an unknown label. The pointer is borrowed from windows_ and ends when that window
// is destroyed. No lock is taken, so this belongs on the main loop, where the map changes.
GtkShell::Window* GtkShell::find(std::string_view label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

// Finds the window whose view made a request, by comparing addresses. The view is only compared,
// never used, and a null one matches nothing.
GtkShell::Window* GtkShell::showing(const void* view) const {
  if (!view) return nullptr;
  for (const auto& [label, w] : windows_)
    if (static_cast<const void*>(w->view) == view) return w.get();
  return nullptr;
}

// Runs while GTK destroys the window, and removes each trace of it: event listeners, its place in
// the theme order, the navigation guard and the record. The guard has to go before the record, as
// its handler holds a pointer to it.
void GtkShell::window_destroyed(const std::string& label) {
  listeners().forget_window(label);
  std::erase(theme_order_, label);
  if (Window* w = find(label)) ShellAccess::drop_navigation_guard(w);
  // `label` refers to the string inside the record being erased, so a copy serves as the key; the
  // reference must not be used after this line. When the map is now empty, quitting with
  // exit_code_ keeps whatever code was set before.
  windows_.erase(std::string(label));
  // Closing the last window ends the program, as a desktop shell does by default.
  if (windows_.empty()) quit(exit_code_);
}

bool GtkShell::has_window(std::string_view label) const {
  return find(label) != nullptr;
}

std::vector<std::string> GtkShell::window_labels() const {
  std::vector<std::string> labels;
  for (const auto& [label, w] : windows_) labels.push_back(label);
  return labels;
}

// Adds a scheme whose pages come from `page`. A scheme registered before keeps its first source,
// and the new one is dropped without an error. WebKit is given the address of the stored source,
// so the entry must stay in place for as long as the context can send requests.
void GtkShell::register_page_scheme(std::string scheme, PageSource page) {
  auto [it, added] = page_schemes_.emplace(std::move(scheme), std::move(page));
  if (!added) return;
  auto* context = static_cast<WebKitWebContext*>(web_context_);
  webkit_web_context_register_uri_scheme(context, it->first.c_str(), ShellAccess::on_page_scheme,
                                         &it->second, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), it->first.c_str());
}

// Builds a window with its web view, connects the handlers and starts loading the page. A label
// already in use counts as success and leaves that window as it is, whatever the new spec says.
// The visual, the start script and the handlers are set up before the load, so that the first page
// already finds them.
WindowResult GtkShell::create_window(const WindowSpec& spec) {
  if (find(spec.label)) return {};
  auto w = std::make_unique<Window>();
  w->shell = this;
  w->label = spec.label;
  w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(w->window);
  gtk_window_set_title(window, spec.title.c_str());
  const WindowSizes sizes = page_sizes(w->window, spec);
  gtk_window_set_default_size(window, sizes.size.width, sizes.size.height);
  // A least size of 0 in both directions means no limit, and no hint is then set. If one of them
  // is above 0, both are handed over together.
  if (sizes.least.width > 0 || sizes.least.height > 0) {
    GdkGeometry hints{};
    hints.min_width = sizes.least.width;
    hints.min_height = sizes.least.height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(window, spec.decorated ? TRUE : FALSE);
  if (spec.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(w->window);
    // Without a compositor there is no alpha channel; the window is then merely opaque.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen);
        visual && gdk_screen_is_composited(screen))
      gtk_widget_set_visual(w->window, visual);
    // Keeps GTK from painting its themed background, which would cover what is meant to show
    // through. It goes with the clear view background set further down.
    gtk_widget_set_app_paintable(w->window, TRUE);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager", content,
      "is-controlled-by-automation", controlled_by_automation(spec.label) ? TRUE : FALSE, nullptr));
  g_object_unref(content);  // the view holds it
  if (!spec.page_start.empty()) {
    // The text of `page_start` goes into the script unquoted, so it must be a complete JavaScript
    // expression, such as a JSON object. Freezing covers its top level only. The script runs in
    // the top frame at document start, before the page's own scripts, and again for each later
    // page in this view.
    const std::string source =
        fmt::format("window.{} = Object.freeze({});", kPageStartGlobal, spec.page_start);
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  w->view = view;
  if (spec.transparent) set_view_background_clear(w->window, view);
  // Connected before the handler is registered below, so that no message can arrive without a
  // receiver.
  g_signal_connect(content,
                   (std::string("script-message-with-reply-received::") + kHandler).c_str(),
                   G_CALLBACK(ShellAccess::on_message), w.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandler,
                                                                         nullptr);
  ShellAccess::guard_navigation(w.get());
  g_signal_connect(view, "load-changed", G_CALLBACK(ShellAccess::on_load_changed), w.get());
  g_signal_connect(view, "button-press-event", G_CALLBACK(ShellAccess::on_button), w.get());
  g_signal_connect(view, "button-release-event", G_CALLBACK(ShellAccess::on_button), w.get());
  g_signal_connect(view, "drag-motion", G_CALLBACK(ShellAccess::on_drag_motion), w.get());
  g_signal_connect(view, "drag-leave", G_CALLBACK(ShellAccess::on_drag_leave), w.get());
  g_signal_connect(view, "drag-drop", G_CALLBACK(ShellAccess::on_drag_drop), w.get());
  g_signal_connect(view, "drag-data-received", G_CALLBACK(ShellAccess::on_drag_data), w.get());
  g_signal_connect(w->window, "map-event", G_CALLBACK(ShellAccess::on_map), w.get());
  g_signal_connect(w->window, "configure-event", G_CALLBACK(ShellAccess::on_configure), w.get());
  g_signal_connect(w->window, "destroy", G_CALLBACK(ShellAccess::on_destroy), w.get());

  // Without the system's frame the window's own edges resize it.
  if (spec.decorated)
    gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(view));
  else
    add_with_resize_border(window, GTK_WIDGET(view));
  webkit_web_view_load_uri(view, spec.url.c_str());
  gtk_widget_show(GTK_WIDGET(view));
  // A window created hidden still loads its page. The main window then counts as ready only after
  // show() has mapped it.
  if (spec.visible) gtk_widget_show(w->window);
  // Moving the unique_ptr leaves the record itself where it is, so the pointer given to the
  // signals above stays good.
  windows_.emplace(spec.label, std::move(w));
  return {};
}

WindowResult GtkShell::show(std::string_view label) {
  Window* w = find(label);
  if (!w) return std::unexpected(no_window(label));
  gtk_widget_show(w->window);
  // Showing a window does not bring it back from being minimized, so that is asked for as well.
  gtk_window_deiconify(GTK_WINDOW(w->window));
  return {};
}

WindowResult GtkShell::hide(std::string_view label) {
  Window* w = find(label);
  if (!w) return std::unexpected(no_window(label));
  gtk_widget_hide(w->window);
  return {};
}

WindowResult GtkShell::focus(std::string_view label) {
  Window* w = find(label);
  if (!w) return std::unexpected(no_window(label));
  gtk_window_present(GTK_WINDOW(w->window));
  return {};
}

WindowResult GtkShell::close(std::string_view label) {
  Window* w = find(label);
  if (!w) return std::unexpected(no_window(label));
  // Destroying runs on_destroy before this call returns, so `w` is already freed afterwards and
  // must not be touched. Closing the last window this way also posts the quit.
  gtk_widget_destroy(w->window);  // the destroy handler forgets the window
  return {};
}

WindowResult GtkShell::minimize(std::string_view label) {
  Window* w = find(label);
  if (!w) return std::unexpected(no_window(label));
  gtk_window_iconify(GTK_WINDOW(w->window));
  return {};
}

WindowResult GtkShell::toggle_maximize(std::string_view label) {
  Window* w = find(label);
  if (!w) return std::unexpected(no_window(label));
  // The window manager carries out the change later, so is_maximized may still give the old state
  // right after this call. Two calls in quick succession can for the same reason ask for the same
  // thing twice.
  if (gtk_window_is_maximized(GTK_WINDOW(w->window)))
    gtk_window_unmaximize(GTK_WINDOW(w->window));
  else
    gtk_window_maximize(GTK_WINDOW(w->window));
  return {};
}

std::expected<bool, std::string> GtkShell::is_maximized(std::string_view label) const {
  Window* w = find(label);
  if (!w) return std::unexpected(no_window(label));
  return gtk_window_is_maximized(GTK_WINDOW(w->window)) != FALSE;
}

std::expected<bool, std::string> GtkShell::is_visible(std::string_view label) const {
  Window* w = find(label);
  if (!w) return std::unexpected(no_window(label));
  return gtk_widget_get_visible(w->window) != FALSE;
}

// Hands a move of the window to the window manager, as a page with its own title bar needs. If the
// button went down at x 100 and the pointer is at 112 by the time the page's command arrives, the
// move starts from 100, so the window does not lag 12 behind the pointer. With no recorded press
// the current position is used.
WindowResult GtkShell::start_dragging(std::string_view label) {
  Window* w = find(label);
  if (!w) return std::unexpected(no_window(label));
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(w->window));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return std::unexpected(std::string("no pointer device"));
  gint x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // The window manager takes the pointer, and with it the release: the press ends here.
  if (const auto press = std::exchange(w->pressed, std::nullopt)) {
    x = press->x;
    y = press->y;
  }
  gtk_window_begin_move_drag(GTK_WINDOW(w->window), 1, x, y, GDK_CURRENT_TIME);
  return {};
}

// Collects the window's state, with sizes and positions in device pixels: GTK's 800x600 at scale
// factor 2 is given as 1600x1200. Before the window is realized there is no GdkWindow; positions
// and the flags read from it then keep their defaults, and the outer size equals the inner one.
std::expected<WindowState, std::string> GtkShell::window_state(std::string_view label) const {
  Window* w = find(label);
  if (!w) return std::unexpected(no_window(label));
  GtkWindow* window = GTK_WINDOW(w->window);
  WindowState state;
  const int scale = gtk_widget_get_scale_factor(w->window);
  state.scale_factor = scale;
  state.title = gtk_window_get_title(window) ? gtk_window_get_title(window) : "";
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  state.inner_size = state.outer_size = {width * scale, height * scale};
  if (GdkWindow* gdk = gtk_widget_get_window(w->window)) {
    int x = 0, y = 0;
    gdk_window_get_origin(gdk, &x, &y);
    state.inner_position = {x * scale, y * scale};
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    state.outer_position = {frame.x * scale, frame.y * scale};
    state.outer_size = {frame.width * scale, frame.height * scale};
    const GdkWindowState flags = gdk_window_get_state(gdk);
    state.fullscreen = flags & GDK_WINDOW_STATE_FULLSCREEN;
    state.minimized = flags & GDK_WINDOW_STATE_ICONIFIED;
    state.always_on_top = flags & GDK_WINDOW_STATE_ABOVE;
  }
  // The window's own choice comes first, then the system preference that apply_theme remembered.
  // GTK's current setting counts only as long as nothing is remembered, because apply_theme
  // overwrites it with a window's choice and it no longer speaks for the system afterwards.
  const bool dark = w->theme ? *w->theme == Theme::dark : system_prefers_dark_.value_or([] {
    gboolean prefer = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer, nullptr);
    return prefer != FALSE;
  }());
  state.theme = dark ? Theme::dark : Theme::light;
  state.focused = gtk_window_is_active(window);
  state.visible = gtk_widget_get_visible(w->window);
  state.maximized = gtk_window_is_maximized(window);
  state.decorated = gtk_window_get_decorated(window);
  state.resizable = gtk_window_get_resizable(window);
  state.enabled = gtk_widget_get_sensitive(w->window);
  state.closable = gtk_window_get_deletable(window);
  // GTK has no separate setting for this, so a window counts as maximizable when it can be
  // resized.
  state.maximizable = state.resizable;
  return state;
}

WindowResult GtkShell::set_theme(std::string_view label, std::optional<Theme> theme) {
  Window* w = find(label);
  if (!w) return std::unexpected(no_window(label));
  w->theme = theme;
  // Removing the label before adding it keeps one entry per window and moves the latest choice to
  // the end. A window that gives up its choice is not added again, so a label is in the list
  // exactly while its window has a theme.
  std::erase(theme_order_, w->label);
  if (theme) theme_order_.push_back(w->label);
  apply_theme();
  return {};
}

void GtkShell::apply_theme() {
  // GTK 3 has one dark preference for the whole program: the latest window's choice holds.
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  // The system's preference has to be read before the first write below, since both use the same
  // GTK property. It is kept from then on, so a change of the desktop's setting made later is not
  // picked up here.
  if (!system_prefers_dark_) {
    gboolean prefer = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer, nullptr);
    system_prefers_dark_ = prefer != FALSE;
  }
  bool dark = *system_prefers_dark_;
  // Walks from the latest choice back. If window A chose dark and then B chose light, the program
  // is light; when B gives up its choice or closes, the next run of this finds A and turns dark.
  // With no choice left, the system's preference holds.
  for (auto it = theme_order_.rbegin(); it != theme_order_.rend(); ++it)
    if (Window* w = find(*it); w && w->theme) {
      dark = *w->theme == Theme::dark;
      break;
    }
  g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
}

std::vector<MonitorInfo> GtkShell::monitors() const {
  std::vector<MonitorInfo> all;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return all;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    const char* model = gdk_monitor_get_model(monitor);
    // Each monitor's position and size are multiplied by its own scale factor: 1920x1080 at factor
    // 2 becomes 3840x2160.
    all.push_back({model ? model : "",
                   {area.x * scale, area.y * scale},
                   {area.width * scale, area.height * scale},
                   static_cast<double>(scale),
                   monitor == primary});
  }
  // X servers without a primary output: the first monitor stands in for it.
  if (!all.empty() && std::ranges::none_of(all, &MonitorInfo::primary)) all.front().primary = true;
  return all;
}

std::expected<Point, std::string> GtkShell::cursor_position() const {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return std::unexpected(std::string("no pointer device"));
  gint x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  // Scaled by the monitor under the pointer, in the same way as monitors() scales positions, so
  // that the two can be compared. Without a monitor the factor is 1 and the position passes
  // unchanged.
  const int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
  return Point{x * scale, y * scale};
}

// Queues the event for the windows that listen for it, with no extra receiver. Success here means
// queued, not that a page has received it.
std::expected<void, std::string> GtkShell::send(EventName event,
                                                const nlohmann::ordered_json& payload) {
  emit_to(event, payload, {});
  return {};
}

// Queues an event from whichever thread calls it; the payload becomes text right away, so the
// caller may change it afterwards. `also_to` names a window that gets the event even if it does
// not listen, and is empty for none. Three events in a row with no posted task between them share
// one run and one delivery.
void GtkShell::emit_to(EventName event, const nlohmann::ordered_json& payload,
                       std::string also_to) {
  // Text that is not UTF-8 is sent with U+FFFD rather than failing the whole event.
  PendingEvent pending{
      std::string(event),
      payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace),
      std::move(also_to)};
  std::shared_ptr<EventRun> started;
  {
    std::lock_guard lock(events_mutex_);
    // `started` is set just for the call that opens the run, so one delivery is posted per run.
    // That delivery goes through post_task because post() would close the run at once and nothing
    // could join it.
    if (!open_run_) started = open_run_ = std::make_shared<EventRun>();
    open_run_->push_back(std::move(pending));
  }
  // The run's first event posts its delivery; the events that join it before then go with it.
  if (started)
    post_task([this, run = std::move(started)] {
      {
        std::lock_guard lock(events_mutex_);
        // A posted task may have closed this run meanwhile, and a later event may have opened
        // another, which must be left alone. After this block no thread can add to `run`, as
        // emit_to appends only to the open one, so it can be delivered without the lock.
        if (open_run_ == run) open_run_.reset();
      }
      deliver(std::move(*run));
    });
}

void GtkShell::deliver(EventRun run) {
  // A burst of thousands of events (a stopped batch's files) is thousands of script calls when
  // sent one by one, each a task of the page's: they go in calls of up to this many events, in
  // order, and each call is still a task short enough to leave the page answering in between.
  constexpr std::size_t kEventsPerCall = 200;
  // Loaded on the first delivery and kept for the life of the process, as is a failed lookup,
  // after which events are dropped without an error.
  static const std::optional<std::string> body = resource_text("scripts/dispatch_event.js");
  if (!body) return;
  // Per window, the JSON texts of its events' [name, payload] pairs, a call's worth each.
  struct Calls {
    std::vector<std::string> texts;
    std::size_t in_last = 0;
  };
  std::map<std::string, Calls, std::less<>> calls;
  for (const auto& event : run) {
    auto labels = listeners().windows_for(event.name);
    // Added only when the window does not listen already; otherwise it would get the same event
    // twice.
    if (!event.also_to.empty() && std::ranges::find(labels, event.also_to) == labels.end())
      labels.push_back(event.also_to);
    // Turns the name into a quoted JSON string. The payload is JSON text already, so the pair can
    // be put together as plain text without parsing it again.
    const std::string name =
        nlohmann::json(event.name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const std::string pair = fmt::format("[{},{}]", name, event.text);
    for (const auto& label : labels) {
      auto& [texts, in_last] = calls[label];
      // Opens a new array for a window's first event and whenever the last one is full. With 450
      // events for one window the arrays hold 200, 200 and 50. The closing bracket is missing
      // until the sending loop below adds it.
      if (texts.empty() || in_last == kEventsPerCall) {
        texts.emplace_back("[");
        in_last = 0;
      }
      if (in_last > 0) texts.back() += ',';
      texts.back() += pair;
      ++in_last;
    }
  }
  for (auto& [label, window_calls] : calls) {
    Window* w = find(label);
    // A window may have closed between the event and its delivery; its events are then dropped.
    if (!w) continue;
    for (auto& text : window_calls.texts) {
      text += ']';
      GVariantBuilder args;
      g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
      // GVariant strings must be valid UTF-8, which the replacing error handler used for both
      // names and payloads ensures. The array goes over as one string named `events`, which the
      // script has to parse.
      g_variant_builder_add(&args, "{sv}", "events", g_variant_new_string(text.c_str()));
      webkit_web_view_call_async_javascript_function(
          w->view, body->c_str(), static_cast<gssize>(body->size()), g_variant_builder_end(&args),
          nullptr, nullptr, nullptr, nullptr, nullptr);
    }
  }
}

// Opens a file or folder chooser and hands the answer to `done` on the main loop. The call returns
// before the dialog shows, so it can come from other threads and does not block the caller.
// Without a main window the dialog opens with no parent.
void GtkShell::show_dialog(DialogRequest request, std::function<void(DialogAnswer)> done) {
  // Runs on the main loop; the answer arrives with the dialog's response.
  post([this, request = std::move(request), done = std::move(done)]() mutable {
    bool folders =
        request.kind == DialogKind::pick_folder || request.kind == DialogKind::pick_folders;
    Window* parent = find(kMainWindowLabel);
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        request.title.c_str(), parent ? GTK_WINDOW(parent->window) : nullptr,
        folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr,
        nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, request.kind == DialogKind::open_files ||
                                                      request.kind == DialogKind::pick_folders);
    for (const auto& filter : request.filters) {
      GtkFileFilter* f = gtk_file_filter_new();
      gtk_file_filter_set_name(f, filter.name.c_str());
      for (const auto& ext : filter.extensions) {
        // Both cases, so that "PHOTO.JPG" matches "jpg".
        std::string lower, upper;
        for (char c : ext)
          lower += static_cast<char>(g_ascii_tolower(c)),
              upper += static_cast<char>(g_ascii_toupper(c));
        gtk_file_filter_add_pattern(f, ("*." + lower).c_str());
        gtk_file_filter_add_pattern(f, ("*." + upper).c_str());
      }
      gtk_file_chooser_add_filter(chooser, f);
    }
    // The dialog owns the callback through its object data and deletes it when the dialog itself
    // is freed. The response handler therefore only borrows it.
    auto* held = new std::function<void(DialogAnswer)>(std::move(done));
    g_object_set_data_full(G_OBJECT(dialog), "glimmerfold-done", held, [](gpointer p) {
      delete static_cast<std::function<void(DialogAnswer)>*>(p);
    });
    // Runs on the main loop when the user answers the dialog.
    auto on_response = +[](GtkNativeDialog* native, gint response, gpointer) {
      auto* finish = static_cast<std::function<void(DialogAnswer)>*>(
          g_object_get_data(G_OBJECT(native), "glimmerfold-done"));
      // Stays in its default state unless the user accepts, which is how the caller tells a
      // cancelled dialog from a choice.
      DialogAnswer answer;
      if (response == GTK_RESPONSE_ACCEPT) {
        std::vector<std::string> paths;
        // The caller owns both the list and the names in it: each name is copied and freed in the
        // loop, and the list cells are freed after it.
        GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
        for (GSList* n = names; n; n = n->next) {
          paths.emplace_back(static_cast<char*>(n->data));
          g_free(n->data);
        }
        g_slist_free(names);
        answer = std::move(paths);
      }
      if (finish) (*finish)(std::move(answer));
      // Drops the reference taken when the dialog was created; a native chooser is not a widget
      // that a parent would destroy. It has to follow the call above, because the callback is
      // deleted together with the dialog.
      g_object_unref(native);
    };
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), nullptr);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });
}

// Lends out the GTK window and its view, or an empty value for an unknown label. Both pointers
// still belong to the shell and end with the window, so they should not be kept across turns of
// the main loop.
GtkShell::NativeWindow GtkShell::native_window(std::string_view label) const {
  Window* w = find(label);
  if (!w) return {};
  return {w->window, w->view};
}

// Replaces the receiver of page commands. Until one is set, on_message rejects each command, so
// this should be called before pages start sending them.
void GtkShell::set_call_handler(CallHandler handler) {
  handler_ = std::move(handler);
}

}  // namespace glimmerfold::platform::gtk
