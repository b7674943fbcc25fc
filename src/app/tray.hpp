#pragma once
// The tray icon's menu in the interface language and what its entries and clicks do. The tray
// itself (platform/gtk/tray_indicator) and the application around it sit behind TrayHost.

#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "analytics.hpp"
#include "platform/events.hpp"
#include "platform/tray_icon.hpp"

namespace glimmerfold::tray {

inline constexpr std::string_view kOpenMain = "tray/open-main";
inline constexpr std::string_view kPreferences = "tray/preferences";
inline constexpr std::string_view kCheckUpdates = "tray/check-updates";
inline constexpr std::string_view kExportLogs = "tray/export-logs";
inline constexpr std::string_view kOfficialWebsite = "tray/official-website";
inline constexpr std::string_view kFeedback = "tray/feedback";
inline constexpr std::string_view kVersion = "tray/version";
inline constexpr std::string_view kRestart = "tray/restart";
inline constexpr std::string_view kQuit = "tray/quit";

// What three entries tell the interface, which does their work: the page to show ("/settings"),
// and the update check and the log export.
inline constexpr platform::Event<std::string> kNavigateEvent{"tray:navigate"};
inline constexpr platform::Event<platform::Nothing> kCheckUpdatesEvent{"tray:check-updates"};
inline constexpr platform::Event<platform::Nothing> kExportLogsEvent{"tray:export-logs"};

// The events this header declares, for the interface's contract.
inline constexpr std::tuple kTrayEvents{&kNavigateEvent, &kCheckUpdatesEvent, &kExportLogsEvent};

// The maker's web site, opened by "tray/official-website".
inline constexpr std::string_view kOfficialWebsiteUrl = "https://glimmerfold.app/";

// The text of `key` in the language of `language` (any tag, normalised first); a key outside
// the table is its own text.
std::string tray_label(std::string_view language, std::string_view key);

// The twelve positions of the menu: nine entries and three separators.
platform::TrayMenu build_tray_menu(std::string_view language);

// What the settings say that the tray uses; nullopt from TrayHost::settings when the shared
// state is not registered or its settings lock is poisoned.
struct TraySettings {
  std::string language;
  std::string theme;
};

using FeedbackLocale = analytics::FeedbackLocale;

// What the tray needs of the running application. Main loop only.
class TrayHost {
 public:
  virtual ~TrayHost() = default;
  // The shared state's settings, read under its lock and released at once.
  virtual bool state_registered() = 0;
  virtual std::optional<TraySettings> settings() = 0;
  // The tray icon kept in the shared state's tray slot: null when the slot is empty, an error
  // text when the outer lock is poisoned.
  virtual std::expected<std::shared_ptr<platform::TrayIcon>, std::string> stored_tray_icon() = 0;

  // The window labelled "main".
  virtual bool has_main_window() = 0;
  virtual std::expected<void, std::string> show_main_window() = 0;
  virtual std::expected<void, std::string> focus_main_window() = 0;
  // Builds it from the main window's configuration (visible and focused), then gives it its
  // surface and icon.
  virtual std::expected<void, std::string> create_main_window() = 0;

  // The declared `event` to every window; a failure is dropped.
  template <class Payload>
  void emit(const platform::Event<Payload>& event, const std::type_identity_t<Payload>& payload) {
    send(event.name(), platform::EventPayload<Payload>::json(payload));
  }
  // What emit ends in: the event as it goes on the wire.
  virtual void send(platform::EventName event, const nlohmann::ordered_json& payload) = 0;
  // The system's default handler; a failure is dropped.
  virtual void open_url(std::string_view url) = 0;
  virtual std::expected<void, std::string> open_feedback_window(
      std::optional<FeedbackLocale> locale, bool dark) = 0;
  virtual void restart() = 0;
  virtual void quit(int code) = 0;
};

// Shows and focuses the main window, creating it when missing.
std::expected<void, std::string> show_main_window(TrayHost& host);

// A chosen menu entry, by its exact id; any other id does nothing.
void handle_tray_menu_event(TrayHost& host, std::string_view id);
// A click on the icon, any button, press or release: brings the main window up.
void handle_tray_icon_click(TrayHost& host);

// Builds the tray icon. The platform registers the two handlers above on it and keeps the icon
// until the process ends.
using TrayIconFactory =
    std::function<std::expected<std::shared_ptr<platform::TrayIcon>, std::string>(
        const platform::TrayIconSpec&)>;

// Start-up: builds the tray icon in the settings language; the caller stores it in the tray
// slot. The factory's error fails the start.
std::expected<std::shared_ptr<platform::TrayIcon>, std::string> setup_tray(
    const TrayIconFactory& factory, std::string_view language, int scale_factor);

// Replaces the stored icon's menu and tooltip for the current settings language.
std::expected<void, std::string> rebuild_tray_menu(TrayHost& host);

// Start-up: the main window starts hidden only when "start minimized" is set, onboarding is
// done and a tray host is present; without a tray nothing could bring the window back.
bool hide_main_window_at_start(bool start_minimized, bool onboarding_completed,
                               bool tray_host_present);

}  // namespace glimmerfold::tray
