#include "app/setup.hpp"

#include <cstdlib>
#include <exception>

#include "analytics.hpp"
#include "commands/app_state.hpp"
#include "commands/queue.hpp"
#include "commands/service_state.hpp"
#include "context/permissions.hpp"
#include "infra/autostart/autostart.hpp"
#include "infra/config/data_dir.hpp"
#include "infra/config/settings_store.hpp"
#include "infra/list_thumb/list_thumb.hpp"
#include "infra/mcp/server.hpp"
#include "infra/panic_log/panic_log.hpp"
#include "infra/processor/work_files.hpp"
#include "infra/temp_cleanup/temp_cleanup.hpp"
#include "infra/updater_clean/updater_clean.hpp"
#include "infra/watcher/service.hpp"
#include "log.hpp"
#include "platform/process.hpp"

namespace glimmerfold {

namespace {

// The main window's look.
std::unique_ptr<platform::WindowLook> main_window_look(App& app, SetupContext& context) {
  const auto label = platform::kMainWindowLabel;
  if (!app.shell().has_window(label) || !context.window_look) return nullptr;
  return context.window_look(label);
}

// The shadow and surface of the main window; hidden first when the user asked to start
// minimized and the tray can bring it back. Its icon follows in the tray's step.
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
  auto look = main_window_look(app, context);
  if (!look) return;
  if (auto shadow = look->set_shadow(true); !shadow)
    logger.warn("set_shadow failed: {}", shadow.error());
  window_surface::apply_window_surface(*look);
}

std::expected<void, std::string> reconcile_watch(App& app, const std::shared_ptr<AppState>& state) {
  auto services = app.services().watch;
  if (!services)
    return std::unexpected(std::string("the watch-folder service is not set up in this process"));
  return infra::watcher::reconcile_watch_folders(watch_state(state), std::move(services));
}

}  // namespace

std::expected<infra::config::AppConfig, std::string> start_setup(App& app, SetupContext& context) {
  auto logger = log::get("glimmerfold_lib");
  // The panic log comes first, so that every later failure of the start is recorded.
  infra::panic_log::install_panic_hook(infra::panic_log::logs_dir());

  infra::updater_clean::clean_updater_temp();
  infra::temp_cleanup::remove_ended_tool_folders();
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
  return settings;
}

std::expected<void, std::string> finish_setup(Application& app, SetupContext& context,
                                              infra::config::AppConfig settings) {
  auto logger = log::get("glimmerfold_lib");
  // Handing the window manager every image of the icon takes a while: not before the page's
  // first requests.
  if (auto look = main_window_look(app, context)) app_icon::set_window_icon(*look);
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

  // A server that cannot start logs why and says it in its status; only a reconciliation that
  // cannot reach the settings or the server's slot is a fault of the start, which goes on.
  if (auto reconciled = reconcile_mcp_server_outcome(app); !reconciled)
    logger->error("failed to reconcile mcp server on startup: {}", reconciled.error());
  if (auto reconciled = reconcile_watch(app, state); !reconciled)
    logger->error("failed to reconcile watch folders on startup: {}", reconciled.error());

  (void)analytics::track_app_started(app);
  return {};
}

std::expected<void, std::string> setup_app(Application& app, SetupContext& context) {
  auto settings = start_setup(app, context);
  if (!settings) return std::unexpected(std::move(settings.error()));
  return finish_setup(app, context, std::move(*settings));
}

namespace {

// Whatever way a part of the start fails, it ends with a clear error: a start that stopped
// half-way would leave a window whose commands never answer.
template <typename Part>
auto run_part(Part part) -> decltype(part()) {
  try {
    return part();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  } catch (...) {
    return std::unexpected(std::string("unknown error"));
  }
}

void fail_start(App& app, const std::string& error) {
  (void)infra::panic_log::append_panic_log(infra::panic_log::format_panic_block(
      infra::panic_log::panic_time_stamp(), "", "Failed to setup app: " + error,
      infra::panic_log::capture_backtrace()));
  app.shell().quit(EXIT_FAILURE);
}

}  // namespace

void run_setup_hook(Application& app, SetupContext& context, std::function<void()> on_ready) {
  auto settings = run_part([&] { return start_setup(app, context); });
  if (!settings) return fail_start(app, settings.error());
  auto rest = [&app, &context, settings = std::move(*settings),
               on_ready = std::move(on_ready)]() mutable {
    auto done = run_part([&] { return finish_setup(app, context, std::move(settings)); });
    if (!done) return fail_start(app, done.error());
    if (on_ready) on_ready();
  };
  if (context.later)
    context.later(std::move(rest));
  else
    rest();
}

void CallGate::pass(platform::CommandCall call) {
  if (open_) {
    route_(std::move(call));
    return;
  }
  held_.push_back(std::move(call));
}

void CallGate::when_open(std::function<void()> task) {
  if (open_) {
    task();
    return;
  }
  waiting_.push_back(std::move(task));
}

void CallGate::open() {
  open_ = true;
  auto held = std::move(held_);
  held_.clear();
  for (auto& call : held) route_(std::move(call));
  auto waiting = std::move(waiting_);
  waiting_.clear();
  for (auto& task : waiting) task();
}

void ExitCallback::operator()() {
  std::call_once(once_, [this] {
    (void)analytics::track_app_exited(app_);
    analytics::flush_on_exit(app_);
  });
}

void end_running_work(Application& app) {
  // Cancelled first, so that the jobs whose tools are ended end as stopped ones, at their next
  // step, and the files still waiting are skipped rather than started.
  if (auto state = app.state()) (void)commands::cancel_convert(state->conversion_queue);
  platform::end_all_processes();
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
