/*
 * Checks the tray's labels, menu, event handling, rebuilding, icon setup and start-hidden rule
 * without a real desktop tray. Most tests set the state and results of a FakeTrayHost, run one
 * tray function and then read the host's recorded calls or the returned error. FakeIcon plays the
 * same part for the icon, keeping the last menu and tooltip it was given. The rebuild and setup
 * tests take build_tray_menu's own output as the expected menu, so they check which language was
 * picked and leave order and wording to the first two tests.
 */
#include "app/tray.hpp"

#include <gtest/gtest.h>

#include "support/fake_tray_host.hpp"
#include "support/log_capture.hpp"

namespace glimmerfold::tray {
namespace {

TEST(TrayLabel, TakesTheColumnOfTheNormalisedLanguage) {
  struct Case {
    std::string language;
    std::string key;
    std::string text;
  };
  // The region matters for Chinese: zh and zh-CN expect simplified characters, zh-TW and zh-HK
  // traditional ones. For en-US it drops out, and pt-BR, which has no column, reads English.
  const Case cases[] = {
      {"en", "open", "Open"},
      {"en-US", "open", "Open"},  // outside the table: English
      {"pt-BR", "quit", "Quit Glimmerfold"},
      {"zh", "open", "打开"},
      {"zh-CN", "restart", "重启Glimmerfold"},
      {"zh-TW", "open", "打開"},
      {"zh-HK", "export_logs", "匯出日誌"},
      {"ja", "check_updates", "アップデートを確認"},
      {"ko", "quit", "Glimmerfold 종료"},
      {"de", "settings", "Einstellungen\u2026"},
      {"fr", "official_website", "Site officiel"},
      {"ru", "feedback", "Обратная связь"},
      {"zh-CN", "settings", "设置\u2026"},
      {"ru", "app_name", "Glimmerfold"},
      {"fr", "help", "help"},  // a key outside the table is its own text
  };
  for (const auto& c : cases) EXPECT_EQ(tray_label(c.language, c.key), c.text) << c.language;
}

TEST(BuildTrayMenu, NineEntriesThreeSeparatorsAndAFixedVersionLine) {
  const std::string version = std::string("Glimmerfold v") + GLIMMERFOLD_VERSION;
  for (const auto* language : {"en", "zh-CN", "ja", "ru"}) {
    const platform::TrayMenu menu = build_tray_menu(language);
    std::vector<std::string> ids;
    for (const auto& entry : menu) ids.push_back(entry.id);
    // An empty id marks a separator. The twelve rows put separators at indices 2, 4 and 8, which
    // is why the version line below is menu[9] and the last entry menu[11].
    EXPECT_EQ(ids, (std::vector<std::string>{"tray/open-main", "tray/preferences", "",
                                             "tray/check-updates", "", "tray/export-logs",
                                             "tray/official-website", "tray/feedback", "",
                                             "tray/version", "tray/restart", "tray/quit"}));
    // The version text is built once outside the loop, so it must be the same in all four
    // languages. The false makes the row disabled.
    EXPECT_EQ(menu[9], (platform::MenuEntry{"tray/version", version, false}));
    // Ids and label keys are separate names: the row tray/open-main takes its text from the key
    // open.
    EXPECT_EQ(menu[0].text, tray_label(language, "open"));
    EXPECT_EQ(menu[11].text, tray_label(language, "quit"));
  }
}

class FakeIcon : public platform::TrayIcon {
 public:
  // A default-made expected<void> holds success, so a fresh icon accepts both calls until a test
  // assigns an error.
  std::expected<void, std::string> menu_result, tooltip_result;
  platform::TrayMenu menu;
  std::string tooltip;
  std::expected<void, std::string> set_menu(const platform::TrayMenu& m) override {
    menu = m;
    return menu_result;
  }
  std::expected<void, std::string> set_tooltip(const std::string& t) override {
    tooltip = t;
    return tooltip_result;
  }
};

using FakeHost = testing::FakeTrayHost;

TEST(HandleTrayMenuEvent, DoesEachEntrysWork) {
  struct Case {
    std::string id;
    bool has_main;
    std::vector<std::string> calls;
  };
  const std::string site = "open " + std::string(kOfficialWebsiteUrl);
  // Preferences needs a window before it can navigate: an existing one is shown and focused, a
  // missing one is created, and the emit comes last in both cases. The payload is JSON text, hence
  // the inner quotes around /settings and the bare null elsewhere. The version row and an unknown
  // id must leave the host untouched.
  const Case cases[] = {
      {"tray/open-main", true, {"show", "focus"}},
      {"tray/open-main", false, {"create"}},
      {"tray/preferences", false, {"create", "emit tray:navigate \"/settings\""}},
      {"tray/preferences", true, {"show", "focus", "emit tray:navigate \"/settings\""}},
      {"tray/check-updates", true, {"emit tray:check-updates null"}},
      {"tray/export-logs", false, {"emit tray:export-logs null"}},
      {"tray/official-website", true, {site}},
      {"tray/feedback", true, {"feedback other light"}},
      {"tray/version", true, {}},
      {"tray/restart", true, {"restart"}},
      {"tray/quit", true, {"quit 0"}},
      {"tray/unknown", true, {}},
  };
  for (const auto& c : cases) {
    // A new host for each case keeps the call list from carrying over into the next comparison.
    FakeHost host;
    host.has_main = c.has_main;
    handle_tray_menu_event(host, c.id);
    EXPECT_EQ(host.calls, c.calls) << c.id;
  }
}

TEST(ShowMainWindow, ReportsTheFirstFailingStep) {
  FakeHost host;
  host.show_result = std::unexpected(std::string("gone"));
  EXPECT_EQ(show_main_window(host).error(), "show window failed: gone");
  EXPECT_EQ(host.calls, std::vector<std::string>{"show"});  // no focus after a failed show
  // Show has to succeed again, or the focus step would not be reached.
  host.show_result = {};
  host.focus_result = std::unexpected(std::string("busy"));
  EXPECT_EQ(show_main_window(host).error(), "focus window failed: busy");
  // Without a main window the create path runs instead, so the "busy" still set for focus does not
  // appear in the error.
  host.has_main = false;
  host.create_result = std::unexpected(std::string("no display"));
  EXPECT_EQ(show_main_window(host).error(), "create window failed: no display");
  // The handlers ignore it: a click still tries.
  handle_tray_icon_click(host);
  EXPECT_EQ(host.calls.back(), "create");
}

TEST(HandleTrayMenuEvent, FeedbackFollowsTheSettingsLanguageAndTheme) {
  struct Case {
    std::optional<TraySettings> settings;
    std::string call;
  };
  // Feedback gets a reduced language and theme: zh-HK becomes zh, fr becomes other, and serene
  // becomes light while dark stays. With no settings to read, the language is none and the theme
  // light, and the window is still asked for.
  const Case cases[] = {
      {TraySettings{"zh", "dark"}, "feedback zh dark"},
      {TraySettings{"zh-HK", "serene"}, "feedback zh light"},
      {TraySettings{"fr", "dark"}, "feedback other dark"},
      {std::nullopt, "feedback none light"},  // lock poisoned or no state
  };
  for (const auto& c : cases) {
    FakeHost host;
    host.live = c.settings;
    handle_tray_menu_event(host, kFeedback);
    EXPECT_EQ(host.calls, std::vector<std::string>{c.call});
  }
  FakeHost host;
  host.feedback_result = std::unexpected(std::string("failed to build feedback window: x"));
  // The capture must exist before the event is handled, or the warning would be missed.
  glimmerfold::testing::LogCapture logs;
  handle_tray_menu_event(host, kFeedback);
  EXPECT_EQ(
      logs.messages("glimmerfold_lib::tray", spdlog::level::warn),
      std::vector<std::string>{"open feedback window failed: failed to build feedback window: x"});
}

TEST(RebuildTrayMenu, ReplacesMenuAndTooltipOrSaysWhyNot) {
  // The test and the host share this icon, so the test can read what a rebuild wrote and change
  // what the icon answers next.
  auto icon = std::make_shared<FakeIcon>();
  FakeHost host;
  host.live = TraySettings{"de", "serene"};
  host.icon = icon;
  ASSERT_TRUE(rebuild_tray_menu(host).has_value());
  EXPECT_EQ(icon->menu, build_tray_menu("de"));
  EXPECT_EQ(icon->tooltip, "Glimmerfold");

  host.live = std::nullopt;  // poisoned settings: English
  ASSERT_TRUE(rebuild_tray_menu(host).has_value());
  EXPECT_EQ(icon->menu, build_tray_menu("en"));

  struct Case {
    bool registered;
    // Two different failures fit here: an error means the handle could not be read, while a null
    // pointer is a successful read with no icon stored.
    std::expected<std::shared_ptr<platform::TrayIcon>, std::string> stored;
    std::expected<void, std::string> menu_result, tooltip_result;
    std::string error;
  };
  const std::unexpected<std::string> refused("refused");
  // The first row has a working icon and still fails, because an unregistered state ends the
  // rebuild before the icon matters. Menu and tooltip refusals carry their own prefixes, so the
  // text tells which update was refused.
  const Case cases[] = {
      {false, icon, {}, {}, "app state not ready"},
      {true,
       std::unexpected(std::string("poisoned lock: another task failed inside")),
       {},
       {},
       "tray handle lock poisoned: poisoned lock: another task failed inside"},
      {true, nullptr, {}, {}, "tray icon not initialized"},
      {true, icon, refused, {}, "failed to update tray menu: refused"},
      {true, icon, {}, refused, "failed to update tray tooltip: refused"},
  };
  for (const auto& c : cases) {
    // All four inputs are set again for each case, so a refusal from one row cannot leak into the
    // next.
    host.registered = c.registered;
    host.icon = c.stored;
    icon->menu_result = c.menu_result;
    icon->tooltip_result = c.tooltip_result;
    EXPECT_EQ(rebuild_tray_menu(host), std::unexpected(c.error));
  }
}

TEST(SetupTray, BuildsTheIconInTheNormalisedLanguageWithTheSmallIcon) {
  platform::TrayIconSpec seen;
  auto built = setup_tray(
      [&](const platform::TrayIconSpec& spec)
          -> std::expected<std::shared_ptr<platform::TrayIcon>, std::string> {
        // Copied out so that the spec can be examined after setup_tray has returned.
        seen = spec;
        return std::make_shared<FakeIcon>();
      },
      "zh_TW", 1);
  ASSERT_TRUE(built.has_value());
  // The underscore form zh_TW must give the same menu as zh-TW.
  EXPECT_EQ(seen.menu, build_tray_menu("zh-TW"));
  EXPECT_EQ(seen.tooltip, "Glimmerfold");
  EXPECT_TRUE(seen.icon.has_value());
  EXPECT_EQ(seen.secondary_entry, kOpenMain);  // a middle click opens the main window

  auto failed = setup_tray(
      [](const platform::TrayIconSpec&)
          -> std::expected<std::shared_ptr<platform::TrayIcon>, std::string> {
        return std::unexpected(std::string("no tray"));
      },
      "en", 1);
  // The factory's error comes back unchanged, unlike the prefixed errors of a rebuild.
  EXPECT_EQ(failed.error(), "no tray");
}

}  // namespace
}  // namespace glimmerfold::tray

namespace glimmerfold::tray {
namespace {

TEST(HideMainWindowAtStart, OnlyWhenATrayCanBringItBack) {
  struct Case {
    bool start_minimized, onboarding_completed, tray_host_present, hidden;
  };
  // The last three rows each clear one flag of the first, so any single missing condition keeps
  // the window visible.
  const Case cases[] = {
      {true, true, true, true},
      {true, true, false, false},  // no tray host: the window would be unreachable
      {true, false, true, false},
      {false, true, true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(
        hide_main_window_at_start(c.start_minimized, c.onboarding_completed, c.tray_host_present),
        c.hidden);
}

}  // namespace
}  // namespace glimmerfold::tray
