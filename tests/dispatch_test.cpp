/*
 * Drives commands through dispatch_command on a headless application and compares the answers with
 * pinned texts. The two name sets fix which commands exist and whether they are synchronous or
 * asynchronous; the dispatch tests then check on which thread a reply arrives and that it arrives
 * once. A call carries a shared reply, and the outcome seen by the tests is either JSON text or an
 * error string. Commands that need application state work only after register_state, so tests that
 * are about arguments or command bodies call it before their first call.
 */
#include "dispatch.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <set>

#include "support/data_folder.hpp"
#include "support/headless_app.hpp"

namespace glimmerfold {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using testing::HeadlessApp;
using ::testing::StartsWith;

// Compared as a whole with the names the table marks as synchronous, so adding, renaming or
// removing a command, or changing its mode, needs a change here too. Being a set, it does not pin
// the order of the table.
const std::set<std::string> kSyncNames = {"get_os",
                                          "get_path_info",
                                          "get_distribution_info",
                                          "get_default_out_dir",
                                          "detect_system_language",
                                          "normalize_locale",
                                          "get_stats",
                                          "get_settings",
                                          "set_settings",
                                          "restore_settings",
                                          "reset_plan",
                                          "check_vips_version",
                                          "check_ghostscript_version",
                                          "watch_status",
                                          "open_path",
                                          "expand_drop_paths",
                                          "enqueue_file",
                                          "remove_file",
                                          "cancel_convert",
                                          "mcp_status",
                                          "mcp_rotate_token",
                                          "export_logs_command",
                                          "write_frontend_error_command"};
// Commands whose replies are expected on a worker thread. A command moved between the modes has to
// move between the two sets as well.
const std::set<std::string> kAsyncNames = {"convert_all",
                                           "import_directory_dialog",
                                           "import_files_dialog",
                                           "generate_list_thumbnail",
                                           "pick_out_dir_dialog",
                                           "pick_vips_path_dialog",
                                           "pick_ghostscript_path_dialog",
                                           "install_vips_engine",
                                           "install_ghostscript_engine",
                                           "pick_infer_path_dialog",
                                           "pick_realesrgan_path_dialog",
                                           "install_vision_engine",
                                           "check_vision_engines"};

// Arguments that every command of the table can take.
json full_args() {
  // The path does not exist and the lists and records are empty, so the bodies that run for real
  // are given nothing to process.
  return {{"locale", "de"},
          {"config", json::object()},
          {"id", "x"},
          {"path", "/nonexistent"},
          {"paths", json::array()},
          {"file", json::object()},
          {"baseDirectories", json::array()}};
}

TEST(CommandTable, HoldsTheCommandsWithTheirModes) {
  std::set<std::string> sync, async;
  // Sorts the names into two sets by mode; comparing both sets catches a command that is present
  // but has the wrong mode.
  for (const auto& entry : command_table())
    (entry.mode == CommandMode::sync ? sync : async).insert(std::string(entry.name));
  EXPECT_EQ(sync, kSyncNames);
  EXPECT_EQ(async, kAsyncNames);
}

// Walks the real table, so a new command is covered here without a change to this test.
TEST(Dispatch, EveryCommandIsAnsweredOnceOnItsThread) {
  // The bodies run for real: whatever they write stays in temporary folders.
  testing::DataFolder data;
  // Declared after the data folder and before the application: destruction runs in reverse, so the
  // application goes first, then the variables are restored, and the folder goes last.
  testing::ScopedEnv env;
  env.set("TMPDIR", data.root().string());
  HeadlessApp h;
  h.register_state();
  for (const auto& entry : command_table()) {
    SCOPED_TRACE(std::string(entry.name));
    // Atomic because an asynchronous command answers on a worker thread while the test thread
    // reads these values.
    std::atomic<int> answers = 0;
    std::atomic<bool> on_main = false, on_worker = false;
    std::latch answered(1);
    // The callback captures this iteration's locals by reference, so the iteration must not end
    // before the reply has been delivered; the wait and the drain below see to that.
    auto reply = std::make_shared<platform::Reply>([&](platform::ReplyValue value) {
      on_main = h.shell.on_main_thread();
      on_worker = h.pool.on_worker_thread();
      // An error is acceptable here as long as it comes from the command. Refusals of the call
      // itself start with a capital, as in "Command x not found", while a body's own "command `x`
      // is not available" starts in lower case and passes.
      if (!value) {
        EXPECT_THAT(value.error(), ::testing::Not(StartsWith("Command ")));
      }
      // Only the first answer counts the latch down, because taking a latch below zero is
      // undefined behaviour. A second answer still raises the counter and fails the check for
      // exactly one.
      if (answers++ == 0) answered.count_down();
    });
    platform::CommandCall call{std::string(entry.name), full_args(), "main", "", reply};
    // Leaves the call as the only holder the test has created, so the test itself does not keep
    // the reply alive while the command runs.
    reply.reset();
    std::atomic<bool> handled = false;
    // Posted to the shell instead of called here, because synchronous commands are expected to
    // answer on the main thread. The lambda is mutable so that dispatch_command gets a call it may
    // change.
    h.shell.post(
        [&, call = std::move(call)]() mutable { handled = dispatch_command(h.app, call); });
    // The first answer can come before dispatch_command has returned and set the handled flag, so
    // the wait alone is not enough; draining comes before the flag and the count are read.
    answered.wait();
    h.drain();
    EXPECT_TRUE(handled);
    EXPECT_EQ(answers, 1);
    // Both flags are checked for both modes: a synchronous command must answer on the main thread
    // and not on a worker, an asynchronous one the other way round.
    EXPECT_EQ(on_main.load(), entry.mode == CommandMode::sync);
    EXPECT_EQ(on_worker.load(), entry.mode == CommandMode::async);
  }
}

// Names are matched exactly, so a different case or a blank at either end makes a name unknown.
// The message repeats the name as received: "get_os " keeps its blank, and the empty name gives
// two blanks in a row between "Command" and "not".
TEST(Dispatch, UnknownNamesAreNotFound) {
  HeadlessApp h;
  for (std::string name : {"Get_os", "get_os ", " get_os", "GET_OS", "", "no_such_command"}) {
    SCOPED_TRACE(name);
    auto outcome = h.call(name);
    ASSERT_FALSE(outcome.value);
    EXPECT_EQ(outcome.value.error(), "Command " + name + " not found");
    EXPECT_EQ(outcome.answers, 1);
  }
}

// Uses a command that exists and needs no arguments, so the page the call comes from is the only
// reason left for the refusal.
TEST(Dispatch, CallsFromOtherPagesAreRefused) {
  HeadlessApp h;
  auto outcome = h.call("get_os", json::object(), "https://example.com/");
  ASSERT_FALSE(outcome.value);
  EXPECT_EQ(outcome.value.error(), "Command get_os not allowed by ACL");
  EXPECT_EQ(outcome.answers, 1);
}

// A false result means that the caller still has to answer. The "not found" text in the test above
// therefore comes from the code around dispatch_command, not from the function itself.
TEST(Dispatch, UnknownNameLeavesTheCallUntouched) {
  HeadlessApp h;
  auto reply = std::make_shared<platform::Reply>([](platform::ReplyValue) {});
  platform::CommandCall call{"Get_os", json::object(), "main", "", reply};
  EXPECT_FALSE(dispatch_command(h.app, call));
  EXPECT_FALSE(reply->answered());
  // Compares the pointers: the reply was neither moved out of the call nor replaced.
  EXPECT_EQ(call.reply, reply);
}

// One refused call. The arguments are either a JSON value or raw bytes, and the error is compared
// in full, not by its beginning.
struct ArgCase {
  std::string command;
  platform::CallArgs args;
  std::string error;
};

// Pins the whole wording: first the parameter and the command, then the reason. A wrong value
// inside a list or record is described by itself, yet still reported under the parameter that
// holds it.
TEST(Dispatch, RefusesArgumentsWithTheExactMessage) {
  // Some rows show less obvious rules. The array ["de"] is not matched by position but counts as a
  // missing key. For ["/a", 1] the message names the integer 1, not the list. A quote inside a
  // string is escaped, so x"y is shown as x\"y, and 144.0 keeps its decimal to show that it is a
  // floating point number.
  const std::vector<ArgCase> cases = {
      {"normalize_locale", json{{"locale", 5}},
       "invalid args `locale` for command `normalize_locale`: invalid type: integer `5`, expected "
       "a string"},
      {"normalize_locale", json::object(),
       "invalid args `locale` for command `normalize_locale`: command normalize_locale missing "
       "required key locale"},
      {"normalize_locale", json::array({"de"}),
       "invalid args `locale` for command `normalize_locale`: command normalize_locale missing "
       "required key locale"},
      {"normalize_locale", json{{"locale", nullptr}},
       "invalid args `locale` for command `normalize_locale`: invalid type: null, expected a "
       "string"},
      {"normalize_locale", platform::Bytes{1, 2},
       "invalid args `locale` for command `normalize_locale`: command normalize_locale expected a "
       "value "
       "for key locale but the IPC call used a bytes payload"},
      {"remove_file", json::object(),
       "invalid args `id` for command `remove_file`: command remove_file missing required key id"},
      {"reset_plan", json{{"id", 1.5}},
       "invalid args `id` for command `reset_plan`: invalid type: floating point `1.5`, expected a "
       "string"},
      {"expand_drop_paths", json{{"paths", json::array({"/a", 1})}},
       "invalid args `paths` for command `expand_drop_paths`: invalid type: integer `1`, expected "
       "a string"},
      {"expand_drop_paths", json{{"paths", json::object()}},
       "invalid args `paths` for command `expand_drop_paths`: invalid type: map, expected a "
       "sequence"},
      {"set_settings", json{{"config", "x\"y"}},
       "invalid args `config` for command `set_settings`: invalid type: string \"x\\\"y\", "
       "expected struct AppConfig"},
      {"set_settings", json{{"config", json{{"autostart", 1}}}},
       "invalid args `config` for command `set_settings`: invalid type: integer `1`, expected a "
       "boolean"},
      // Both forms of the settings record get past the argument to the body.
      {"set_settings", json{{"config", json::array()}},
       "command `set_settings` is not available: this version lacks the settings commands"},
      {"set_settings", json{{"config", json{{"language", "de"}}}},
       "command `set_settings` is not available: this version lacks the settings commands"},
      {"enqueue_file", json{{"file", "a.png"}},
       "invalid args `file` for command `enqueue_file`: invalid type: string \"a.png\", expected "
       "struct EnqueueFileInput"},
      {"write_frontend_error_command", json{{"error", true}},
       "invalid args `error` for command `write_frontend_error_command`: invalid type: boolean "
       "`true`, expected a string"},
      // Asynchronous: refused by the task, after dispatch returned.
      {"convert_all", json{{"baseDirectories", 144.0}},
       "invalid args `baseDirectories` for command `convert_all`: invalid type: floating point "
       "`144.0`, expected a sequence"},
      {"install_vision_engine", json::object(),
       "invalid args `id` for command `install_vision_engine`: command install_vision_engine "
       "missing required key id"},
  };
  HeadlessApp h;
  // With the state in place, no row can fail with the missing-state message in place of the one it
  // expects.
  h.register_state();
  for (const auto& c : cases) {
    // Several rows share a command, so the expected error is part of the trace to tell them apart.
    SCOPED_TRACE(c.command + " -> " + c.error);
    auto outcome = h.call(c.command, c.args);
    ASSERT_FALSE(outcome.value);
    EXPECT_EQ(outcome.value.error(), c.error);
    EXPECT_EQ(outcome.answers, 1);
  }
}

// Leaves out register_state on purpose. The id satisfies remove_file, so its argument cannot be
// the reason for the refusal. The names cover both modes: check_vision_engines is asynchronous,
// the other two are synchronous.
TEST(Dispatch, StateMustBeRegistered) {
  HeadlessApp h;
  for (std::string name : {"get_settings", "remove_file", "check_vision_engines"}) {
    auto outcome = h.call(name, json{{"id", "x"}});
    ASSERT_FALSE(outcome.value);
    EXPECT_THAT(outcome.value.error(),
                StartsWith("state not managed for field `state` on command `" + name + "`"));
  }
}

// Raw bytes and a bare number are no argument object, and normalize_locale refuses bytes; a
// command without parameters must not look at them at all.
TEST(Dispatch, CommandsWithoutArgumentsIgnoreWhatTheCallCarries) {
  HeadlessApp h;
  for (platform::CallArgs args :
       {platform::CallArgs{platform::Bytes{9}}, platform::CallArgs{json(3)}}) {
    auto os = h.call("get_os", args);
    ASSERT_TRUE(os.value);
    // Results arrive as JSON text, so a string still has its quotes.
    EXPECT_EQ(*os.value, "\"linux\"");
    auto dist = h.call("get_distribution_info", args);
    ASSERT_TRUE(dist.value);
    EXPECT_EQ(
        *dist.value,
        R"({"channel":"direct","updaterEnabled":true,"checkUpdatesUiEnabled":true,"visionEngineDownloadEnabled":true})");
  }
}

TEST(Dispatch, CommandsNotBuiltSayWhatIsMissing) {
  HeadlessApp h;
  // Needed because check_vision_engines reports missing state when none is registered, which would
  // hide the message tested here.
  h.register_state();
  for (std::string name : {"pick_infer_path_dialog", "pick_realesrgan_path_dialog",
                           "install_vision_engine", "check_vision_engines"}) {
    // The id is there for install_vision_engine, which requires it and would otherwise fail on its
    // arguments first.
    auto outcome = h.call(name, json{{"id", "infer"}});
    ASSERT_FALSE(outcome.value) << name;
    EXPECT_EQ(outcome.value.error(),
              "command `" + name + "` is not available: this version lacks the vision engines");
  }
}

TEST(Dispatch, ExpandsNoDroppedPathsToNothing) {
  HeadlessApp h;
  auto outcome = h.call("expand_drop_paths", json{{"paths", json::array()}});
  ASSERT_TRUE(outcome.value) << outcome.value.error();
  // Both members are written even when they are empty, so a reader finds two arrays in either
  // case.
  EXPECT_EQ(*outcome.value, R"({"directories":[],"files":[]})");
}

TEST(Dispatch, NormalizesLocales) {
  HeadlessApp h;
  auto outcome = h.call("normalize_locale", json{{"locale", "de-DE"}});
  ASSERT_TRUE(outcome.value);
  // The region is dropped: "de-DE" becomes "de", again as JSON text with quotes.
  EXPECT_EQ(*outcome.value, "\"de\"");
}

}  // namespace
}  // namespace glimmerfold
