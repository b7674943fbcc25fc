/*
 * Carries out what the tray asks of the running application. Settings and the tray icon are copied
 * out of the shared state under its locks, while window, event and quit requests go to the shell.
 * The state may not be registered yet and services may be absent, so each method that needs one
 * checks for it first.
 */
#include "app/app_tray_host.hpp"

#include <cstdlib>

#include "analytics.hpp"
#include "commands/app_state.hpp"
#include "infra/panic_log/panic_log.hpp"
#include "log.hpp"
#include "log_queue.hpp"
#include "platform/opener.hpp"

namespace glimmerfold {
namespace {

// Writes the message to the log and then to the panic log before aborting. Results are ignored
// because the process ends either way.
[[noreturn]] void stop_program(std::string_view message) {
  log::get("glimmerfold_lib::tray")->critical("{}", message);
  // Loggers are asynchronous: the line must reach its sinks before the process ends.
  (void)log::drain(std::chrono::seconds(2));
  (void)infra::panic_log::append_panic_log(infra::panic_log::format_panic_block(
      infra::panic_log::panic_time_stamp(), "", message, infra::panic_log::capture_backtrace()));
  std::abort();
}

}  // namespace

bool AppTrayHost::state_registered() {
  return app_.state() != nullptr;
}

std::optional<tray::TraySettings> AppTrayHost::settings() {
  auto state = app_.state();
  if (!state) return std::nullopt;
  // Copies both values under one lock, so language and theme belong to the same moment.
  auto copied = state->app_config.with([](infra::config::AppConfig& live) {
    return tray::TraySettings{live.language, live.ui_theme.theme};
  });
  // A failed lock looks the same to the caller as a state that is not registered.
  if (!copied) return std::nullopt;
  return *copied;
}

std::expected<std::shared_ptr<platform::TrayIcon>, std::string> AppTrayHost::stored_tray_icon() {
  auto state = app_.state();
  // An empty pointer means there is no icon yet; the error is kept for an outer lock that fails.
  if (!state) return std::shared_ptr<platform::TrayIcon>();
  // The outer lock first, then the slot's own; both released before the icon is used.
  auto slot = state->tray_handle.with([](std::shared_ptr<TraySlot>& held) { return held; });
  if (!slot) return std::unexpected(std::move(slot.error()));
  if (!*slot) return std::shared_ptr<platform::TrayIcon>();
  auto icon = (*slot)->with([](std::optional<std::shared_ptr<platform::TrayIcon>>& held) {
    return held.value_or(nullptr);
  });
  if (!icon) stop_program("tray handle lock poisoned");
  return *icon;
}

bool AppTrayHost::has_main_window() {
  return app_.shell().has_window(platform::kMainWindowLabel);
}

std::expected<void, std::string> AppTrayHost::show_main_window() {
  return app_.shell().show(platform::kMainWindowLabel);
}

std::expected<void, std::string> AppTrayHost::focus_main_window() {
  return app_.shell().focus(platform::kMainWindowLabel);
}

std::expected<void, std::string> AppTrayHost::create_main_window() {
  // Works on a copy, so the stored spec serves again if the window goes missing later.
  platform::WindowSpec spec = main_window_;
  spec.label = std::string(platform::kMainWindowLabel);
  spec.visible = true;
  if (auto created = app_.shell().create_window(spec); !created) return created;
  // The look is given only once the window exists, and focus comes last. An empty lookup, or one
  // that finds nothing, leaves the window without it but does not fail the creation.
  if (auto look = look_ ? look_(spec.label) : nullptr) give_window_look(*look);
  return app_.shell().focus(spec.label);
}

void AppTrayHost::send(platform::EventName event, const nlohmann::ordered_json& payload) {
  (void)app_.shell().send(event, payload);
}

void AppTrayHost::open_url(std::string_view url) {
  // Without an opener the request is dropped silently.
  if (auto* opener = app_.services().opener) (void)opener->open_url(url);
}

std::expected<void, std::string> AppTrayHost::open_feedback_window(
    std::optional<tray::FeedbackLocale> locale, bool dark) {
  return analytics::open_feedback_window_from_tray(app_, locale, dark);
}

void AppTrayHost::restart() {
  if (const auto& restart = app_.services().restart) {
    restart();
    return;
  }
  log::get("glimmerfold_lib::tray")->warn("restart is not available in this process");
}

void AppTrayHost::quit(int code) {
  app_.shell().quit(code);
}

}  // namespace glimmerfold
