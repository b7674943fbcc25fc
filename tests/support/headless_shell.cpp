/*
 * Runs posted tasks one at a time, in order, on a thread of its own, and keeps windows, events and
 * dialogs as records behind one mutex. Window operations change those records at once on the
 * calling thread, while event delivery, dialogs and page calls are queued through post() and take
 * effect later. Callbacks run with the mutex released, so they may call back into the shell. A
 * test therefore calls wait_idle() before it reads what queued work has recorded.
 */
#include "support/headless_shell.hpp"

#include <fmt/format.h>

#include <latch>

namespace glimmerfold::platform {
namespace {

std::string no_window(std::string_view label) {
  return fmt::format("window not found: {}", label);
}

}  // namespace

HeadlessShell::HeadlessShell() : thread_([this](std::stop_token stop) { loop(stop); }) {}

// Joins while every member still exists, since the remaining tasks use them. It must not run on
// the loop thread, which cannot join itself.
HeadlessShell::~HeadlessShell() {
  thread_.request_stop();
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

// The main-loop thread: runs posted tasks in order until the shell is destroyed.
void HeadlessShell::loop(std::stop_token stop) {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      // False comes back only when a stop is requested and the queue is empty, so tasks queued
      // before destruction still run first.
      if (!wake_.wait(lock, stop, [&] { return !tasks_.empty(); })) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Runs unlocked: tasks such as the one send() posts take `mutex_` themselves, and it is not
    // recursive.
    task();
  }
}

void HeadlessShell::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

bool HeadlessShell::on_main_thread() const {
  return std::this_thread::get_id() == thread_.get_id();
}

// Only records the code; the loop keeps running, and a later call overwrites the earlier code.
void HeadlessShell::quit(int code) {
  std::lock_guard lock(mutex_);
  quit_code_ = code;
}

// The caller must hold `mutex_` and keep holding it while using the pointer, because close() may
// erase the record.
HeadlessWindow* HeadlessShell::find(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : &it->second;
}

const HeadlessWindow* HeadlessShell::find(std::string_view label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : &it->second;
}

bool HeadlessShell::has_window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  return find(label) != nullptr;
}

// Labels come in the map's sorted order, not in order of creation.
std::vector<std::string> HeadlessShell::window_labels() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> labels;
  for (const auto& [label, w] : windows_) labels.push_back(label);
  return labels;
}

WindowResult HeadlessShell::create_window(const WindowSpec& spec) {
  std::lock_guard lock(mutex_);
  // A label already in use counts as success and leaves the existing window untouched, whatever
  // the new spec says.
  if (find(spec.label)) return {};
  // The values follow the field order of HeadlessWindow: the three false ones are focused,
  // minimized and maximized. Reordering those fields would compile and silently change the
  // meaning.
  windows_.emplace(spec.label, HeadlessWindow{spec, spec.visible, false, false, false, {}, {}});
  return {};
}

WindowResult HeadlessShell::show(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto* w = find(label);
  if (!w) return std::unexpected(no_window(label));
  w->visible = true;
  w->minimized = false;
  return {};
}

WindowResult HeadlessShell::hide(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto* w = find(label);
  if (!w) return std::unexpected(no_window(label));
  w->visible = false;
  // Focus passes to no other window, so afterwards none may be focused.
  w->focused = false;
  return {};
}

WindowResult HeadlessShell::focus(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto* w = find(label);
  if (!w) return std::unexpected(no_window(label));
  // Clearing all first keeps at most one window focused. An unknown label has already returned, so
  // a failed call leaves the focus where it was.
  for (auto& [l, other] : windows_) other.focused = false;
  w->focused = true;
  return {};
}

WindowResult HeadlessShell::close(std::string_view label) {
  {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return std::unexpected(no_window(label));
    windows_.erase(it);
  }
  // Called after the unlock, so the listener registry is not entered with `mutex_` held; send()
  // keeps to the same order.
  listeners().forget_window(label);
  return {};
}

WindowResult HeadlessShell::minimize(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto* w = find(label);
  if (!w) return std::unexpected(no_window(label));
  w->minimized = true;
  return {};
}

WindowResult HeadlessShell::toggle_maximize(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto* w = find(label);
  if (!w) return std::unexpected(no_window(label));
  w->maximized = !w->maximized;
  return {};
}

std::expected<bool, std::string> HeadlessShell::is_maximized(std::string_view label) const {
  std::lock_guard lock(mutex_);
  const auto* w = find(label);
  if (!w) return std::unexpected(no_window(label));
  return w->maximized;
}

std::expected<bool, std::string> HeadlessShell::is_visible(std::string_view label) const {
  std::lock_guard lock(mutex_);
  const auto* w = find(label);
  if (!w) return std::unexpected(no_window(label));
  return w->visible;
}

WindowResult HeadlessShell::start_dragging(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (!find(label)) return std::unexpected(no_window(label));
  return {};
}

std::expected<WindowState, std::string> HeadlessShell::window_state(std::string_view label) const {
  std::lock_guard lock(mutex_);
  const auto* w = find(label);
  if (!w) return std::unexpected(no_window(label));
  WindowState state;
  state.title = w->spec.title;
  // No frame is modelled, so inner and outer geometry are equal, and the size stays that of the
  // spec even when maximized.
  state.inner_position = state.outer_position = w->position;
  state.inner_size = state.outer_size = {w->spec.width, w->spec.height};
  state.theme = w->theme.value_or(system_theme_);
  state.focused = w->focused;
  state.visible = w->visible;
  state.minimized = w->minimized;
  state.maximized = w->maximized;
  state.decorated = w->spec.decorated;
  return state;
}

WindowResult HeadlessShell::set_theme(std::string_view label, std::optional<Theme> theme) {
  std::lock_guard lock(mutex_);
  auto* w = find(label);
  if (!w) return std::unexpected(no_window(label));
  w->theme = theme;
  return {};
}

std::vector<MonitorInfo> HeadlessShell::monitors() const {
  std::lock_guard lock(mutex_);
  return monitors_;
}

std::expected<Point, std::string> HeadlessShell::cursor_position() const {
  std::lock_guard lock(mutex_);
  return cursor_;
}

void HeadlessShell::set_monitors(std::vector<MonitorInfo> monitors) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
}

void HeadlessShell::set_cursor(Point point) {
  std::lock_guard lock(mutex_);
  cursor_ = point;
}

void HeadlessShell::set_system_theme(Theme theme) {
  std::lock_guard lock(mutex_);
  system_theme_ = theme;
}

// Unlike the window operations above, an unknown label is ignored without an error.
void HeadlessShell::move_window(std::string_view label, Point position) {
  std::lock_guard lock(mutex_);
  if (auto* w = find(label)) w->position = position;
}

std::expected<void, std::string> HeadlessShell::send(EventName event,
                                                     const nlohmann::ordered_json& payload) {
  {
    std::lock_guard lock(mutex_);
    // Recorded at the call, even if no window listens. Listeners are looked up only when the task
    // runs: if two windows listen and one closes before then, there is one emitted record and one
    // delivery.
    emitted_.push_back({std::string(event), payload});
  }
  // Runs on the main loop: delivers to the windows that listen and still exist.
  post([this, event = std::string(event), payload] {
    for (const auto& label : listeners().windows_for(event)) {
      std::lock_guard lock(mutex_);
      if (find(label)) delivered_.push_back({label, event, payload});
    }
  });
  return {};
}

void HeadlessShell::show_dialog(DialogRequest request, std::function<void(DialogAnswer)> done) {
  // Runs on the main loop, as a real dialog would.
  post([this, request = std::move(request), done = std::move(done)]() mutable {
    std::optional<DialogAnswer> answer;
    {
      std::lock_guard lock(mutex_);
      dialog_requests_.push_back(request);
      // A scripted answer goes before keeping the dialog open. The script is read when this task
      // runs, so answers are used up in the order the dialogs reach the loop.
      if (!dialog_script_.empty()) {
        answer = std::move(dialog_script_.front());
        dialog_script_.pop_front();
      } else if (keep_dialogs_open_) {
        open_dialogs_.push_back(std::move(done));
        return;
      }
    }
    // Called outside the lock, so `done` may open another dialog or change windows.
    if (answer) done(std::move(*answer));
  });
}

void HeadlessShell::set_call_handler(CallHandler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

void HeadlessShell::call(CommandCall call) {
  // Runs on the main loop, where the page's calls arrive.
  post([this, call = std::move(call)]() mutable {
    CallHandler handler;
    {
      std::lock_guard lock(mutex_);
      // Copied so that the handler runs unlocked and survives being replaced during the call.
      handler = handler_;
    }
    if (handler)
      handler(std::move(call));
    else
      call.reply->reject("no call handler");
  });
}

// Must not be called on the loop thread, which would wait for a task only it can run. Work posted
// by an earlier task can land behind the latch: if A is queued, then the latch, and A posts B,
// this may return before B runs.
void HeadlessShell::wait_idle() {
  std::latch done(1);
  post([&] { done.count_down(); });
  done.wait();
}

void HeadlessShell::script_dialog(DialogAnswer answer) {
  std::lock_guard lock(mutex_);
  dialog_script_.push_back(std::move(answer));
}

void HeadlessShell::keep_dialogs_open() {
  std::lock_guard lock(mutex_);
  keep_dialogs_open_ = true;
}

std::size_t HeadlessShell::answer_open_dialogs(DialogAnswer answer) {
  std::vector<std::function<void(DialogAnswer)>> open;
  {
    std::lock_guard lock(mutex_);
    // The swap empties the list, so no dialog is answered twice. A dialog whose show_dialog() task
    // has not run yet is not in it and is not counted.
    open.swap(open_dialogs_);
  }
  const std::size_t count = open.size();
  post([open = std::move(open), answer = std::move(answer)]() mutable {
    for (auto& done : open) done(answer);
  });
  // The count is known before the callbacks have necessarily run; wait_idle() makes their effects
  // visible.
  return count;
}

std::vector<RecordedEvent> HeadlessShell::emitted() const {
  std::lock_guard lock(mutex_);
  return emitted_;
}

std::vector<DeliveredEvent> HeadlessShell::delivered() const {
  std::lock_guard lock(mutex_);
  return delivered_;
}

std::vector<DialogRequest> HeadlessShell::dialog_requests() const {
  std::lock_guard lock(mutex_);
  return dialog_requests_;
}

// Returns a copy, so later changes to the window do not show in it.
std::optional<HeadlessWindow> HeadlessShell::window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  const auto* w = find(label);
  if (!w) return std::nullopt;
  return *w;
}

std::optional<int> HeadlessShell::quit_code() const {
  std::lock_guard lock(mutex_);
  return quit_code_;
}

}  // namespace glimmerfold::platform
