#include "app/setup.hpp"

#include <cstdlib>
#include <exception>

#include "analytics.hpp"
#include "app/app_state.hpp"
#include "app/panic_log.hpp"
#include "app/service_state.hpp"
#include "context/permissions.hpp"
#include "infra/autostart/autostart.hpp"
#include "infra/config/data_dir.hpp"
#include "infra/config/settings_store.hpp"
#include "infra/list_thumb/list_thumb.hpp"
#include "infra/mcp/server.hpp"
#include "infra/processor/work_files.hpp"
#include "infra/temp_cleanup/temp_cleanup.hpp"
#include "infra/updater_clean/updater_clean.hpp"
#include "infra/watcher/service.hpp"
#include "log.hpp"

namespace glimmerfold {

std::filesystem::path logs_dir() {
  auto data = infra::config::data_dir();
  return logs_dir_for(data ? std::optional(*data) : std::nullopt);
}

namespace {

// The shadow, surface and icon of the main window; hidden first when the user asked to start
// minimized and the tray can bring it back.
void prepare_main_window(App& app, SetupContext& context, const infra::config::AppConfig& settings,
                         spdlog::logger& logger) {
  auto& windows = app.shell();
  const auto label = platform::kMainWindowLabel;
  if (!windows.has_window(label)) return;
  if (tray::hide_main_window_at_start(settings.start_minimized, settings.onboarding_completed,
                                      app.services().tray_host != nullptr)) {
    if (auto hidden = windows.hide(label); !hidden)
      logger.warn("failed to hide window on start minimized: {}", hidden.error());
  }
  auto look = context.window_look ? context.window_look(label) : nullptr;
  if (!look) return;
  if (auto shadow = look->set_shadow(true); !shadow)
    logger.warn("set_shadow failed: {}", shadow.error());
  give_window_look(*look);
}

std::expected<void, std::string> reconcile_watch(App& app, const std::shared_ptr<AppState>& state) {
  auto services = app.services().watch;
  if (!services)
    return std::unexpected(std::string("the watch-folder service is not set up in this process"));
  return infra::watcher::reconcile_watch_folders(watch_state(state), std::move(services));
}

}  // namespace

std::expected<void, std::string> setup_app(App& app, SetupContext& context) {
  auto logger = log::get("glimmerfold_lib");
  // The panic log comes first, so that every later failure of the start is recorded.
  install_panic_hook(logs_dir());

  infra::updater_clean::clean_updater_temp();
  infra::temp_cleanup::clean_app_temp_dir();
  const auto data_dir = infra::temp_cleanup::resolve_data_dir();
  infra::temp_cleanup::clean_data_tmp_dir(data_dir);
  infra::temp_cleanup::remove_replace_leftovers(data_dir);
  // The list's previews lie in the data folder, which need not be below the home folder.
  if (data_dir)
    context::serve_own_assets(infra::list_thumb::list_thumbnail_folder(*data_dir),
                              std::string(infra::list_thumb::kCachePrefix));
  // Work files a crash left beside the user's files go before any job can make new ones.
  if (data_dir) {
    const auto journal = infra::processor::work_journal_path(*data_dir);
    infra::processor::sweep_journaled_work_files(journal);
    infra::processor::set_work_journal(journal);
  }
  auto sweep = context.spawn_sweep();
  if (!sweep) return std::unexpected(std::move(sweep.error()));
  context.sweep = std::move(*sweep);

  infra::config::AppConfig settings = infra::config::load_settings();
  prepare_main_window(app, context, settings, *logger);
  if (auto* autostart = app.services().autostart)
    (void)infra::autostart::sync_autostart(*autostart, settings.autostart);  // logged there

  auto slot = std::make_shared<TraySlot>();
  auto icon = context.tray_factory
                  ? tray::setup_tray(context.tray_factory, settings.language, context.icon_scale)
                  : std::unexpected(std::string("no tray icon can be built in this process"));
  if (!icon) {
    logger->warn("failed to build tray: {}", icon.error());
    return std::unexpected(std::move(icon.error()));
  }
  // A slot nobody else has seen yet cannot be poisoned.
  (void)slot->with([&](std::optional<std::shared_ptr<platform::TrayIcon>>& held) { held = *icon; });

  auto state = std::make_shared<AppState>(std::move(settings), std::move(slot));
  app.manage(state);

  if (auto reconciled = reconcile_mcp_server(app); !reconciled)
    logger->error("failed to reconcile mcp server on startup: {}", reconciled.error());
  if (auto reconciled = reconcile_watch(app, state); !reconciled)
    logger->error("failed to reconcile watch folders on startup: {}", reconciled.error());

  (void)analytics::track_app_started(app);
  return {};
}

bool run_setup_hook(App& app, SetupContext& context) {
  // Whatever way the start fails, it ends with a clear error: a start that stopped half-way
  // would leave a window whose commands never answer.
  std::expected<void, std::string> ready;
  try {
    ready = setup_app(app, context);
  } catch (const std::exception& e) {
    ready = std::unexpected(std::string(e.what()));
  } catch (...) {
    ready = std::unexpected(std::string("unknown error"));
  }
  if (ready) return true;
  (void)append_panic_log(format_panic_block(
      panic_time_stamp(), "", "Failed to setup app: " + ready.error(), capture_backtrace()));
  app.shell().quit(EXIT_FAILURE);
  return false;
}

void CallGate::pass(platform::CommandCall call) {
  if (open_) {
    route_(std::move(call));
    return;
  }
  held_.push_back(std::move(call));
}

void CallGate::open() {
  open_ = true;
  auto held = std::move(held_);
  held_.clear();
  for (auto& call : held) route_(std::move(call));
}

void ExitCallback::operator()() {
  std::call_once(once_, [this] {
    (void)analytics::track_app_exited(app_);
    analytics::flush_on_exit(app_);
  });
}

std::function<void()> restart_after_exit(platform::MainLoop& loop, ExitCallback& on_exit,
                                         bool& requested) {
  return [&loop, &on_exit, &requested] {
    on_exit();
    requested = true;
    loop.quit(EXIT_SUCCESS);
  };
}

}  // namespace glimmerfold
