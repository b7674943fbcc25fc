/*
 * Calls the settings commands by name on a headless application, then checks the answer, the live
 * settings, settings.json and the log. Harness owns one AppState that the commands, the recording
 * doubles and the assertions share. The doubles note autostart switches and tray rebuilds in
 * Observed together with the state of the server and watcher slots at that moment, so one list of
 * strings shows the order: autostart, server, watch folders, tray. A test that needs a failure
 * sets up a refusal, a poisoned lock or a blocked path before the call.
 */
#include "commands/settings.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/tray.hpp"
#include "infra/autostart/autostart.hpp"
#include "infra/config/builtin_plans.hpp"
#include "infra/config/fields.hpp"
#include "infra/json/record_writer.hpp"
#include "infra/mcp/server.hpp"
#include "infra/watcher/service.hpp"
#include "support/data_folder.hpp"
#include "support/headless_app.hpp"
#include "support/log_capture.hpp"
#include "support/mcp_server.hpp"
#include "support/poisoned.hpp"
#include "support/scoped_env.hpp"

namespace glimmerfold::commands {
namespace {

namespace fs = std::filesystem;
using infra::config::AppConfig;
using infra::config::Plan;
using nlohmann::json;
using testing::DataFolder;
using ::testing::HasSubstr;
using testing::HeadlessApp;
using testing::LogCapture;
using ::testing::Not;
using testing::read_bytes;
using testing::ScopedEnv;
using ::testing::StartsWith;
using testing::write_bytes;
using Events = std::vector<std::string>;

// Gives the text that settings.json must hold for a config, so that the saved file can be compared
// byte for byte.
std::string pretty(const AppConfig& config) {
  std::string text;
  text += infra::json::write_json_pretty(config);
  return text;
}

// Parsing the written record lets two records be compared by value: the order of keys and the
// spacing no longer count. The arguments of set_settings are built from this form too.
json as_json(const AppConfig& config) {
  return json::parse(infra::json::write_json(config));
}

// What the effects saw of the other services when they ran, so that one list shows their order.
struct Observed {
  // Set in the Harness constructor, and needed before the first note(), which looks into its
  // slots.
  std::shared_ptr<AppState> state;
  Events events;
  // Appends the effect's name and the slots as they are now, as in "autostart on [server, not
  // watching]". Reading them during the effect, not after the command, is what makes the order
  // visible.
  void note(const std::string& what) {
    // A slot whose lock cannot be reached counts as empty through value_or, so a poisoned server
    // slot reads "no server" although the harness put a handle in it.
    const bool server =
        state->mcp_server.with([](auto& h) { return h != nullptr; }).value_or(false);
    // A handle alone is not enough: one without a watcher inside counts as not watching.
    const bool watching =
        state->watcher_handle.with([](auto& h) { return h != nullptr && h->watcher != nullptr; })
            .value_or(false);
    events.push_back(what + (server ? " [server" : " [no server") +
                     (watching ? ", watching]" : ", not watching]"));
  }
};

class RecordingAutostart : public infra::autostart::Autostart {
 public:
  explicit RecordingAutostart(Observed& seen) : seen_(seen) {}
  // The system's entry, apart from the stored setting. It starts off whatever the config says, so
  // a test whose settings start with autostart on sets this by hand.
  bool enabled = false;
  // A switch the system refuses: the entry stays as it was.
  std::optional<std::string> refusal;
  std::expected<bool, std::string> is_enabled() override { return enabled; }
  std::expected<void, std::string> enable() override { return apply(true); }
  std::expected<void, std::string> disable() override { return apply(false); }

 private:
  // Notes the attempt before looking at the refusal, so a refused switch still shows in the events
  // while enabled keeps its old value.
  std::expected<void, std::string> apply(bool on) {
    seen_.note(on ? "autostart on" : "autostart off");
    if (refusal) return std::unexpected(*refusal);
    enabled = on;
    return {};
  }

  Observed& seen_;
};

class RecordingIcon : public platform::TrayIcon {
 public:
  explicit RecordingIcon(Observed& seen) : seen_(seen) {}
  // A default-constructed expected<void> holds success, so the menu is accepted unless a test
  // stores an error here.
  std::expected<void, std::string> menu_result;
  platform::TrayMenu menu;
  // The first entry's text is noted because it tells the language of the rebuilt menu: "Öffnen"
  // for de, "Ouvrir" for fr. The menu must not be empty, since front() is read unchecked. A
  // refused menu is noted and kept as well.
  std::expected<void, std::string> set_menu(const platform::TrayMenu& m) override {
    seen_.note("tray " + m.front().text);
    menu = m;
    return menu_result;
  }
  std::expected<void, std::string> set_tooltip(const std::string&) override { return {}; }

 private:
  Observed& seen_;
};

// The tray's view of the application: the shared state's language and its stored icon.
class StateTrayHost : public tray::TrayHost {
 public:
  StateTrayHost(Observed& seen, std::shared_ptr<platform::TrayIcon> icon)
      : seen_(seen), icon_(std::move(icon)) {}
  bool state_registered() override { return seen_.state != nullptr; }
  // Reads language and theme while the lock is held. A lock that cannot be reached becomes
  // nullopt.
  std::optional<tray::TraySettings> settings() override {
    auto copied = seen_.state->app_config.with([](AppConfig& c) {
      return tray::TraySettings{c.language, c.ui_theme.theme};
    });
    return copied ? std::optional(*copied) : std::nullopt;
  }
  std::expected<std::shared_ptr<platform::TrayIcon>, std::string> stored_tray_icon() override {
    return icon_;
  }
  bool has_main_window() override { return true; }
  std::expected<void, std::string> show_main_window() override { return {}; }
  std::expected<void, std::string> focus_main_window() override { return {}; }
  std::expected<void, std::string> create_main_window() override { return {}; }
  void send(platform::EventName, const nlohmann::ordered_json&) override {}
  void open_url(std::string_view) override {}
  std::expected<void, std::string> open_feedback_window(std::optional<tray::FeedbackLocale>,
                                                        bool) override {
    return {};
  }
  void restart() override {}
  void quit(int) override {}

 private:
  Observed& seen_;
  std::shared_ptr<platform::TrayIcon> icon_;
};

// A started application in a temporary data folder with recording platform services. The
// settings start as `config`; `server_running` puts a server handle in the slot, so that a
// reconciliation that stops it can be seen.
class Harness {
 public:
  // The config is taken by value and moved into the state, so a test can go on using its own copy
  // as the expected record. That copy is built before the environment is set here, so its detected
  // language would be the machine's if base_config did not name one.
  explicit Harness(AppConfig config, bool server_running = true, bool with_services = true) {
    // Fixes the detected system language to fr. It differs from the en of base_config and the de
    // that tests switch to, so a language that came from detection can be told apart. LC_ALL and
    // LC_MESSAGES are removed so that neither can decide instead.
    env.set("LANGUAGE", "fr").set("LC_ALL", std::nullopt).set("LC_MESSAGES", std::nullopt);
    watched = folder.root() / "watched";
    // The folder has to exist for a watch on it to start; the tests of a missing folder point at
    // "gone" inside it.
    fs::create_directories(watched);
    seen.state = std::make_shared<AppState>(std::move(config), std::make_shared<TraySlot>());
    if (server_running) {
      auto handle = std::make_shared<McpServerHandle>();
      handle->port = 18788;
      (void)seen.state->mcp_server.with([&](auto& slot) { slot = handle; });
    }
    if (with_services) {
      // The services get plain pointers to members of this harness, so those members must outlive
      // the application.
      auto& services = h.app.mutable_services();
      services.autostart = &autostart;
      services.tray_host = &host;
      services.watch = std::make_shared<infra::watcher::WatchServices>();
    }
    // The application manages the same state object that seen holds, so a change made by a command
    // is visible to the doubles and the assertions.
    h.app.manage(seen.state);
  }
  // The body runs before the members are destroyed, so the state and the data folder are still
  // there. The result is dropped, since a test may have poisoned this slot.
  ~Harness() {
    // Stops the watch-folder threads before the folders go.
    (void)seen.state->watcher_handle.with([](auto& handle) { handle.reset(); });
  }

  // Copies the settings out under the lock. The result is dereferenced unchecked, so this is only
  // for tests that leave app_config reachable.
  AppConfig live() {
    return *seen.state->app_config.with([](AppConfig& c) { return c; });
  }
  fs::path settings_file() const { return folder.data() / "settings.json"; }
  infra::config::WatchFolder watch(bool enable = true) const {
    return {enable, watched.string(), "compress"};
  }
  // Sends the record as JSON through the command's name, so reading the record is tested along
  // with saving it.
  testing::CallOutcome set(const AppConfig& config) {
    return h.call("set_settings", json{{"config", as_json(config)}});
  }

  // The order of these members matters: they are built top down and destroyed bottom up. seen
  // comes before the doubles that keep a reference to it, icon before the host that takes its
  // pointer, and h last, so that the application goes before the services it points to and the
  // folder it writes in.
  DataFolder folder;
  ScopedEnv env;
  fs::path watched;
  Observed seen;
  RecordingAutostart autostart{seen};
  std::shared_ptr<RecordingIcon> icon = std::make_shared<RecordingIcon>(seen);
  StateTrayHost host{seen, icon};
  LogCapture capture;
  HeadlessApp h;
};

// Fixes language and autostart, so that the effects a test expects follow from its own changes and
// not from the machine's language or a default.
AppConfig base_config() {
  AppConfig config = infra::config::build_default_config();
  config.language = "en";
  config.autostart = false;
  return config;
}

// Changes autostart, language, watch folders and the server token in one save. The first event
// still sees the server and no watcher, the second the reverse, so both slots changed between the
// autostart switch and the tray rebuild.
TEST(SetSettings, AppliesEveryEffectInOrderAfterSaving) {
  Harness t(base_config());
  AppConfig next = base_config();
  next.autostart = true;
  next.language = "de";
  next.watch_folders = {t.watch()};
  next.mcp.token = "secret-token";

  auto outcome = t.set(next);
  ASSERT_TRUE(outcome.value) << outcome.value.error();
  EXPECT_EQ(*outcome.value, "null");
  // Several effects run behind the command, but it must answer exactly once.
  EXPECT_EQ(outcome.answers, 1);
  EXPECT_EQ(t.seen.events,
            (Events{"autostart on [server, not watching]", "tray Öffnen [no server, watching]"}));
  EXPECT_EQ(t.live(), next);
  EXPECT_EQ(read_bytes(t.settings_file()), pretty(next));
  // The token has just been written to the file, yet no captured log line may show it.
  for (const auto& line : t.capture.lines())
    EXPECT_THAT(line.message, Not(HasSubstr("secret-token")));
}

TEST(SetSettings, RunsOnlyTheEffectsThatTheChangeAsksFor) {
  struct Case {
    std::string name;
    std::string old_language, new_language;
    bool old_autostart, new_autostart;
    Events events;
  };
  // The tray is rebuilt only if the normalised languages differ: "zh" and "zh-CN" are the same,
  // "pt-BR" and "en-US" both end as English, while "en" to "zh-HK" is a change.
  const std::vector<Case> cases = {
      // Unchanged: still saved, server and watch folders reconciled, nothing else.
      {"unchanged", "en", "en", false, false, {}},
      {"same language once normalised", "zh", "zh-CN", false, false, {}},
      {"unknown tags both mean English", "pt-BR", "en-US", true, true, {}},
      {"language", "en", "zh-HK", false, false, {"tray 打開 [no server, watching]"}},
      {"autostart off", "en", "en", true, false, {"autostart off [server, not watching]"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppConfig old = base_config();
    old.language = c.old_language;
    old.autostart = c.old_autostart;
    // The old entry has an empty path and no watcher is running yet, so a filled watcher slot
    // after the save comes from the new entry.
    old.watch_folders = {{true, "", "compress"}};
    Harness t(old);
    t.autostart.enabled = c.old_autostart;
    AppConfig next = old;
    next.language = c.new_language;
    next.autostart = c.new_autostart;
    next.watch_folders = {t.watch()};
    // With no file beforehand, its content afterwards proves that this save wrote it, even where
    // neither language nor autostart changes.
    ASSERT_FALSE(fs::exists(t.settings_file()));

    auto outcome = t.set(next);
    ASSERT_TRUE(outcome.value) << outcome.value.error();
    EXPECT_EQ(t.seen.events, c.events);
    EXPECT_EQ(read_bytes(t.settings_file()), pretty(next));
    // Stopping the server and starting the watcher add no events of their own, so the slots are
    // looked at directly. This is what tells a case with no events from one where nothing ran.
    EXPECT_FALSE(*t.seen.state->mcp_server.with([](auto& s) { return s != nullptr; }));
    EXPECT_TRUE(*t.seen.state->watcher_handle.with([](auto& s) { return s != nullptr; }));
  }
}

// What a service makes of the stored settings is its own state, which its status says: the
// save succeeds and the later effects run.
TEST(SetSettings, AServiceThatCannotFollowIsItsOwnStateAndTheLaterEffectsRun) {
  struct Case {
    std::string name;
    bool mcp_enabled;
    bool port_held;  // by another program, with a token set
    bool watch_folder_exists;
    bool tray_fails;
    Events events;
    std::string warning;    // under the settings target
    std::string mcp_error;  // the status's code; empty: none
  };
  // The four flags in a row are mcp_enabled, port_held, watch_folder_exists and tray_fails. The
  // refused tray still has its event, because the icon notes the attempt before it answers.
  const std::vector<Case> cases = {
      {"agent server without a token",
       true,
       false,
       true,
       false,
       {"autostart on [no server, not watching]", "tray Öffnen [no server, watching]"},
       "",
       "MCP_TOKEN_MISSING"},
      {"agent server's port held by another program",
       true,
       true,
       true,
       false,
       {"autostart on [no server, not watching]", "tray Öffnen [no server, watching]"},
       "",
       "MCP_PORT_IN_USE"},
      {"watch folder missing",
       false,
       false,
       false,
       false,
       {"autostart on [server, not watching]", "tray Öffnen [no server, not watching]"},
       "",
       ""},
      {"tray refused",
       false,
       false,
       true,
       true,
       {"autostart on [server, not watching]", "tray Öffnen [no server, watching]"},
       "tray menu rebuild failed: failed to update tray menu: no indicator",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the port_held case points the settings at this port; the other cases leave it unused.
    testing::PortHolder holder(true);
    // Where the new settings enable the server, the slot starts empty, so a handle found later
    // could not be a leftover. That is why the first event of those two cases already reads "no
    // server".
    Harness t(base_config(), /*server_running=*/!c.mcp_enabled);
    if (c.tray_fails) t.icon->menu_result = std::unexpected(std::string("no indicator"));
    AppConfig next = base_config();
    next.autostart = true;
    next.language = "de";
    next.mcp.enabled = c.mcp_enabled;
    if (c.port_held) {
      next.mcp.port = holder.port();
      next.mcp.token = "secret-token";
    }
    next.watch_folders = {t.watch()};
    if (!c.watch_folder_exists) next.watch_folders[0].dir = (t.watched / "gone").string();

    auto outcome = t.set(next);
    ASSERT_TRUE(outcome.value) << outcome.value.error();
    EXPECT_EQ(t.seen.events, c.events);
    // Stored and saved whatever the effects did.
    EXPECT_EQ(t.live(), next);
    EXPECT_EQ(read_bytes(t.settings_file()), pretty(next));
    // Only the refused tray leaves a warning under the settings target. The expected text ends in
    // the icon's own "no indicator", so the cause must survive the wrapping.
    EXPECT_EQ(t.capture.messages(kSettingsLogTarget, spdlog::level::warn),
              c.warning.empty() ? Events{} : Events{c.warning});
    auto mcp = t.h.call("mcp_status");
    ASSERT_TRUE(mcp.value) << mcp.value.error();
    const auto status = json::parse(*mcp.value);
    // A status without an error key reads as the empty string, which matches the cases that expect
    // none.
    EXPECT_EQ(status.value("error", ""), c.mcp_error) << status.dump();
    if (c.port_held) {
      // Said once in the log, at Warn, and tried again by the next save once the port is free.
      EXPECT_EQ(t.capture.messages(infra::mcp::kLogTarget, spdlog::level::warn),
                Events{fmt::format("mcp bind 127.0.0.1:{} failed: Address already in use",
                                   holder.port())});
      // Frees the port and sends the very same record again, so the new attempt must not depend on
      // a difference between the old and the new settings.
      holder.close();
      ASSERT_TRUE(t.set(next).value);
      mcp = t.h.call("mcp_status");
      EXPECT_EQ(json::parse(*mcp.value)["running"], true) << *mcp.value;
      // Stopped and ended before the settings it reads go.
      auto server =
          *t.seen.state->mcp_server.with([](auto& slot) { return std::exchange(slot, {}); });
      ASSERT_NE(server, nullptr);
      // The handle was taken out of the slot, so this shared pointer keeps it alive until the wait
      // is over. The stop is requested first, because the wait is for the server to end.
      server->cancel.request_stop();
      server->stopped.wait();
    }
    if (!c.watch_folder_exists) {
      // The folder's row learns why it is not watched.
      auto status = t.h.call("watch_status");
      ASSERT_TRUE(status.value) << status.value.error();
      EXPECT_EQ(json::parse(*status.value),
                json::array({{{"dir", (t.watched / "gone").string()},
                              {"planName", "compress"},
                              {"state", "WATCH_DIR_MISSING"},
                              {"reason", "No such file or directory (os error 2)"}}}));
    }
  }
}

// A reconciliation of the agent tool server that cannot reach the server's slot is the save's
// answer: the settings stay stored, start with the system (before the server) is switched, and
// the watch folders and the tray (after it) are left as they were.
TEST(SetSettings, AServerSlotThatCannotBeReachedIsTheAnswerAndSkipsTheLaterEffects) {
  // Starts with autostart on so that both commands switch it off: the record sent has it off, and
  // so have the restored defaults.
  AppConfig old = base_config();
  old.autostart = true;
  for (const bool restore : {false, true}) {
    SCOPED_TRACE(restore ? "restore_settings" : "set_settings");
    Harness t(old);
    t.autostart.enabled = true;
    // Done after the harness has filled the slot. From here note() reads it as "no server", so the
    // event below says nothing about whether the handle is still inside.
    testing::poison(t.seen.state->mcp_server);
    AppConfig next = old;
    next.autostart = false;
    next.language = "de";
    next.watch_folders = {t.watch()};

    auto outcome = restore ? t.h.call("restore_settings") : t.set(next);
    ASSERT_FALSE(outcome.value);
    EXPECT_EQ(outcome.value.error(), kPoisonedLock);
    // restore_settings takes no record, so next plays no part there and the expected record is
    // built from old.
    const AppConfig stored = restore ? build_restored_config(old) : next;
    EXPECT_EQ(t.live(), stored);
    EXPECT_EQ(read_bytes(t.settings_file()), pretty(stored));
    EXPECT_EQ(t.seen.events, Events{"autostart off [no server, not watching]"});
    EXPECT_FALSE(*t.seen.state->watcher_handle.with([](auto& s) { return s != nullptr; }));
  }
}

// The system refuses the switch: the other effects still run, the answer says why, and the
// stored setting (live and in settings.json) is the state in effect, not the refused one.
TEST(SetSettings, ARefusedAutostartSwitchIsTheAnswerAndTheSettingShowsTheStateInEffect) {
  struct Case {
    std::string name;
    bool old_autostart;
    bool watch_folder_exists;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"on refused", false, true,
       "start with the system could not be turned on: Permission denied"},
      {"off refused", true, true,
       "start with the system could not be turned off: Permission denied"},
      {"on refused beside a missing watch folder", false, false,
       "start with the system could not be turned on: Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppConfig old = base_config();
    old.autostart = c.old_autostart;
    Harness t(old);
    // The system's entry first agrees with the old settings, so the save asks for a real switch,
    // which the next line makes the system refuse.
    t.autostart.enabled = c.old_autostart;
    t.autostart.refusal = "Permission denied";
    AppConfig next = old;
    next.autostart = !c.old_autostart;
    next.language = "de";
    next.watch_folders = {t.watch()};
    if (!c.watch_folder_exists) next.watch_folders[0].dir = (t.watched / "gone").string();

    auto outcome = t.set(next);
    ASSERT_FALSE(outcome.value);
    EXPECT_EQ(outcome.value.error(), c.error);
    EXPECT_EQ(t.autostart.enabled, c.old_autostart);
    // Everything in the new record is kept except the refused switch. In "on refused" the old
    // value is false and the record asks for true; live settings and file end with autostart false
    // and language "de".
    AppConfig expected = next;
    expected.autostart = c.old_autostart;
    EXPECT_EQ(t.live(), expected);
    EXPECT_EQ(read_bytes(t.settings_file()), pretty(expected));
    // The later effects were not held back by the refusal.
    EXPECT_FALSE(*t.seen.state->mcp_server.with([](auto& s) { return s != nullptr; }));
    // Built from the old value because the attempted switch is its opposite: starting from true,
    // the event is "autostart off".
    const Events switched{std::string(c.old_autostart ? "autostart off" : "autostart on") +
                          " [server, not watching]"};
    EXPECT_EQ(t.seen.events, (Events{switched[0], c.watch_folder_exists
                                                      ? "tray Öffnen [no server, watching]"
                                                      : "tray Öffnen [no server, not watching]"}));
  }
}

// The restored defaults have autostart off, so the command tries to remove the entry. As that is
// refused, the answer is the error, and the stored record is the restored one with autostart put
// back to true.
TEST(RestoreSettings, ARefusedAutostartSwitchKeepsTheEntryInEffectStored) {
  AppConfig current = base_config();
  current.autostart = true;
  Harness t(current);
  t.autostart.enabled = true;
  t.autostart.refusal = "Read-only file system";
  auto outcome = t.h.call("restore_settings");
  ASSERT_FALSE(outcome.value);
  EXPECT_EQ(outcome.value.error(),
            "start with the system could not be turned off: Read-only file system");
  AppConfig expected = build_restored_config(current);
  expected.autostart = true;
  EXPECT_EQ(t.live(), expected);
  EXPECT_EQ(read_bytes(t.settings_file()), pretty(expected));
}

TEST(SetSettings, TakesBothFormsOfTheRecord) {
  struct Case {
    json config;
    std::string language;
  };
  // A missing language is the detected one.
  const std::vector<Case> cases = {{json::array(), "fr"}, {json{{"language", "de"}}, "de"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config.dump());
    Harness t(base_config());
    auto outcome = t.h.call("set_settings", json{{"config", c.config}});
    ASSERT_TRUE(outcome.value) << outcome.value.error();
    EXPECT_EQ(t.live().language, c.language);
    // Compared with the live settings and not with the input, since the input leaves out fields
    // that the command fills in.
    EXPECT_EQ(read_bytes(t.settings_file()), pretty(t.live()));
  }
}

// Without services the save still succeeds and the server slot is still emptied, because that step
// needs only the shared state.
TEST(SetSettings, SkipsTheServicesThisProcessLacks) {
  Harness t(base_config(), /*server_running=*/true, /*with_services=*/false);
  AppConfig next = base_config();
  next.autostart = true;
  next.language = "de";
  next.watch_folders = {t.watch()};
  auto outcome = t.set(next);
  ASSERT_TRUE(outcome.value) << outcome.value.error();
  EXPECT_TRUE(t.seen.events.empty());
  EXPECT_FALSE(*t.seen.state->mcp_server.with([](auto& s) { return s != nullptr; }));
  // As many debug lines as the harness leaves services out: autostart, the tray host and the watch
  // services.
  EXPECT_EQ(t.capture.messages(kSettingsLogTarget, spdlog::level::debug).size(), 3U);
  EXPECT_EQ(read_bytes(t.settings_file()), pretty(next));
}

// Each changing command with a save that cannot succeed: the store's text, the change live,
// the file as it was, no effect.
TEST(SettingsCommands, AFailedSaveKeepsTheChangeLiveAndAppliesNothing) {
  struct Save {
    std::string name;
    std::function<void(Harness&)> break_it;
    std::string prefix;
  };
  // In the first way the target path is taken by a folder, which the child "x" keeps from being
  // empty, so it cannot simply be replaced. In the second, the variables that lead to a data
  // folder are gone. Only the start of the error is compared, as an IO error goes on with details.
  const std::vector<Save> saves = {
      {"settings.json is a folder",
       [](Harness& t) { fs::create_directories(t.settings_file() / "x"); }, "IO error: "},
      {"no data folder",
       [](Harness& t) {
         t.env.set("GLIMMERFOLD_DATA_DIR", std::nullopt)
             .set("XDG_DATA_HOME", std::nullopt)
             .set("HOME", std::nullopt);
       },
       "Path resolution failed: unknown path"},
  };
  struct Command {
    std::string name;
    json args;
    std::function<void(const AppConfig& before, const AppConfig& after)> check;
  };
  // The first check below refers to this record, so it has to stay unchanged while the loops run.
  AppConfig changed = base_config();
  changed.autostart = true;
  changed.language = "de";
  const std::vector<Command> commands = {
      {"set_settings", json{{"config", as_json(changed)}},
       [&](const AppConfig&, const AppConfig& after) { EXPECT_EQ(after, changed); }},
      {"restore_settings", json::object(),
       [](const AppConfig&, const AppConfig& after) { EXPECT_EQ(after.language, "fr"); }},
      {"reset_plan", json{{"id", "compress"}},
       [](const AppConfig& before, const AppConfig& after) {
         EXPECT_TRUE(before.plans[0].groups.empty());
         EXPECT_EQ(after.plans[0].groups, infra::config::build_builtin_plans()[0].groups);
       }},
  };
  for (const auto& save : saves) {
    // Each pair gets its own harness, so a live change kept from one failed save cannot reach the
    // next.
    for (const auto& command : commands) {
      SCOPED_TRACE(save.name + ", " + command.name);
      AppConfig before = base_config();
      before.autostart = false;
      // Emptied so that reset_plan has something to bring back; its check looks at this plan
      // before and after.
      before.plans[0].groups.clear();
      before.language = "en";
      Harness t(before);
      t.autostart.enabled = false;
      // Comes after the harness is built, because it acts on the folder and the environment set up
      // there.
      save.break_it(t);

      auto outcome = t.h.call(command.name, command.args);
      ASSERT_FALSE(outcome.value);
      EXPECT_THAT(outcome.value.error(), StartsWith(save.prefix));
      command.check(before, t.live());
      EXPECT_TRUE(t.seen.events.empty());
      // The effects come after the save, so a failed save leaves even the server handle in its
      // slot.
      EXPECT_TRUE(*t.seen.state->mcp_server.with([](auto& s) { return s != nullptr; }));
      // Asks for a regular file and not for mere existence, because in the first way of failing
      // the path exists as a folder.
      EXPECT_FALSE(fs::is_regular_file(t.settings_file()));
    }
  }
}

// The refusal has to come before anything else is done: no event, the server handle still in its
// slot and no file written. That holds for the commands that only read as well as for those that
// change settings.
TEST(SettingsCommands, APoisonedLockIsRefusedByEveryCommand) {
  const std::vector<std::pair<std::string, json>> calls = {
      {"get_settings", json::object()},     {"set_settings", json{{"config", json::object()}}},
      {"restore_settings", json::object()}, {"reset_plan", json{{"id", ""}}},
      {"mcp_status", json::object()},       {"mcp_rotate_token", json::object()},
  };
  for (const auto& [name, args] : calls) {
    SCOPED_TRACE(name);
    Harness t(base_config());
    testing::poison(t.seen.state->app_config);
    auto outcome = t.h.call(name, args);
    ASSERT_FALSE(outcome.value);
    EXPECT_EQ(outcome.value.error(), kPoisonedLock);
    EXPECT_TRUE(t.seen.events.empty());
    EXPECT_TRUE(*t.seen.state->mcp_server.with([](auto& s) { return s != nullptr; }));
    EXPECT_FALSE(fs::exists(t.settings_file()));
  }
}

// Compares the exact text and not the parsed value, so the order of fields counts here. Reading
// must change nothing: no file appears and no effect runs. The token belongs in the answer but not
// in the log.
TEST(GetSettings, AnswersTheWholeRecordTokenIncluded) {
  AppConfig config = base_config();
  config.mcp.token = "secret-token";
  config.libvips_cmd_path = "/opt/vips/bin/vips";
  Harness t(config);
  auto outcome = t.h.call("get_settings");
  ASSERT_TRUE(outcome.value) << outcome.value.error();
  EXPECT_EQ(*outcome.value, infra::json::write_json(config));
  EXPECT_FALSE(fs::exists(t.settings_file()));
  EXPECT_TRUE(t.seen.events.empty());
  for (const auto& line : t.capture.lines())
    EXPECT_THAT(line.message, Not(HasSubstr("secret-token")));
}

// Moves settings away from their defaults, then expects defaults again except in the four tool
// paths and the onboarding flag. Running both values of the flag keeps a default from passing for
// a kept value.
TEST(RestoreSettings, ResetsAllButTheToolPathsAndOnboarding) {
  for (const bool onboarded : {true, false}) {
    SCOPED_TRACE(onboarded);
    AppConfig current = base_config();
    current.language = "de";
    current.autostart = true;
    current.ui_theme.theme = "serene";
    current.plans.clear();
    current.watch_folders = {{true, "/nowhere", "compress"}};
    current.mcp.token = "old";
    current.libvips_cmd_path = "/a/vips";
    current.ghostscript_cmd_path = "/a/gs";
    current.realesrgan_cmd_path = "/a/esrgan";
    current.infer_cmd_path = "/a/infer";
    current.onboarding_completed = onboarded;
    Harness t(current);
    t.autostart.enabled = true;

    // Built after the harness, because the default language is detected from the environment set
    // there. Built earlier, it would carry the language of the machine.
    AppConfig expected = infra::config::build_default_config();
    ASSERT_EQ(expected.language, "fr");  // the detected system language
    expected.libvips_cmd_path = "/a/vips";
    expected.ghostscript_cmd_path = "/a/gs";
    expected.realesrgan_cmd_path = "/a/esrgan";
    expected.infer_cmd_path = "/a/infer";
    expected.onboarding_completed = onboarded;
    // Checked by itself as well, since other tests use this function to build their expected
    // records.
    EXPECT_EQ(build_restored_config(current), expected);

    auto outcome = t.h.call("restore_settings");
    ASSERT_TRUE(outcome.value) << outcome.value.error();
    EXPECT_EQ(json::parse(*outcome.value), as_json(expected));
    EXPECT_EQ(t.live(), expected);
    EXPECT_EQ(read_bytes(t.settings_file()), pretty(expected));
    EXPECT_EQ(t.seen.events, (Events{"autostart off [server, not watching]",
                                     "tray Ouvrir [no server, not watching]"}));
  }
}

// An unreachable server slot is the command's answer and stops the later effects; an unreachable
// watcher slot only leaves an error in the log. Autostart is off before and after, so the tray
// rebuild is the only event.
TEST(RestoreSettings, AWatcherSlotThatCannotBeReachedIsLoggedNotTheAnswer) {
  AppConfig current = base_config();
  Harness t(current);
  testing::poison(t.seen.state->watcher_handle);
  auto outcome = t.h.call("restore_settings");
  ASSERT_TRUE(outcome.value) << outcome.value.error();
  EXPECT_EQ(read_bytes(t.settings_file()), pretty(build_restored_config(current)));
  EXPECT_TRUE(t.capture.contains(
      kSettingsLogTarget, spdlog::level::err,
      "watch folders could not be brought in line: " + std::string(kPoisonedLock)));
  // The language went to fr: the step after the watch folders still ran.
  EXPECT_EQ(t.seen.events, Events{"tray Ouvrir [no server, not watching]"});
}

// A reset replaces the groups alone, so id, name, enable and the version set here must come out as
// they went in.
Plan plan(std::string id, std::string name, bool enable) {
  Plan p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.enable = enable;
  p.version = "7";
  return p;  // no groups: a reset one is told by its groups
}

// The expected choice is the first plan in list order whose id or name equals the given text, or
// the first enabled plan if the text is empty. The groups then follow the chosen plan's own id,
// not the text given.
TEST(ResetPlan, ChoosesThePlanByIdThenNameOrTheFirstEnabled) {
  struct Case {
    std::string id;
    std::vector<Plan> plans;
    std::optional<std::size_t> chosen;  // nullopt: "plan not found"
    std::string builtin;                // whose groups it gets
  };
  // With this list, "webp" picks index 0 by its id, before index 1 with the same text as its name.
  // "Mine" picks index 0 by name and gets the webp groups. The empty text passes over index 0,
  // which is not enabled, and picks index 1.
  const std::vector<Plan> mixed = {plan("webp", "Mine", false), plan("", "webp", true),
                                   plan("sizes", "Other", true)};
  // Matching is exact: other capitals, as in "WEBP", or a trailing space, as in "Mine ", find
  // nothing. A chosen plan with the id "x", which is not a built-in one, gets the base groups.
  const std::vector<Case> cases = {
      {"webp", mixed, 0, "webp"},
      {"Mine", mixed, 0, "webp"},
      {"Other", mixed, 2, "sizes"},
      // A name of an earlier plan wins over an id of a later one.
      {"sizes", {plan("x", "sizes", false), plan("sizes", "y", false)}, 0, "base"},
      {"", mixed, 1, "compress"},  // an empty id resets as "compress"
      {"", {plan("webp", "a", false)}, std::nullopt, ""},
      {"WEBP", mixed, std::nullopt, ""},
      {"Mine ", mixed, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("id \"" + c.id + "\"");
    AppConfig config = base_config();
    config.plans = c.plans;
    Harness t(config);

    auto outcome = t.h.call("reset_plan", json{{"id", c.id}});
    // A reset runs no effects whether or not a plan is found, so these two checks come before the
    // cases part.
    EXPECT_TRUE(t.seen.events.empty());
    EXPECT_TRUE(*t.seen.state->mcp_server.with([](auto& s) { return s != nullptr; }));
    if (!c.chosen) {
      ASSERT_FALSE(outcome.value);
      EXPECT_EQ(outcome.value.error(), kPlanNotFound);
      EXPECT_EQ(t.live(), config);
      EXPECT_FALSE(fs::exists(t.settings_file()));
      continue;
    }
    ASSERT_TRUE(outcome.value) << outcome.value.error();
    AppConfig expected = config;
    // The base plan stands unless a built-in plan has the wanted id and replaces it.
    Plan builtin = infra::config::build_base_plan();
    for (const auto& p : infra::config::build_builtin_plans())
      if (p.id == c.builtin) builtin = p;
    expected.plans[*c.chosen].groups = builtin.groups;
    EXPECT_EQ(t.live(), expected);
    EXPECT_EQ(json::parse(*outcome.value), as_json(expected));
    EXPECT_EQ(read_bytes(t.settings_file()), pretty(expected));
  }
}

// The outDir value of the save-as group is carried over into the built-in groups, while the group
// removed below comes back.
TEST(ResetPlan, KeepsTheSaveAsFolder) {
  AppConfig config = base_config();
  infra::config::set_group_filter(config.plans[0].groups, "save-as", "outDir", "/out/here");
  config.plans[0].groups.pop_back();  // and otherwise differs from the built-in groups
  Harness t(config);
  auto outcome = t.h.call("reset_plan", json{{"id", config.plans[0].id}});
  ASSERT_TRUE(outcome.value) << outcome.value.error();
  // The expected groups are the built-in ones with that single value put in, not the groups from
  // before the reset.
  auto groups = infra::config::build_builtin_plans()[0].groups;
  infra::config::set_group_filter(groups, "save-as", "outDir", "/out/here");
  EXPECT_EQ(t.live().plans[0].groups, groups);
}

}  // namespace
}  // namespace glimmerfold::commands
