#pragma once
// The application handle that commands and tasks receive: the shell, the worker pool, the
// platform services and the managed shared state.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "analytics_host.hpp"
#include "platform/shell.hpp"
#include "platform/worker_pool.hpp"

namespace glimmerfold {

struct AppState;

namespace platform {
class Opener;
}
namespace infra::autostart {
class Autostart;
}
namespace infra::watcher {
struct WatchServices;
}
namespace tray {
class TrayHost;
}
namespace infra::updater {
class Updater;
}
namespace infra::vision {
struct EngineSources;
}

// What the platform lends the application besides the shell. The program fills it before the
// main loop runs; tests fill what they exercise. A null or empty member is a service this
// process does not have.
struct AppServices {
  platform::Opener* opener = nullptr;                // outlives the application
  infra::autostart::Autostart* autostart = nullptr;  // outlives the application
  // What the watch-folder service is rebuilt with; one for the whole run.
  std::shared_ptr<const infra::watcher::WatchServices> watch;
  // The tray's view of this application (main loop only); null: no tray host in this process.
  tray::TrayHost* tray_host = nullptr;
  // The same view for the tray menu's handlers, set whether or not a tray shows: the window
  // offers the menu's entries where none does (main loop only).
  tray::TrayHost* tray_actions = nullptr;
  // Main loop: runs the exit callback, ends the loop and starts the program again.
  std::function<void()> restart;
  // The analytics plug-in's client; outlives the application.
  analytics::Client* analytics = nullptr;
  // The shell's updater; outlives the application. Null: this process has none.
  infra::updater::Updater* updater = nullptr;
  // The installed resources (where a vips archive may ship); none: no resource folder.
  std::optional<std::filesystem::path> resource_dir;
  // Where the vision engines are fetched from; outlives the application. Null: the build's.
  const infra::vision::EngineSources* vision_sources = nullptr;
};

class App final : public analytics::Host {
 public:
  App(platform::Shell& shell, platform::WorkerPool& pool, AppServices services = {})
      : shell_(shell), pool_(pool), services_(std::move(services)) {}
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  platform::Shell& shell() override { return shell_; }
  platform::WorkerPool& pool() override { return pool_; }
  analytics::Client* analytics_client() override { return services_.analytics; }
  // Set before the main loop runs and not changed afterwards, so any thread may read it.
  const AppServices& services() const { return services_; }
  AppServices& mutable_services() { return services_; }

  // Any thread: registers the one shared state; the first registration stays.
  void manage(std::shared_ptr<AppState> state);
  // Any thread: the registered state, or null before set-up registered it.
  std::shared_ptr<AppState> state() const;

 private:
  platform::Shell& shell_;
  platform::WorkerPool& pool_;
  AppServices services_;
  // Guards `state_`.
  mutable std::mutex mutex_;
  std::shared_ptr<AppState> state_;
};

}  // namespace glimmerfold
