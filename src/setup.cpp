#include "setup.hpp"

#include "app_state.hpp"
#include "infra/config/data_dir.hpp"
#include "infra/config/settings_store.hpp"
#include "log.hpp"
#include "panic_log.hpp"

namespace glimmerfold {

std::filesystem::path logs_dir() {
  auto data = infra::config::data_dir();
  return logs_dir_for(data ? std::optional(*data) : std::nullopt);
}

std::expected<void, std::string> setup_app(App& app) {
  auto logger = log::get("glimmerfold_lib");
  // The panic log comes first, so that every later failure of the start is recorded.
  install_panic_hook(logs_dir());

  infra::config::AppConfig settings = infra::config::load_settings();

  auto& windows = app.shell();
  if (windows.has_window(platform::kMainWindowLabel)) {
    // Only a user who has completed onboarding is ever started hidden.
    if (settings.start_minimized && settings.onboarding_completed) {
      if (auto hidden = windows.hide(platform::kMainWindowLabel); !hidden)
        logger->warn("failed to hide window on start minimized: {}", hidden.error());
    }
  }

  app.manage(std::make_shared<AppState>(std::move(settings), std::make_shared<TraySlot>()));
  return {};
}

}  // namespace glimmerfold
