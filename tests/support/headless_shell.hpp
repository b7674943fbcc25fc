#pragma once
// The shell without a window system, for tests: a main-loop thread of its own, windows as plain
// records, every emitted event and every delivery recorded, dialogs answered from a script.

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/shell.hpp"

namespace glimmerfold::platform {

struct HeadlessWindow {
  WindowSpec spec;
  bool visible = true;
  bool focused = false;
  bool minimized = false;
  bool maximized = false;
  std::optional<Theme> theme;  // none: the system's
  Point position;              // where the window lies on the headless display
};

struct RecordedEvent {
  std::string event;
  nlohmann::ordered_json payload;
};

struct DeliveredEvent {
  std::string window;
  std::string event;
  nlohmann::ordered_json payload;
};

class HeadlessShell final : public Shell {
 public:
  HeadlessShell();
  ~HeadlessShell() override;

  void post(std::function<void()> task) override;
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

  // Test side, any thread.
  // A page call: runs the call handler on the main loop.
  void call(CommandCall call);
  // Returns once every task posted before it has run.
  void wait_idle();
  // The next dialog gets `answer`; a dialog with nothing scripted is dropped unanswered, or
  // after keep_dialogs_open() stays open as a user's would until answer_open_dialogs().
  void script_dialog(DialogAnswer answer);
  void keep_dialogs_open();
  // Answers every dialog still open with `answer`, on the main loop; returns the number of them.
  std::size_t answer_open_dialogs(DialogAnswer answer);
  std::vector<RecordedEvent> emitted() const;
  std::vector<DeliveredEvent> delivered() const;
  std::vector<DialogRequest> dialog_requests() const;
  std::optional<HeadlessWindow> window(std::string_view label) const;
  std::optional<int> quit_code() const;
  // The headless display: one 1920 x 1080 primary monitor until a test sets others.
  void set_monitors(std::vector<MonitorInfo> monitors);
  void set_cursor(Point point);
  void set_system_theme(Theme theme);
  void move_window(std::string_view label, Point position);

 private:
  void loop(std::stop_token stop);
  HeadlessWindow* find(std::string_view label);
  const HeadlessWindow* find(std::string_view label) const;

  // Guards every member below; the main-loop thread waits on `wake_`.
  mutable std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<std::function<void()>> tasks_;
  std::map<std::string, HeadlessWindow, std::less<>> windows_;
  std::vector<RecordedEvent> emitted_;
  std::vector<DeliveredEvent> delivered_;
  std::vector<DialogRequest> dialog_requests_;
  std::deque<DialogAnswer> dialog_script_;
  bool keep_dialogs_open_ = false;
  std::vector<std::function<void(DialogAnswer)>> open_dialogs_;
  std::optional<int> quit_code_;
  std::vector<MonitorInfo> monitors_{{"headless-0", {0, 0}, {1920, 1080}, 1.0, true}};
  Point cursor_;
  Theme system_theme_ = Theme::light;
  CallHandler handler_;
  std::jthread thread_;  // last: starts after the members above exist
};

}  // namespace glimmerfold::platform
