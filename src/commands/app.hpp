#pragma once
// What a command or task sees of the running application: the shell, the worker pool, the
// services the platform lends and the managed shared state. The app layer implements it, so that
// the command families never include the application itself.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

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
namespace analytics {
class Client;
}

// What a settings change that was just stored asks of the services that follow the settings.
struct SettingsSaved {
  bool language_changed = false;
};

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
  // The settings command's thread, after the settings were stored: brings the agent tool
  // server, the watch folders and the tray in line with them. The app layer registers it;
  // empty: nothing follows the settings in this process.
  std::function<std::expected<void, std::string>(const SettingsSaved&)> after_settings_saved;
};

class App {
 public:
  virtual ~App() = default;
  // Main loop.
  virtual platform::Shell& shell() = 0;
  // Any thread.
  virtual platform::WorkerPool& pool() = 0;
  // Set before the main loop runs and not changed afterwards, so any thread may read it.
  virtual const AppServices& services() const = 0;
  // Any thread: the registered state, or null before set-up registered it.
  virtual std::shared_ptr<AppState> state() const = 0;
};

}  // namespace glimmerfold
