#pragma once
// The set-up routine and what surrounds it in the start of the program: the hook that runs it
// once on the main loop before any page call is served, and the exit callback.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/tray.hpp"
#include "app/window_look.hpp"
#include "infra/config/app_config.hpp"
#include "infra/temp_cleanup/temp_cleanup.hpp"
#include "platform/command_call.hpp"

namespace glimmerfold {

using SweepThread = std::unique_ptr<infra::temp_cleanup::TempCleanupThread>;

// What set-up needs of the window layer besides the shell, and what it leaves running.
struct SetupContext {
  // Builds the tray icon; its error is the one that fails the start.
  tray::TrayIconFactory tray_factory;
  // The GDK scale factor that the tray icon's size is taken for.
  int icon_scale = 1;
  // The main window's shadow, surface and icon; empty: the window layer offers none.
  WindowLookup window_look;
  // Queues the rest of set-up (from the main window's icon on, the tray among it) for a later
  // main-loop step, after the window system's and the pages' pending events; empty: the rest
  // follows at once.
  std::function<void(std::function<void()>)> later;
  // Starts the 24-hour sweep.
  std::function<std::expected<SweepThread, std::string>()> spawn_sweep = [] {
    return infra::temp_cleanup::spawn_temp_cleanup_thread();
  };
  // Filled by setup_app: the sweep thread, stopped and joined by its destruction at exit.
  SweepThread sweep;
};

// Main loop, once, before any page call is served: the panic log, the stale-file sweeps and
// the sweep thread, the settings, the main window, start with the system, the tray, the shared
// state, the agent tool server and the watch folders, the "app_started" event. Fails only when
// the tray (or the sweep thread) cannot be started; the state is then never registered.
// The two parts below in one go.
std::expected<void, std::string> setup_app(Application& app, SetupContext& context);

// Main loop: set-up up to the main window's surface; returns the loaded settings for the rest.
// Fails only when the sweep thread cannot be started.
std::expected<infra::config::AppConfig, std::string> start_setup(App& app, SetupContext& context);
// Main loop, after start_setup: the main window's icon, start with the system, the tray, the
// shared state, the agent tool server and the watch folders, the "app_started" event. Fails only
// when the tray cannot be built.
std::expected<void, std::string> finish_setup(Application& app, SetupContext& context,
                                              infra::config::AppConfig settings);

// Main loop: the set-up hook. Runs start_setup, then finish_setup in the step that
// SetupContext::later gives it, so that the window's icon and the tray do not hold up the first
// page's requests; `on_ready` follows once both have succeeded. A failed set-up is a panic
// "Failed to setup app: …", written to panic.log, and the main loop ends with a failure code.
void run_setup_hook(Application& app, SetupContext& context, std::function<void()> on_ready);

// Holds the pages' calls until set-up has run, so that every command finds the shared state.
// Main loop only.
class CallGate {
 public:
  explicit CallGate(std::function<void(platform::CommandCall)> route) : route_(std::move(route)) {}
  void pass(platform::CommandCall call);
  // Runs `task` once the gate is open (at once when it is), after the calls held until then:
  // what the main window's readiness starts waits for set-up as the pages' calls do.
  void when_open(std::function<void()> task);
  // Routes the held calls in their order, then runs the waiting tasks in theirs; later calls go
  // straight through.
  void open();

 private:
  std::function<void(platform::CommandCall)> route_;
  bool open_ = false;
  std::vector<platform::CommandCall> held_;
  std::vector<std::function<void()>> waiting_;
};

// The exit callback: "app_exited", then the flush (at most 3 seconds); once for the process,
// whether the exit comes through quit, restart or the last window closing. Main thread.
class ExitCallback {
 public:
  explicit ExitCallback(Application& app) : app_(app) {}
  void operator()();

 private:
  Application& app_;
  std::once_flag once_;
};

// Main thread, once the main loop has ended (the last window closed, the tray's quit or restart,
// the session's SIGTERM or an interrupt): the running batch stops as its Stop stops it and every
// tool child of the program is ended, so that the program's end waits for none of them.
void end_running_work(Application& app);

// The restart that the program lends as AppServices::restart (main loop): the exit callback, then
// the end of the loop; `requested` then tells the program to start anew once the loop has ended,
// the pool has stopped and the sweep thread has been joined.
std::function<void()> restart_after_exit(platform::MainLoop& loop, ExitCallback& on_exit,
                                         bool& requested);

}  // namespace glimmerfold
