#include "app/settings_effects.hpp"

#include "app/tray.hpp"
#include "commands/service_state.hpp"
#include "commands/settings.hpp"
#include "infra/watcher/service.hpp"
#include "log.hpp"

namespace glimmerfold {
namespace {

auto logger() {
  return log::get(commands::kSettingsLogTarget);
}

}  // namespace

std::expected<void, std::string> follow_saved_settings(App& app, const SettingsSaved& saved) {
  const AppServices& services = app.services();
  // The settings are stored by now: a server that cannot start (its port held by another
  // program, no token) is the server's own state, which its status says and the reconciliation
  // logged, and the next save tries again. Refusing the settings for it would refuse every
  // change, a theme's included. A reconciliation that cannot reach the settings or the server's
  // slot is the answer, and nothing after it is brought in line.
  if (auto reconciled = reconcile_mcp_server_outcome(app); !reconciled)
    return std::unexpected(std::move(reconciled.error()));

  if (services.watch) {
    auto state = app.state();
    if (!state) return std::unexpected(std::string(kStateNotRegistered));
    // The settings are stored by now: what the watchers make of them is their own state (each
    // folder's, shown by watch_status), never a refusal of the settings, which would also hold
    // back a batch that waits for them.
    if (auto reconciled =
            infra::watcher::reconcile_watch_folders(watch_state(state), services.watch);
        !reconciled)
      logger()->error("watch folders could not be brought in line: {}", reconciled.error());
  } else {
    logger()->debug("the watch-folder service is not available here; left as it is");
  }

  if (saved.language_changed) {
    if (services.tray_host) {
      if (auto rebuilt = tray::rebuild_tray_menu(*services.tray_host); !rebuilt)
        logger()->warn("tray menu rebuild failed: {}", rebuilt.error());
    } else {
      logger()->debug("no tray in this process; its menu is not rebuilt");
    }
  }
  return {};
}

}  // namespace glimmerfold
