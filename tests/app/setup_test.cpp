/*
 * Runs the application's set-up on a headless shell and checks what it did, in which order, and
 * how it ends when a step fails. The recording services append text to one shared list, so a
 * single comparison covers the order across window look, autostart, tray and analytics. Set-up is
 * posted to the shell and the test waits until the shell is idle before it reads results. Further
 * cases put the tray step off and hold the page's calls in a gate until that step is done, and the
 * last ones cover the exit callback and the folder information.
 */
#include "app/setup.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "analytics.hpp"
#include "app/app_tray_host.hpp"
#include "app/ipc.hpp"
#include "commands/app_state.hpp"
#include "infra/autostart/autostart.hpp"
#include "infra/config/fields.hpp"
#include "infra/config/settings_store.hpp"
#include "infra/json/record_writer.hpp"
#include "infra/panic_log/panic_log.hpp"
#include "infra/watcher/service.hpp"
#include "support/data_folder.hpp"
#include "support/headless_app.hpp"
#include "support/log_capture.hpp"
#include "support/poisoned.hpp"

namespace glimmerfold {
namespace {

namespace fs = std::filesystem;
using Steps = std::vector<std::string>;

// Keeps a reference to the caller's list, as the other recorders here do, so the list must outlive
// it.
class RecordingAutostart : public infra::autostart::Autostart {
 public:
  explicit RecordingAutostart(Steps& steps) : steps_(steps) {}
  std::expected<bool, std::string> is_enabled() override {
    steps_.push_back("autostart is_enabled");
    // Answering off makes set-up go on to enable() when the settings ask for autostart.
    return false;
  }
  std::expected<void, std::string> enable() override {
    steps_.push_back("autostart enable");
    return {};
  }
  std::expected<void, std::string> disable() override {
    steps_.push_back("autostart disable");
    return {};
  }

 private:
  Steps& steps_;
};

class RecordingLook : public platform::WindowLook {
 public:
  explicit RecordingLook(Steps& steps) : steps_(steps) {}
  std::expected<void, std::string> set_shadow(bool on) override {
    steps_.push_back(on ? "shadow on" : "shadow off");
    // This step fails on purpose: set-up must log one warning and still run the background and
    // icon steps after it.
    return std::unexpected(std::string("no shadows here"));
  }
  std::expected<void, std::string> set_window_background_transparent() override {
    steps_.push_back("window background");
    return {};
  }
  std::expected<void, std::string> set_webview_background_transparent() override {
    steps_.push_back("view background");
    return {};
  }
  std::expected<void, std::string> set_icon_list(std::span<const app_icon::Bytes>) override {
    steps_.push_back("icon list");
    return {};
  }

 private:
  Steps& steps_;
};

class RecordingAnalytics : public analytics::Client {
 public:
  explicit RecordingAnalytics(Steps& steps) : steps_(steps) {}
  std::expected<void, std::string> track(std::string_view event,
                                         const nlohmann::json& properties) override {
    // Null properties dump as "null", which is where the last word of "track app_started null"
    // comes from.
    steps_.push_back("track " + std::string(event) + " " + properties.dump());
    return std::unexpected(std::string("refused"));  // set-up ignores it
  }
  void flush(std::chrono::milliseconds limit) override {
    steps_.push_back("flush " + std::to_string(limit.count()));
  }

 private:
  Steps& steps_;
};

// Only the event sink is filled in. It is a plain pointer to the shell, which therefore has to
// outlive the services.
std::shared_ptr<const infra::watcher::WatchServices> watch_services(platform::Shell& shell) {
  auto services = std::make_shared<infra::watcher::WatchServices>();
  services->events = &shell;
  return services;
}

// Accepts every change and keeps nothing, for cases that only need a tray to exist.
struct NullIcon : platform::TrayIcon {
  std::expected<void, std::string> set_menu(const platform::TrayMenu&) override { return {}; }
  std::expected<void, std::string> set_tooltip(const std::string&) override { return {}; }
};

// A temporary data folder and an application on the headless shell with recording services.
class SetupTest : public ::testing::Test {
 protected:
  // Set-up reaches the outside through the services and the two context callbacks wired here. The
  // callbacks capture `this` and read icon and tray_error when they run, so a case can change
  // either after construction and before it starts set-up.
  SetupTest() : autostart(steps), analytics(steps) {
    auto& services = h.app.mutable_services();
    services.autostart = &autostart;
    services.analytics = &analytics;
    services.watch = watch_services(h.shell);
    // Each request for a look gets a new recorder on the same list. Set-up asks twice, once for
    // the window's surface and once for its icon, so "look main" appears twice in a full run.
    context.window_look = [this](std::string_view label) -> std::unique_ptr<platform::WindowLook> {
      steps.push_back("look " + std::string(label));
      return std::make_unique<RecordingLook>(steps);
    };
    context.tray_factory = [this](const platform::TrayIconSpec& spec)
        -> std::expected<std::shared_ptr<platform::TrayIcon>, std::string> {
      // The first menu entry shows the language the menu was built in: "Öffnen" for de, "Open" for
      // en.
      steps.push_back("tray " + spec.menu.front().text + " / " + spec.tooltip +
                      (spec.icon ? " with icon" : ""));
      // The extra entry appears only when the order is wrong, so an exact comparison of the steps
      // also proves that the tray was built before the state was registered.
      if (h.app.state()) steps.push_back("state registered before the tray");
      if (tray_error) return std::unexpected(*tray_error);
      return icon;
    };
  }

  // Set-up reads its settings from the data folder, so a case saves them before it starts the run.
  // A failed assertion leaves this helper only, not the calling case.
  void save(infra::config::AppConfig settings) {
    ASSERT_TRUE(infra::config::save_settings(settings));
  }

  std::expected<void, std::string> run_setup() {
    std::expected<void, std::string> result;
    // The task writes to a local by reference, so the wait must come before the return.
    h.shell.post([&] { result = setup_app(h.app, context); });
    h.shell.wait_idle();
    return result;
  }

  // Set-up of an application a case makes afresh, with this fixture's tray only.
  std::expected<void, std::string> run_setup_on(testing::HeadlessApp& app) {
    // With no window_look in this context there are no window steps and no shadow warning, which
    // keeps the logs of these cases down to the services they look at.
    SetupContext setup;
    setup.tray_factory = context.tray_factory;
    std::expected<void, std::string> result;
    app.shell.post([&] { result = setup_app(app.app, setup); });
    app.shell.wait_idle();
    return result;
  }

  testing::DataFolder data;
  testing::HeadlessApp h;
  // Declared above the two recorders, which take a reference to it in the constructor's
  // initialiser list.
  Steps steps;
  RecordingAutostart autostart;
  RecordingAnalytics analytics;
  SetupContext context;
  std::shared_ptr<platform::TrayIcon> icon = std::make_shared<NullIcon>();
  // When set, the tray factory records its step and then fails with this text.
  std::optional<std::string> tray_error;
};

TEST_F(SetupTest, RunsTheStepsInOrderWithTheLoadedSettings) {
  auto settings = infra::config::build_default_config();
  settings.language = "de";
  settings.autostart = true;
  save(settings);
  // A stale export in the data tmp folder is swept before the settings are even read.
  const fs::path stale = data.data() / "tmp" / "export_old.png";
  testing::write_bytes(stale, "x");
  // The write time is put 25 hours back so that the sweep takes the file for a leftover; a file
  // just written would have a current time.
  fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::hours(25));
  testing::LogCapture logs;

  ASSERT_TRUE(run_setup());

  EXPECT_FALSE(fs::exists(stale));
  EXPECT_NE(context.sweep, nullptr);
  // The German menu text shows that the saved settings were loaded before the tray was built.
  // "autostart enable" follows because the setting is on while the recorder answers off. The event
  // comes last, and its refusal does not fail the start.
  EXPECT_EQ(steps, (Steps{"look main", "shadow on", "window background", "view background",
                          "look main", "icon list", "autostart is_enabled", "autostart enable",
                          "tray Öffnen / Glimmerfold with icon", "track app_started null"}));
  EXPECT_EQ(logs.messages("glimmerfold_lib", spdlog::level::warn),
            Steps{"set_shadow failed: no shadows here"});
  EXPECT_TRUE(logs.messages("glimmerfold_lib", spdlog::level::err).empty());

  auto state = h.app.state();
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->app_config.with([](auto& live) { return live; }), settings);
  // There are two locks here: the outer one guards the pointer to the slot, the inner one the
  // optional icon in it. An empty slot reads as a null pointer and so fails the comparison below.
  auto stored = state->tray_handle.with([](std::shared_ptr<TraySlot>& slot) {
    return slot->with([](auto& held) { return held.value_or(nullptr); }).value();
  });
  EXPECT_EQ(stored, icon);
  // The default settings leave the agent tool server off, so its slot stays empty.
  EXPECT_TRUE(state->mcp_server.with([](auto& server) { return server == nullptr; }).value());
  // Commands now find the state.
  auto outcome = h.call("get_settings");
  // error() may be called only on a failed result. The streamed message is evaluated only when the
  // expectation fails, so this is sound.
  EXPECT_TRUE(outcome.value) << outcome.value.error();
}

// A server or a folder that cannot start is its own state (mcp_status, watch_status), logged
// where it failed: no failure of the start.
TEST_F(SetupTest, ServicesThatCannotStartAreTheirOwnStateAndTheStartGoesOn) {
  const std::string mcp_line = "mcp token is empty; rotate a token first (mcp_rotate_token)";
  struct Case {
    bool mcp_without_token;
    bool missing_watch_folder;
  };
  // Each fault alone, then both together, to show that the first does not keep the second from
  // being passed over.
  const Case cases[] = {{true, false}, {false, true}, {true, true}};
  for (const auto& c : cases) {
    // Each case needs its own application, since a registered state is not replaced by a later
    // one, and its own data folder for the settings.
    testing::DataFolder folder;
    testing::HeadlessApp app;
    app.app.mutable_services().watch = watch_services(app.shell);
    auto settings = infra::config::build_default_config();
    settings.mcp.enabled = c.mcp_without_token;
    // The token is empty in all three cases, but matters only where the server is enabled; with
    // the server off, no warning is expected.
    settings.mcp.token.clear();
    // The folder "gone" is not created, so watching it cannot start.
    if (c.missing_watch_folder)
      settings.watch_folders.push_back({true, (folder.root() / "gone").string(), ""});
    ASSERT_TRUE(infra::config::save_settings(settings));
    testing::LogCapture logs;

    const auto result = run_setup_on(app);

    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(logs.messages("glimmerfold_lib", spdlog::level::err).empty());
    EXPECT_EQ(logs.messages("glimmerfold_lib::infra::mcp", spdlog::level::warn),
              c.mcp_without_token ? Steps{mcp_line} : Steps{});
    ASSERT_NE(app.app.state(), nullptr);
    auto status = app.call("mcp_status");
    ASSERT_TRUE(status.value) << status.value.error();
    // A status without an error key reads as empty text, which is what the case with the server
    // off expects.
    EXPECT_EQ(nlohmann::json::parse(*status.value).value("error", ""),
              c.mcp_without_token ? "MCP_TOKEN_MISSING" : "");
  }
}

// A reconciliation of the agent tool server that cannot reach the settings or the server's slot
// is a fault of the start, logged as such; the start goes on with the watch folders.
TEST_F(SetupTest, AServerReconciliationThatCannotReachItsStateIsLoggedAndTheStartGoesOn) {
  for (const bool settings_lock : {true, false}) {
    SCOPED_TRACE(settings_lock ? "settings lock" : "server slot");
    testing::DataFolder folder;
    testing::HeadlessApp app;
    app.app.mutable_services().watch = watch_services(app.shell);
    const fs::path watched = folder.root() / "watched";
    // Unlike in the previous test the folder exists, so the log can show that watching started
    // after the server's step had failed.
    fs::create_directories(watched);
    auto settings = infra::config::build_default_config();
    settings.mcp.enabled = true;
    // With a token set, the missing-token path of the previous test plays no part, and the
    // poisoned lock is the one obstacle.
    settings.mcp.token = "secret-token";
    settings.watch_folders = {{true, watched.string(), ""}};
    ASSERT_TRUE(infra::config::save_settings(settings));
    // The first state registered stays: the one the reconciliation finds has a poisoned lock.
    auto held = std::make_shared<AppState>(settings);
    // The two rounds break different locks, the settings and the server's slot, and expect the
    // same log line.
    if (settings_lock)
      testing::poison(held->app_config);
    else
      testing::poison(held->mcp_server);
    // This has to happen before set-up runs, so that the state set-up makes itself is not the one
    // that is kept.
    app.app.manage(held);
    testing::LogCapture logs;

    const auto result = run_setup_on(app);

    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(logs.messages("glimmerfold_lib", spdlog::level::err),
              Steps{"failed to reconcile mcp server on startup: " + std::string(kPoisonedLock)});
    EXPECT_TRUE(logs.contains(infra::watcher::kLogTarget, spdlog::level::info,
                              "watching 1 folder(s): " + watched.string()));
  }
}

TEST_F(SetupTest, ATrayThatCannotBeBuiltFailsTheStartBeforeTheStateExists) {
  auto settings = infra::config::build_default_config();
  settings.language = "en";
  save(settings);
  tray_error = "no status area";
  testing::LogCapture logs;

  bool went_on = false;
  // The hook wraps set-up: it calls the continuation after a success, and on a failure writes the
  // panic log and asks the shell to quit. The captured locals are read only after the wait.
  h.shell.post([&] { run_setup_hook(h.app, context, [&] { went_on = true; }); });
  h.shell.wait_idle();

  EXPECT_FALSE(went_on);
  // The state is registered after the tray, so a failed tray leaves none behind for commands to
  // find.
  EXPECT_EQ(h.app.state(), nullptr);
  EXPECT_EQ(h.shell.quit_code(), EXIT_FAILURE);
  // The shadow warning comes from the recorder and is there in a good start too; the tray's
  // failure adds the second line.
  EXPECT_EQ(logs.messages("glimmerfold_lib", spdlog::level::warn),
            (Steps{"set_shadow failed: no shadows here", "failed to build tray: no status area"}));
  EXPECT_EQ(steps.back(), "tray Open / Glimmerfold with icon");  // no later step ran
  const std::string panic =
      testing::read_bytes(infra::panic_log::recorded_logs_dir() / "panic.log");
  EXPECT_NE(panic.find("Failed to setup app: no status area"), std::string::npos) << panic;
}

TEST_F(SetupTest, AStartThatThrowsEndsWithAClearErrorInsteadOfHanging) {
  save(infra::config::build_default_config());
  // The exception leaves the factory in the middle of set-up. The hook must catch it and end as
  // for a returned error, with the exception's text after "Failed to setup app: ".
  context.tray_factory = [](const platform::TrayIconSpec&)
      -> std::expected<std::shared_ptr<platform::TrayIcon>, std::string> {
    throw std::runtime_error("number overflow");
  };
  bool went_on = false;
  h.shell.post([&] { run_setup_hook(h.app, context, [&] { went_on = true; }); });
  h.shell.wait_idle();
  EXPECT_FALSE(went_on);
  EXPECT_EQ(h.shell.quit_code(), EXIT_FAILURE);
  const std::string panic =
      testing::read_bytes(infra::panic_log::recorded_logs_dir() / "panic.log");
  EXPECT_NE(panic.find("Failed to setup app: number overflow"), std::string::npos) << panic;
}

// The tray step in a main-loop step of its own, queued by the test; the pages' calls pass the
// program's gate, which the hook opens.
class LaterTrayStepTest : public SetupTest {
 protected:
  // Replaces the shell's call handler, so page calls go through the gate before they are routed.
  // Setting context.later makes set-up hand over its tray step instead of running it, and the test
  // decides when it runs.
  LaterTrayStepTest()
      : gate([this](platform::CommandCall call) { route_call(h.app, std::move(call)); }) {
    h.shell.set_call_handler([this](platform::CommandCall call) { gate.pass(std::move(call)); });
    context.later = [this](std::function<void()> step) { later.push_back(std::move(step)); };
  }

  void start() {
    // Opening the gate is the hook's continuation. With the tray step put off, it runs only after
    // that step has succeeded, so start() returns with the gate still shut.
    h.shell.post([&] { run_setup_hook(h.app, context, [&] { gate.open(); }); });
    h.shell.wait_idle();
  }
  void run_later() {
    // Set-up must have handed over exactly one step. It stays in the list, so a second run_later()
    // would post it again.
    ASSERT_EQ(later.size(), 1u);
    h.shell.post(later.front());
    h.shell.wait_idle();
  }
  // A page call whose answers land in `answers`.
  void call(std::string name, nlohmann::json args = nlohmann::json::object()) {
    // Going idle does not mean the call was answered: one held by the gate leaves `answers`
    // unchanged, and its reply arrives when the gate lets it through.
    h.shell.call({std::move(name), std::move(args), "main", "glimmerfold://localhost/index.html",
                  std::make_shared<platform::Reply>([this](platform::ReplyValue value) {
                    answers.push_back(std::move(value));
                  })});
    h.shell.wait_idle();
  }

  // Before the gate: a call it still holds is rejected into it when the gate goes.
  std::vector<platform::ReplyValue> answers;
  CallGate gate;
  std::vector<std::function<void()>> later;
};

// Keeps the first entry of each menu it is given, which tells the language of every rebuild. The
// menu the tray was built with goes to the factory and is not listed here.
struct MenuRecordingIcon : platform::TrayIcon {
  std::vector<std::string> first_entries;
  std::expected<void, std::string> set_menu(const platform::TrayMenu& menu) override {
    first_entries.push_back(menu.front().text);
    return {};
  }
  std::expected<void, std::string> set_tooltip(const std::string&) override { return {}; }
};

TEST_F(LaterTrayStepTest, ACallBeforeTheTrayStepWaitsAndThenFindsTheTray) {
  auto settings = infra::config::build_default_config();
  settings.language = "de";
  save(settings);
  auto recording = std::make_shared<MenuRecordingIcon>();
  // The factory returns whatever icon holds when the step runs, so this must precede run_later().
  // The typed pointer stays here for reading the menus.
  icon = recording;
  AppTrayHost host(h.app, {}, {});
  h.app.mutable_services().tray_host = &host;

  const Steps tray_step{"tray Öffnen / Glimmerfold with icon"};
  // Narrows the shared list to the factory's entries, so that the number of trays built can be
  // checked apart from the other steps.
  auto tray_steps = [&] {
    Steps seen;
    std::ranges::copy_if(steps, std::back_inserter(seen),
                         [](const std::string& step) { return step.starts_with("tray "); });
    return seen;
  };

  start();
  // The window is shown with its surface; its icon, the tray and the state wait for their step.
  EXPECT_EQ(steps, (Steps{"look main", "shadow on", "window background", "view background"}));
  EXPECT_EQ(h.app.state(), nullptr);
  // A language change from the page, which rebuilds the tray's menu.
  settings.language = "fr";
  // The settings are written out and parsed again to give the config argument as JSON, the form in
  // which a page sends it.
  call("set_settings", {{"config", nlohmann::json::parse(infra::json::write_json(settings))}});
  EXPECT_TRUE(answers.empty());

  // One step does it all: the tray is built in German, the state is registered, the gate opens,
  // and the held call is routed and answered.
  run_later();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0]) << answers[0].error();
  EXPECT_EQ(tray_steps(), tray_step);  // built in the start's language, then rebuilt
  // A single entry: the menu was replaced once, by the language change, and not again at the
  // start.
  EXPECT_EQ(recording->first_entries, std::vector<std::string>{"Ouvrir"});
  EXPECT_EQ(h.app.state()->app_config.with([](auto& live) { return live.language; }), "fr");
}

TEST_F(LaterTrayStepTest, ATrayThatCannotBeBuiltLaterStillEndsTheStart) {
  save(infra::config::build_default_config());
  tray_error = "no status area";
  bool ready_ran = false;
  // Neither this task nor the call below may run: both wait for a gate that a failed tray step
  // leaves shut.
  gate.when_open([&] { ready_ran = true; });

  start();
  call("get_settings");
  run_later();

  EXPECT_EQ(h.app.state(), nullptr);
  EXPECT_EQ(h.shell.quit_code(), EXIT_FAILURE);
  // Read while the gate is alive. The held call is rejected when the gate is destroyed, after this
  // check.
  EXPECT_TRUE(answers.empty());
  EXPECT_FALSE(ready_ran);
  const std::string panic =
      testing::read_bytes(infra::panic_log::recorded_logs_dir() / "panic.log");
  EXPECT_NE(panic.find("Failed to setup app: no status area"), std::string::npos) << panic;
}

// The first three fields are the conditions and the last is the expected outcome: hidden is true
// only in the row where all three hold.
struct HideCase {
  bool start_minimized;
  bool onboarding_completed;
  bool tray_host;
  bool hidden;
};

class SetupHideTest : public SetupTest, public ::testing::WithParamInterface<HideCase> {};

TEST_P(SetupHideTest, HidesTheMainWindowOnlyWhenTheTrayCanBringItBack) {
  const HideCase c = GetParam();
  auto settings = infra::config::build_default_config();
  settings.start_minimized = c.start_minimized;
  settings.onboarding_completed = c.onboarding_completed;
  save(settings);
  AppTrayHost host(h.app, {}, {});
  // The host is built in every case, but set-up learns of it only through the services. Without it
  // the window has to stay visible, though a tray icon is still made.
  if (c.tray_host) h.app.mutable_services().tray_host = &host;

  ASSERT_TRUE(run_setup());

  EXPECT_EQ(h.shell.window("main")->visible, !c.hidden);
  // The tray brings a hidden window back.
  h.shell.post([&] { tray::handle_tray_menu_event(host, tray::kOpenMain); });
  h.shell.wait_idle();
  EXPECT_TRUE(h.shell.window("main")->visible);
}

// The first row lacks both settings; the others lack onboarding, the minimized start, nothing, and
// the tray host, in that order.
INSTANTIATE_TEST_SUITE_P(StartMinimized, SetupHideTest,
                         ::testing::Values(HideCase{false, false, true, false},
                                           HideCase{true, false, true, false},
                                           HideCase{false, true, true, false},
                                           HideCase{true, true, true, true},
                                           HideCase{true, true, false, false}));

TEST_F(SetupTest, NoMainWindowSkipsTheWindowStepsAndGoesOn) {
  (void)h.shell.close("main");
  h.shell.wait_idle();
  ASSERT_TRUE(run_setup());
  // Neither the surface step nor the icon step asks for a look when there is no main window, so
  // autostart comes first.
  EXPECT_EQ(steps.front(), "autostart is_enabled");
  EXPECT_NE(h.app.state(), nullptr);
}

// Held calls run before held tasks, whatever order they came in: "second" is passed after the
// "main ready" task was queued and still runs ahead of it. Once the gate is open, calls and tasks
// run at once.
TEST(CallGate, HoldsCallsAndTasksUntilOpenedThenRunsThemInOrder) {
  std::vector<std::string> routed;
  CallGate gate([&](platform::CommandCall call) { routed.push_back(call.name); });
  auto call = [](std::string name) {
    return platform::CommandCall{std::move(name), nlohmann::json::object(), "main", "",
                                 std::make_shared<platform::Reply>([](platform::ReplyValue) {})};
  };
  gate.pass(call("first"));
  gate.when_open([&] { routed.push_back("main ready"); });
  gate.pass(call("second"));
  EXPECT_TRUE(routed.empty());
  gate.open();
  gate.pass(call("third"));
  gate.when_open([&] { routed.push_back("later task"); });
  EXPECT_EQ(routed,
            (std::vector<std::string>{"first", "second", "main ready", "third", "later task"}));
}

TEST(ExitCallback, RecordsAppExitedOnceThenFlushes) {
  testing::HeadlessApp h;
  Steps steps;
  RecordingAnalytics analytics(steps);
  h.app.mutable_services().analytics = &analytics;
  ExitCallback on_exit(h.app);
  on_exit();
  on_exit();  // a restart ran it already; the end of the loop does not repeat it
  // The event is recorded before the flush, which gets a limit of 3000 milliseconds. The second
  // call adds nothing.
  EXPECT_EQ(steps, (Steps{"track app_exited null", "flush 3000"}));
}

TEST(ExitCallback, ARestartRecordsAppExitedBeforeTheLoopEnds) {
  testing::HeadlessApp h;
  Steps steps;
  RecordingAnalytics analytics(steps);
  h.app.mutable_services().analytics = &analytics;
  ExitCallback on_exit(h.app);
  bool requested = false;
  // Returns a task for the main loop. Running it sets `requested`, runs the exit callback and
  // quits with success; the callback and the flag are locals here, so they must live until the
  // shell is idle.
  auto restart = restart_after_exit(h.shell, on_exit, requested);
  h.shell.post(restart);
  h.shell.wait_idle();
  EXPECT_TRUE(requested);
  EXPECT_EQ(h.shell.quit_code(), EXIT_SUCCESS);
  on_exit();  // the end of the loop
  EXPECT_EQ(steps, (Steps{"track app_exited null", "flush 3000"}));
}

TEST(PathInfo, NamesTheFoldersWithoutMakingThem) {
  testing::DataFolder folder;
  testing::HeadlessApp h;
  auto outcome = h.call("get_path_info");
  ASSERT_TRUE(outcome.value) << outcome.value.error();
  // The ordered type keeps the keys as they were written; the plain one would sort them, and the
  // order check below would prove nothing.
  auto info = nlohmann::ordered_json::parse(*outcome.value);
  EXPECT_EQ(info["appDataDir"], folder.data().string());
  EXPECT_EQ(info["logDir"], (folder.data() / "logs").string());
  // Only the parent folder is fixed; the name of the temporary folder itself is left open.
  EXPECT_EQ(fs::path(info["tempDir"].get<std::string>()).parent_path(), fs::temp_directory_path());
  EXPECT_EQ(info["os"], "linux");
  EXPECT_EQ(std::vector<std::string>({"appDataDir", "logDir", "tempDir", "os"}), [&] {
    std::vector<std::string> keys;
    for (auto& [k, v] : info.items()) keys.push_back(k);
    return keys;
  }());
  // Asking for the paths must not create the data folder, so this comes after the command has
  // answered.
  EXPECT_FALSE(fs::exists(folder.data()));
  EXPECT_EQ(infra::panic_log::logs_dir(), folder.data() / "logs");
}

}  // namespace
}  // namespace glimmerfold
