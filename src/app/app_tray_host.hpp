#pragma once
// The tray's view of the running application: the shared state's settings and tray slot, the
// main window through the shell, events, the opener, the feedback window, restart and quit.

#include "app/app.hpp"
#include "app/tray.hpp"
#include "app/window_look.hpp"
#include "platform/shell.hpp"

namespace glimmerfold {

class AppTrayHost final : public tray::TrayHost {
 public:
  // `main_window`: what the main window is built from when it is missing; `look`: its surface
  // and icon then (may be empty).
  AppTrayHost(Application& app, platform::WindowSpec main_window, WindowLookup look)
      : app_(app), main_window_(std::move(main_window)), look_(std::move(look)) {}

  bool state_registered() override;
  std::optional<tray::TraySettings> settings() override;
  // A poisoned slot lock inside the outer one stops the program with "tray handle lock
  // poisoned": the icon it guards can no longer be trusted.
  std::expected<std::shared_ptr<platform::TrayIcon>, std::string> stored_tray_icon() override;

  bool has_main_window() override;
  std::expected<void, std::string> show_main_window() override;
  std::expected<void, std::string> focus_main_window() override;
  std::expected<void, std::string> create_main_window() override;

  void send(platform::EventName event, const nlohmann::ordered_json& payload) override;
  void open_url(std::string_view url) override;
  std::expected<void, std::string> open_feedback_window(std::optional<tray::FeedbackLocale> locale,
                                                        bool dark) override;
  void restart() override;
  void quit(int code) override;

 private:
  Application& app_;
  platform::WindowSpec main_window_;
  WindowLookup look_;
};

}  // namespace glimmerfold
