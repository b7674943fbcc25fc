/*
 * Drives the tray menu's host against a headless application: reading settings from the registered
 * state, rebuilding the menu of a stored icon, and carrying out menu entries. The fixture and the
 * registered AppState share one tray slot, so an icon put in by store_icon is the one the host
 * finds. Menu events are posted to the shell's main loop through on_main, and their effects are
 * then read from the shell, from the recording icon and opener, and from the list of steps that
 * CountingLook writes.
 */
#include "app/app_tray_host.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "commands/app_state.hpp"
#include "infra/panic_log/panic_log.hpp"
#include "platform/opener.hpp"
#include "support/headless_app.hpp"
#include "support/log_capture.hpp"
#include "support/poisoned.hpp"
#include "support/scratch_dir.hpp"

namespace glimmerfold {
namespace {

class RecordingIcon : public platform::TrayIcon {
 public:
  platform::TrayMenu menu;
  std::string tooltip;
  std::expected<void, std::string> set_menu(const platform::TrayMenu& m) override {
    menu = m;
    return {};
  }
  std::expected<void, std::string> set_tooltip(const std::string& t) override {
    tooltip = t;
    return {};
  }
};

// Records each address and then reports a failure, so a test can see both that the entry reached
// the opener and what becomes of the error.
class RecordingOpener : public platform::Opener {
 public:
  std::vector<std::string> urls;
  std::expected<void, std::string> open_url(std::string_view url) override {
    urls.emplace_back(url);
    return std::unexpected(std::string("no browser"));
  }
  std::expected<void, std::string> open_path(const std::filesystem::path&) override { return {}; }
  std::expected<void, std::string> reveal(const std::vector<std::filesystem::path>&) override {
    return {};
  }
};

// Writes its steps into a list owned by the fixture, because the look itself belongs to the host
// and may be gone when the test compares. Only the surface and icon calls are recorded; the others
// succeed without a trace.
class CountingLook : public platform::WindowLook {
 public:
  explicit CountingLook(std::vector<std::string>& steps) : steps_(steps) {}
  std::expected<void, std::string> set_shadow(bool) override { return {}; }
  std::expected<void, std::string> set_window_background_transparent() override {
    steps_.push_back("surface");
    return {};
  }
  std::expected<void, std::string> set_webview_background_transparent() override { return {}; }
  std::expected<void, std::string> set_icon_list(std::span<const app_icon::Bytes>) override {
    steps_.push_back("icon");
    return {};
  }

 private:
  std::vector<std::string>& steps_;
};

platform::WindowSpec main_spec() {
  platform::WindowSpec spec;
  spec.label = "main";
  spec.title = "Glimmerfold";
  spec.visible = false;  // the host shows it all the same
  return spec;
}

// The host over an application on the headless shell, its state registered with a tray slot.
class AppTrayHostTest : public ::testing::Test {
 protected:
  // The host takes the application by reference and its look factory writes to looks, so both
  // members are declared before host. They are then built earlier and destroyed later than the
  // host that uses them.
  AppTrayHostTest()
      : host(h.app, main_spec(),
             [this](std::string_view label) -> std::unique_ptr<platform::WindowLook> {
               // The label goes into the same list as the steps of the look, which shows for which
               // window the look was made and that this came before the steps.
               looks.push_back(std::string(label));
               return std::make_unique<CountingLook>(looks);
             }) {}

  std::shared_ptr<AppState> register_state(std::string language, std::string theme = "serene") {
    infra::config::AppConfig settings;
    settings.language = std::move(language);
    settings.ui_theme.theme = std::move(theme);
    // Passing the fixture's slot, and not a fresh one, is what lets store_icon and poison reach
    // the slot the host reads.
    auto state = std::make_shared<AppState>(std::move(settings), slot);
    h.app.manage(state);
    return state;
  }
  void store_icon() {
    (void)slot->with([&](auto& held) { held = icon; });
  }
  // The host is used on the main loop.
  template <class F>
  auto on_main(F f) {
    // The result crosses from the main loop in an optional, so f must return a value; callers with
    // nothing to give return 0. Waiting for the loop to go idle ensures that the optional is
    // filled, and that the locals captured by reference are still alive, when the closure runs.
    std::optional<decltype(f())> out;
    h.shell.post([&] { out.emplace(f()); });
    h.shell.wait_idle();
    return *std::move(out);
  }

  testing::HeadlessApp h;
  std::vector<std::string> looks;
  AppTrayHost host;
  std::shared_ptr<TraySlot> slot = std::make_shared<TraySlot>();
  std::shared_ptr<RecordingIcon> icon = std::make_shared<RecordingIcon>();
};

TEST_F(AppTrayHostTest, ReadsTheSettingsOnlyFromAHealthyRegisteredState) {
  EXPECT_FALSE(host.state_registered());
  EXPECT_FALSE(host.settings());
  auto state = register_state("zh-HK", "dark");
  EXPECT_TRUE(host.state_registered());
  ASSERT_TRUE(host.settings());
  EXPECT_EQ(host.settings()->language, "zh-HK");
  EXPECT_EQ(host.settings()->theme, "dark");
  // Poisoning stands for a task that failed while holding the lock. The host then gives no
  // settings at all instead of values that may be half changed.
  testing::poison(state->app_config);
  EXPECT_FALSE(host.settings());
}

TEST_F(AppTrayHostTest, RebuildsTheStoredIconsMenuInTheSettingsLanguage) {
  // The steps of the rebuild are met one at a time: first the state is missing, then the icon in
  // its slot, and only then does the menu get built. Each gap has its own error text.
  EXPECT_EQ(rebuild_tray_menu(host).error(), "app state not ready");
  auto state = register_state("ja");
  EXPECT_EQ(rebuild_tray_menu(host).error(), "tray icon not initialized");
  store_icon();
  ASSERT_TRUE(rebuild_tray_menu(host));
  EXPECT_EQ(icon->menu, tray::build_tray_menu("ja"));
  EXPECT_EQ(icon->tooltip, "Glimmerfold");
  // The icon is still in the slot, but its lock is now poisoned. The rebuild reports that as an
  // error, while stored_tray_icon in the next test ends the process for the same condition.
  testing::poison(state->tray_handle);
  EXPECT_EQ(rebuild_tray_menu(host).error(),
            "tray handle lock poisoned: poisoned lock: another task failed inside");
}

TEST_F(AppTrayHostTest, APoisonedTraySlotStopsTheProgram) {
  // The threadsafe style starts the test binary afresh for the dying child, so the child runs this
  // test from its beginning, poisoning included, and does not carry on from a fork of a process
  // with running threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  register_state("en");
  testing::poison(*slot);
  testing::ScratchDir logs;
  EXPECT_DEATH(
      {
        infra::panic_log::install_panic_hook(logs.path());
        (void)host.stored_tray_icon();
      },
      "tray handle lock poisoned");
}

TEST_F(AppTrayHostTest, PreferencesRebuildsAMissingMainWindowWithItsLookThenNavigates) {
  (void)h.shell.close("main");
  // No state was registered in this test, so opening the preferences works without any settings.
  on_main([&] {
    tray::handle_tray_menu_event(host, tray::kPreferences);
    return 0;
  });
  h.shell.wait_idle();
  auto window = h.shell.window("main");
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->visible);
  EXPECT_TRUE(window->focused);
  EXPECT_EQ(window->spec.title, "Glimmerfold");
  // The look is asked for once, for the new main window, and sets the transparent surface before
  // the icon. A second rebuild would add further entries and fail the comparison.
  EXPECT_EQ(looks, (std::vector<std::string>{"main", "surface", "icon"}));
  auto events = h.shell.emitted();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().event, "tray:navigate");
  EXPECT_EQ(events.back().payload, "/settings");
}

TEST_F(AppTrayHostTest, BackEndEntriesReachTheirServices) {
  RecordingOpener opener;
  int restarts = 0;
  h.app.mutable_services().opener = &opener;
  h.app.mutable_services().restart = [&] { ++restarts; };
  register_state("zh-CN", "dark");
  testing::LogCapture logs;

  // The three entries run in one task of the main loop, and on_main returns once the loop is idle,
  // so the checks below see all their effects.
  on_main([&] {
    tray::handle_tray_menu_event(host, tray::kOfficialWebsite);  // its failure is dropped
    tray::handle_tray_menu_event(host, tray::kFeedback);
    tray::handle_tray_menu_event(host, tray::kRestart);
    return 0;
  });
  EXPECT_EQ(opener.urls, std::vector<std::string>{std::string(tray::kOfficialWebsiteUrl)});
  // The feedback entry opened the feedback window.
  EXPECT_TRUE(logs.messages("glimmerfold_lib::tray", spdlog::level::warn).empty());
  EXPECT_EQ(std::ranges::count(h.shell.window_labels(), "feedback-window"), 1);
  EXPECT_EQ(restarts, 1);

  // Quitting comes last and by itself, since the checks above still need a running shell.
  on_main([&] {
    tray::handle_tray_menu_event(host, tray::kQuit);
    return 0;
  });
  h.shell.wait_idle();
  EXPECT_EQ(h.shell.quit_code(), 0);
}

}  // namespace
}  // namespace glimmerfold
