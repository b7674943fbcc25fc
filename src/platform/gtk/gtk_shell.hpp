#pragma once
// The shell on GTK 3 and WebKitGTK 4.1: one GtkWindow with a web view per label, the pages'
// calls through the "glimmerfold" script-message handler with reply, events evaluated in the
// pages, the "glimmerfold" URI scheme answered from an AssetSource, native file choosers and
// file drops as paths; the "asset" URI scheme answers local files within the home folder's
// scope. Which pages a window may show, which files that scope holds and which pages may read
// them are the application's checks, handed in. Everything here runs on the GTK main loop unless a
// method says otherwise.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/asset_source.hpp"
#include "platform/local_files.hpp"
#include "platform/shell.hpp"

namespace glimmerfold::platform::gtk {

// Sends the records of GTK, GLib and WebKit to the module logger "glimmerfold_lib::platform::gtk",
// from level Warn upward; their Info and Debug records are dropped. Any thread.
void route_toolkit_log();

// What the pages may reach, as the application's permissions decide it. Main loop.
struct PageGuards {
  // Whether the window with that label may show the page at `url`.
  std::function<bool(std::string_view window, std::string_view url)> navigation_allowed;
  // The local file that an "asset" request of a window's page may read.
  AssetScope asset_scope;
  // The content types of the formats' files, served with them.
  FormatContentTypes content_types;
};

class GtkShell final : public Shell {
 public:
  // After gtk_init, on the thread that will run the main loop.
  GtkShell(const AssetSource& assets, PageGuards guards);
  ~GtkShell() override;

  // Runs the main loop until quit; returns the exit code.
  int run();
  // Called once when the main window has loaded its page and is on screen.
  void on_main_ready(std::function<void()> callback);
  // Start-up check: one command round trip through the main window's page; `done` gets the
  // JSON result text or the error.
  void self_test(std::function<void(std::expected<std::string, std::string>)> done);

  void post(std::function<void()> task) override;
  // Any thread: as post, but `task` waits while events of the window system, the web views or
  // the pages' requests are pending, and behind every task that post queues.
  void post_when_idle(std::function<void()> task);
  bool on_main_thread() const override;
  void quit(int code) override;

  bool has_window(std::string_view label) const override;
  std::vector<std::string> window_labels() const override;
  WindowResult create_window(const WindowSpec& spec) override;
  WindowResult show(std::string_view label) override;
  WindowResult hide(std::string_view label) override;
  WindowResult focus(std::string_view label) override;
  WindowResult close(std::string_view label) override;
  WindowResult minimize(std::string_view label) override;
  WindowResult toggle_maximize(std::string_view label) override;
  std::expected<bool, std::string> is_maximized(std::string_view label) const override;
  std::expected<bool, std::string> is_visible(std::string_view label) const override;
  WindowResult start_dragging(std::string_view label) override;
  std::expected<WindowState, std::string> window_state(std::string_view label) const override;
  WindowResult set_theme(std::string_view label, std::optional<Theme> theme) override;
  std::vector<MonitorInfo> monitors() const override;
  std::expected<Point, std::string> cursor_position() const override;

  std::expected<void, std::string> send(EventName event,
                                        const nlohmann::ordered_json& payload) override;
  void show_dialog(DialogRequest request, std::function<void(DialogAnswer)> done) override;
  void set_call_handler(CallHandler handler) override;

  // The toolkit objects of a window (its GtkWindow and WebKitWebView), for its look and icon;
  // nulls when there is no such window.
  struct NativeWindow {
    void* window = nullptr;
    void* view = nullptr;
  };
  NativeWindow native_window(std::string_view label) const;

  struct Window;

  // Before any window: pages of `scheme` come from `page`, which gets the request's query (the
  // text after "?") and returns an HTML document; it may run on any thread.
  using PageSource = std::function<std::string(std::string_view query)>;
  void register_page_scheme(std::string scheme, PageSource page);

 private:
  friend struct ShellAccess;
  Window* find(std::string_view label) const;
  // The window whose web view (a WebKitWebView) this is; none for another view.
  Window* showing(const void* view) const;
  void window_destroyed(const std::string& label);
  // emit(), also to the window `also_to` (when not empty) whether it listens or not yet.
  void emit_to(EventName event, const nlohmann::ordered_json& payload, std::string also_to);
  template <class Payload>
  void emit_to(const Event<Payload>& event, const std::type_identity_t<Payload>& payload,
               std::string also_to) {
    emit_to(event.name(), EventPayload<Payload>::json(payload), std::move(also_to));
  }
  // An event on its way to the pages: its name, its payload's JSON text.
  struct PendingEvent {
    std::string name;
    std::string text;
    std::string also_to;
  };
  using EventRun = std::vector<PendingEvent>;
  // Main loop: hands a run of events to each window that listens, in order.
  void deliver(EventRun run);
  void post_task(std::function<void()> task);
  void check_main_ready();
  // Applies the theme of the window that chose one last, else the system's.
  void apply_theme();

  const AssetSource& assets_;
  const PageGuards guards_;
  std::thread::id main_thread_;
  void* web_context_ = nullptr;  // WebKitWebContext, shared by every web view
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
  CallHandler handler_;
  std::function<void()> main_ready_;
  bool main_ready_sent_ = false;
  int exit_code_ = 0;
  std::optional<bool> system_prefers_dark_;  // the toolkit's setting before any window chose
  std::vector<std::string> theme_order_;     // labels that chose a theme, the latest last
  void* loop_ = nullptr;                     // GMainLoop
  std::map<std::string, PageSource, std::less<>> page_schemes_;
  // Events emitted one after another, with no other task posted between them, go to the pages
  // together: the run that the next event joins, until a task is posted or the run delivered.
  std::mutex events_mutex_;
  std::shared_ptr<EventRun> open_run_;
};

}  // namespace glimmerfold::platform::gtk
