#pragma once
// The window shell as the application sees it: the main loop, windows by label, events to the
// pages and native dialogs. The program runs it on GTK and WebKitGTK (platform/gtk); tests run
// the headless one (tests/support/headless_shell.hpp).

#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app_urls.hpp"
#include "platform/command_call.hpp"
#include "platform/event_listeners.hpp"
#include "platform/events.hpp"

namespace glimmerfold::platform {

struct WindowSpec {
  std::string label;
  std::string title;
  std::string url;  // the page the window's web view loads
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool decorated = true;
  bool transparent = false;
  bool visible = true;
  // A JSON object that the window's pages find, frozen, as the global kPageStartGlobal before
  // any script of theirs runs; none when empty.
  std::string page_start;
};

// The name under which a page finds its window's `page_start`.
inline constexpr std::string_view kPageStartGlobal = "glimmerfoldStart";

class MainLoop {
 public:
  virtual ~MainLoop() = default;
  // Any thread: queues `task` to run on the main loop, in the order of posting.
  virtual void post(std::function<void()> task) = 0;
  // Any thread: true on the thread that runs the main loop.
  virtual bool on_main_thread() const = 0;
  // Any thread: ends the main loop; the program then exits with `code`.
  virtual void quit(int code) = 0;
};

using WindowResult = std::expected<void, std::string>;

// Window-system coordinates in physical pixels.
struct Point {
  int x = 0;
  int y = 0;
};

struct PhysicalSize {
  int width = 0;
  int height = 0;
};

struct MonitorInfo {
  std::string name;
  Point position;
  PhysicalSize size;
  double scale_factor = 1.0;
  bool primary = false;
};

enum class Theme { light, dark };

// What a page may ask of its window, read at one moment.
struct WindowState {
  std::string title;
  Point inner_position;  // the page's area
  PhysicalSize inner_size;
  Point outer_position;  // with the frame, when the window has one
  PhysicalSize outer_size;
  double scale_factor = 1.0;
  Theme theme = Theme::light;  // the chosen theme, else the system's
  bool focused = false;
  bool visible = false;
  bool minimized = false;
  bool maximized = false;
  bool fullscreen = false;
  bool decorated = true;
  bool resizable = true;
  bool always_on_top = false;
  bool enabled = true;
  bool closable = true;
  bool minimizable = true;
  bool maximizable = true;
};

// Main loop only.
class Windows {
 public:
  virtual ~Windows() = default;
  virtual bool has_window(std::string_view label) const = 0;
  virtual std::vector<std::string> window_labels() const = 0;
  // Builds the window and its web view unless one with that label exists.
  virtual WindowResult create_window(const WindowSpec& spec) = 0;
  virtual WindowResult show(std::string_view label) = 0;
  virtual WindowResult hide(std::string_view label) = 0;
  virtual WindowResult focus(std::string_view label) = 0;
  virtual WindowResult close(std::string_view label) = 0;
  virtual WindowResult minimize(std::string_view label) = 0;
  virtual WindowResult toggle_maximize(std::string_view label) = 0;
  virtual std::expected<bool, std::string> is_maximized(std::string_view label) const = 0;
  virtual std::expected<bool, std::string> is_visible(std::string_view label) const = 0;
  // Lets the system move the window with the pressed mouse.
  virtual WindowResult start_dragging(std::string_view label) = 0;
  virtual std::expected<WindowState, std::string> window_state(std::string_view label) const = 0;
  // The theme the system draws the window's own parts in; none: follow the system's.
  virtual WindowResult set_theme(std::string_view label, std::optional<Theme> theme) = 0;
  // The display's monitors; exactly one of them is marked primary when there is any.
  virtual std::vector<MonitorInfo> monitors() const = 0;
  virtual std::expected<Point, std::string> cursor_position() const = 0;
};

// The monitor that holds `point`, if any.
std::optional<MonitorInfo> monitor_at(const std::vector<MonitorInfo>& monitors, Point point);
// The monitor that holds the centre of the window's outer rectangle, else the primary one.
std::optional<MonitorInfo> monitor_of(const std::vector<MonitorInfo>& monitors,
                                      const WindowState& window);

// Events to the pages (the EventSink that the services emit through) and the pages' subscriptions.
class Events : public EventSink {
 public:
  // Any thread: hands `payload` to the listeners of `name` in every window, on the main loop.
  // emit(name, payload) comes from EventSink.

  // The pages' subscriptions; emit delivers to the windows found here.
  EventListeners& listeners() { return listeners_; }

 private:
  EventListeners listeners_;
};

enum class DialogKind { open_file, open_files, pick_folder, pick_folders };

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct DialogRequest {
  DialogKind kind = DialogKind::open_file;
  std::string title;
  std::vector<FileFilter> filters;
};

// The chosen paths, or none when the user cancelled.
using DialogAnswer = std::optional<std::vector<std::string>>;

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Any thread: shows the dialog on the main loop; `done` runs there once with the answer.
  virtual void show_dialog(DialogRequest request, std::function<void(DialogAnswer)> done) = 0;
};

// Runs on the main loop for every call a page makes; it must answer `call.reply` exactly once.
using CallHandler = std::function<void(CommandCall call)>;

class Shell : public MainLoop, public Windows, public Events, public Dialogs {
 public:
  // Before the main loop runs: where the pages' calls go.
  virtual void set_call_handler(CallHandler handler) = 0;
};

// The answer of a dialog dropped without an answer.
inline constexpr std::string_view kChannelClosed = "channel closed";

// Any thread but the main loop's: shows the dialog and waits for its answer. "channel closed"
// when the shell drops the dialog without answering.
std::expected<DialogAnswer, std::string> await_dialog(Dialogs& dialogs, DialogRequest request);

}  // namespace glimmerfold::platform
