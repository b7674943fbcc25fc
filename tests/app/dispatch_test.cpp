/*
 * Sends commands by name through dispatch_command and checks the answers the page would get, both
 * the JSON of a success and the exact error text. A call is looked up in the command table, its
 * arguments are decoded, and its body runs on the main loop or on a pool worker according to its
 * mode, answering through the call's Reply. HeadlessApp runs single calls and waits for them;
 * WiredDispatch adds settings, tools and folders for running real bodies. The tests on call order
 * build their own shell and pool, because they need a chosen number of workers or a stop in the
 * middle.
 */
#include "app/dispatch.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <latch>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "commands/app_state.hpp"
#include "commands/convert_all.hpp"
#include "infra/config/app_config.hpp"
#include "infra/updater/updater.hpp"
#include "support/data_folder.hpp"
#include "support/headless_app.hpp"
#include "support/odd_files.hpp"
#include "support/recording_opener.hpp"
#include "support/scratch_dir.hpp"
#include "support/vips_images.hpp"

namespace glimmerfold {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::HeadlessApp;
using ::testing::StartsWith;

// The commands and their modes as the interface's committed contract module holds them: a change
// of the table shows in that module's diff, where the interface's side is reviewed with it.
std::map<std::string, std::string> committed_command_modes() {
  // If the module cannot be opened, the loop reads nothing and the map stays empty, so the
  // comparison with the command table fails instead of passing unnoticed.
  std::ifstream in(fs::path(GLIMMERFOLD_FIXTURES_DIR) / "../../ui/src/lib/contract.generated.ts");
  std::map<std::string, std::string> modes;
  bool inside = false;
  // A row must match as a whole line with two leading spaces and a closing comma. The line
  // get_os: "sync", puts sync under get_os; a row laid out in another way is passed over and shows
  // up as a missing command.
  const std::regex row(R"re(^  (\w+): "(sync|async)",$)re");
  for (std::string line; std::getline(in, line);) {
    if (line == "export const BACKEND_COMMANDS = {") {
      inside = true;
    } else if (inside && line == "} as const;") {
      // Reading stops at the end of this object, so that similar rows in later objects of the
      // module are not taken for commands.
      break;
    } else if (std::smatch m; inside && std::regex_match(line, m, row)) {
      modes[m[1]] = m[2];
    }
  }
  return modes;
}

// Arguments that every command of the table can take.
json full_args() {
  return {{"locale", "de"},
          {"config", json::object()},
          {"id", "x"},
          {"path", "/nonexistent"},
          {"paths", json::array()},
          {"file", json::object()},
          {"baseDirectories", json::array()}};
}

TEST(CommandTable, HoldsTheCommandsWithTheirModes) {
  std::map<std::string, std::string> modes;
  for (const auto& entry : command_table()) {
    // emplace does not replace an existing key and reports false for it, which is how a name
    // listed twice in the table is caught.
    EXPECT_TRUE(
        modes.emplace(entry.name, entry.mode == CommandMode::sync ? "sync" : "async").second)
        << "twice: " << entry.name;
    // A dialog is shown from the main loop and its body runs on a worker.
    if (entry.dialog) {
      EXPECT_EQ(entry.mode, CommandMode::async) << entry.name;
    }
  }
  // Comparing whole maps works in both directions: a command found on one side only fails, and so
  // does one whose mode differs.
  EXPECT_EQ(modes, committed_command_modes());
}

TEST(Dispatch, EveryCommandIsAnsweredOnceOnItsThread) {
  // The bodies run for real: whatever they write stays in temporary folders.
  testing::DataFolder data;
  testing::ScopedEnv env;
  // Set before the application is built, so that its temporary files go under the data folder from
  // the start.
  env.set("TMPDIR", data.root().string());
  HeadlessApp h;
  h.register_state();
  for (const auto& entry : command_table()) {
    SCOPED_TRACE(std::string(entry.name));
    std::atomic<int> answers = 0;
    std::atomic<bool> on_main = false, on_worker = false;
    std::latch answered(1);
    auto reply = std::make_shared<platform::Reply>([&](platform::ReplyValue value) {
      on_main = h.shell.on_main_thread();
      on_worker = h.pool.on_worker_thread();
      // An error from the body or from decoding the arguments is a valid answer here. Only texts
      // beginning with "Command " are ruled out, as these are the not found and not allowed
      // answers, which would mean that the row was never reached.
      if (!value) {
        EXPECT_THAT(value.error(), ::testing::Not(StartsWith("Command ")));
      }
      // The latch is counted down for the first answer only, because taking it below zero is
      // undefined. A second answer still raises the counter and fails the check further down.
      if (answers++ == 0) answered.count_down();
    });
    platform::CommandCall call{std::string(entry.name), full_args(), "main", "", reply};
    // The test gives up its share of the reply, so the reply lives only as long as the dispatch
    // and the body hold on to it.
    reply.reset();
    // The user cancels: the body then runs on a worker like every asynchronous body.
    if (entry.dialog) h.shell.script_dialog(std::nullopt);
    std::atomic<bool> handled = false;
    // Dispatching happens on the main loop, as that is where a synchronous body has to run. The
    // call is moved into the closure, which must be mutable because dispatch_command takes a call
    // it can change.
    h.shell.post(
        [&, call = std::move(call)]() mutable { handled = dispatch_command(h.app, call); });
    // A synchronous body answers before dispatch_command returns, so handled may not be set yet
    // when the latch opens. Draining lets the task finish, and also brings out any second answer
    // before the counter is checked.
    answered.wait();
    h.drain();
    EXPECT_TRUE(handled);
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(on_main.load(), entry.mode == CommandMode::sync);
    EXPECT_EQ(on_worker.load(), entry.mode == CommandMode::async);
  }
}

TEST(Dispatch, UnknownNamesAreNotFound) {
  HeadlessApp h;
  // Names are compared exactly, with no trimming and no folding of case. The text repeats the name
  // as it came, so the empty name gives "Command  not found" with two spaces.
  for (std::string name : {"Get_os", "get_os ", " get_os", "GET_OS", "", "no_such_command"}) {
    SCOPED_TRACE(name);
    auto outcome = h.call(name);
    ASSERT_FALSE(outcome.value);
    EXPECT_EQ(outcome.value.error(), "Command " + name + " not found");
    EXPECT_EQ(outcome.answers, 1);
  }
}

TEST(Dispatch, CallsFromOtherPagesAreRefused) {
  HeadlessApp h;
  // The same command succeeds in other tests, so it is the page address in the last argument that
  // brings the refusal.
  auto outcome = h.call("get_os", json::object(), "https://example.com/");
  ASSERT_FALSE(outcome.value);
  EXPECT_EQ(outcome.value.error(), "Command get_os not allowed by ACL");
  EXPECT_EQ(outcome.answers, 1);
}

TEST(Dispatch, UnknownNameLeavesTheCallUntouched) {
  HeadlessApp h;
  auto reply = std::make_shared<platform::Reply>([](platform::ReplyValue) {});
  platform::CommandCall call{"Get_os", json::object(), "main", "", reply};
  // False means that the name is not in the table and that the reply is still the caller's to
  // answer. The not found text in the test above is therefore given by whoever called
  // dispatch_command.
  EXPECT_FALSE(dispatch_command(h.app, call));
  EXPECT_FALSE(reply->answered());
  // The pointer is compared because a dispatch that moved the reply out of the call would leave
  // the caller with nothing to answer through.
  EXPECT_EQ(call.reply, reply);
}

struct ArgCase {
  std::string command;
  // Either JSON or raw bytes. Both kinds are needed, since a bytes payload has no keys and gets an
  // error text of its own.
  platform::CallArgs args;
  std::string error;
};

TEST(Dispatch, RefusesArgumentsWithTheExactMessage) {
  // The kind of mistake decides the text. An absent key is reported as missing, and so is any key
  // when the arguments are an array; a key holding null is present but of the wrong type. Values
  // are quoted as they would be written: 144.0 keeps its decimal, and a quotation mark inside a
  // string is escaped.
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
      {"enqueue_files", json{{"files", "a.png"}},
       "invalid args `files` for command `enqueue_files`: invalid type: string \"a.png\", expected "
       "a sequence"},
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
  // With the state in place, an error about an unregistered state cannot take the place of the
  // argument error a row expects.
  h.register_state();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " -> " + c.error);
    auto outcome = h.call(c.command, c.args);
    ASSERT_FALSE(outcome.value);
    EXPECT_EQ(outcome.value.error(), c.error);
    EXPECT_EQ(outcome.answers, 1);
  }
}

TEST(Dispatch, StateMustBeRegistered) {
  HeadlessApp h;
  for (std::string name : {"get_settings", "remove_file", "check_vision_engines"}) {
    // The id is there for remove_file, so that nothing is wrong with its arguments and the missing
    // state is what gets reported.
    auto outcome = h.call(name, json{{"id", "x"}});
    ASSERT_FALSE(outcome.value);
    EXPECT_THAT(outcome.value.error(),
                StartsWith("state not managed for field `state` on command `" + name + "`"));
  }
}

TEST(Dispatch, CommandsWithoutArgumentsIgnoreWhatTheCallCarries) {
  HeadlessApp h;
  // Neither raw bytes nor a bare number could supply a named argument. A command that declares
  // none must not even look at them.
  for (platform::CallArgs args :
       {platform::CallArgs{platform::Bytes{9}}, platform::CallArgs{json(3)}}) {
    auto os = h.call("get_os", args);
    ASSERT_TRUE(os.value);
    // The answer is JSON text, so a string arrives with its quotation marks.
    EXPECT_EQ(*os.value, "\"linux\"");
    auto dist = h.call("get_distribution_info", args);
    ASSERT_TRUE(dist.value);
    EXPECT_EQ(
        *dist.value,
        R"({"channel":"direct","updaterEnabled":false,"checkUpdatesUiEnabled":true,"visionEngineDownloadEnabled":true})");
  }
}

// The answer says whether this process carries an updater that can accept an update.
TEST(Dispatch, TheDistributionSaysWhetherTheBuildHasAnUpdater) {
  // An updater counts as enabled only with both an endpoint and a key. The first two cases leave
  // out one each, to show that neither is enough alone.
  struct Case {
    std::string name;
    infra::updater::UpdaterConfig config;
    bool enabled;
  };
  const Case cases[] = {
      {"no endpoint", {.pubkey = "a2V5"}, false},
      {"no key", {.endpoint = "https://example.com/glimmerfold-latest.json"}, false},
      {"both", {.endpoint = "https://example.com/glimmerfold-latest.json", .pubkey = "a2V5"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessApp h;
    infra::updater::Updater updater(c.config);
    h.app.mutable_services().updater = &updater;
    auto dist = h.call("get_distribution_info");
    ASSERT_TRUE(dist.value);
    EXPECT_EQ(json::parse(*dist.value)["updaterEnabled"], c.enabled);
    // The updater is declared after the application and so is destroyed before it. Clearing the
    // pointer first keeps the application from holding a dead updater while it shuts down.
    h.app.mutable_services().updater = nullptr;
  }
}

TEST(Dispatch, VisionEngineRowsReachTheirBodies) {
  testing::DataFolder data;
  HeadlessApp h;
  h.register_state();
  auto check = h.call("check_vision_engines");
  ASSERT_TRUE(check.value) << check.value.error();
  // The build pins Real-ESRGAN's digest; without a release key and with no program here it
  // cannot install a downloaded cut-out program.
  EXPECT_EQ(*check.value,
            R"([{"id":"realesrgan","found":false,"license":"MIT","downloadable":true,)"
            R"("updateAvailable":false},{"id":"infer","found":false,"license":"MIT",)"
            R"("downloadable":false,"updateAvailable":false}])");
  // Engine ids are matched by exact case, so INFER is unknown although infer is listed above. The
  // call itself still succeeds: the failure is told in the ok and code fields, not as a command
  // error.
  auto install = h.call("install_vision_engine", json{{"id", "INFER"}});
  ASSERT_TRUE(install.value) << install.value.error();
  EXPECT_EQ(*install.value, R"({"ok":false,"method":"","code":"unknown_engine","detail":"INFER"})");
  h.shell.script_dialog(platform::DialogAnswer{{"/opt/infer/glimmerfold-infer"}});
  auto pick = h.call("pick_infer_path_dialog");
  ASSERT_TRUE(pick.value) << pick.value.error();
  EXPECT_EQ(*pick.value, R"("/opt/infer/glimmerfold-infer")");
  // Cancelling answers the path as it stands, which is empty here. In the wired tests below, where
  // a tool path is set, a cancelled dialog answers that path.
  h.shell.script_dialog(std::nullopt);
  auto cancelled = h.call("pick_realesrgan_path_dialog");
  ASSERT_TRUE(cancelled.value) << cancelled.value.error();
  EXPECT_EQ(*cancelled.value, R"("")");
}

TEST(Dispatch, ExpandsNoDroppedPathsToNothing) {
  HeadlessApp h;
  // An empty list is valid input and gives two empty lists, so the page always finds both keys.
  auto outcome = h.call("expand_drop_paths", json{{"paths", json::array()}});
  ASSERT_TRUE(outcome.value) << outcome.value.error();
  EXPECT_EQ(*outcome.value, R"({"directories":[],"files":[]})");
}

TEST(Dispatch, NormalizesLocales) {
  HeadlessApp h;
  auto outcome = h.call("normalize_locale", json{{"locale", "de-DE"}});
  ASSERT_TRUE(outcome.value);
  // The region is dropped and the language kept, and the result is JSON text with its quotation
  // marks.
  EXPECT_EQ(*outcome.value, "\"de\"");
}

// An application whose settings name stand-in tools, with temporary data and temporary folders
// and a recording opener: the wired bodies run for real.
class WiredDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("TMPDIR", scratch.path().string());
    // Small scripts that print a version line take the place of the tools. Answers can then be
    // compared exactly, whatever is installed on the machine.
    vips = scratch.script("bin/vips", "echo vips-8.14.1");
    gs = scratch.script("bin/gs", "echo 'GPL Ghostscript 10.00.0 (2022-09-21)'");
    infra::config::AppConfig settings = infra::config::build_default_config();
    settings.libvips_cmd_path = vips.string();
    settings.ghostscript_cmd_path = gs.string();
    settings.default_out_dir = (scratch / "out").string();
    settings.plans.clear();  // no plan: a batch runs with the flat settings above
    h.app.mutable_services().opener = &opener;
    // The settings are complete before they are moved into the state; a change to the local
    // variable after this line would not reach the application.
    h.app.manage(std::make_shared<AppState>(std::move(settings)));
  }

  AppState& state() { return *h.app.state(); }
  // Counts under the queue's lock. value() throws if the queue could not be read, so a broken
  // queue is not mistaken for an empty one.
  std::size_t queued() {
    return state().conversion_queue.items.with([](auto& items) { return items.size(); }).value();
  }

  testing::DataFolder data;
  testing::ScratchDir scratch;
  testing::ScopedEnv env;
  testing::RecordingOpener opener;  // outlives the application
  fs::path vips, gs;
  // Declared last and therefore destroyed first: the application ends while the folders, the
  // environment and the opener it uses still exist.
  HeadlessApp h;
};

// The preview field carries the path that is read, as the read errors below show. The ext given
// here does not settle the format: a file of unknown bytes sent as PNG is answered with an empty
// format.
json enqueue_args(const std::string& id, const std::string& preview) {
  return {
      {"files", json::array({{{"id", id}, {"name", "a"}, {"ext", "PNG"}, {"preview", preview}}})}};
}

// What the dialog of the call is told before the call; none: nothing scripted, so no answer.
using Script = std::optional<platform::DialogAnswer>;

struct WiredCase {
  std::string command;
  json args;
  platform::ReplyValue answer;  // compact JSON, or the error text
  // DialogAnswer is itself an optional, so there are three cases: no value here means no answer
  // was prepared, a value holding an empty answer means the user cancelled, and a value holding
  // paths means the user chose them.
  Script dialog = std::nullopt;
};

// Turns a plain text into the error side of a ReplyValue, so that a row of expected answers can
// tell it from a success with the same text.
platform::ReplyValue fails(std::string text) {
  return std::unexpected(std::move(text));
}

TEST_F(WiredDispatch, RowsReachTheirBodiesWithTheDecodedArguments) {
  const fs::path source = scratch.write("in/a.png", "png bytes");
  const std::string missing = (scratch / "gone.png").string();
  const std::string probed_vips =
      R"({"found":true,"version":"vips-8.14.1","path":")" + vips.string() + R"(","bundled":false})";
  const std::string gs_version = "GPL Ghostscript 10.00.0 (2022-09-21)";
  // Kept as a DialogAnswer so that a row using it gets a Script that holds a cancelled dialog.
  // Writing std::nullopt in the row would leave the Script empty, which means no answer at all and
  // gives "channel closed".
  const platform::DialogAnswer cancel = std::nullopt;
  // The rows share one application and run in order, so each may depend on those before it: row-1
  // has to be queued before it is removed. A row with {} for its arguments holds JSON null, which
  // the loop turns into an empty object.
  const std::vector<WiredCase> cases = {
      {"get_stats",
       {},
       R"({"byteCount":0,"imageCount":0,"timeCount":0,"originalByteCount":0,"failCount":0,"byFormat":{}})"},
      {"check_vips_version", {}, probed_vips},
      {"check_ghostscript_version",
       {},
       R"({"found":true,"version":")" + gs_version + R"(","path":")" + gs.string() + R"("})"},
      {"watch_status", {}, "[]"},
      {"open_path", {{"path", source.string()}}, "null"},
      {"open_path", {{"path", missing}}, fails("No such file or directory (os error 2)")},
      // Bytes of no format the program reads are queued, and fail in the batch.
      {"enqueue_files", enqueue_args("row-1", source.string()), R"([{"id":"row-1","format":""}])"},
      {"enqueue_files", enqueue_args("row-2", missing),
       R"([{"id":"row-2","format":"","error":"read )" + missing +
           R"x( failed: No such file or directory (os error 2)"}])x"},
      {"enqueue_files",
       {{"files", json::array({{{"id", "row-3"}, {"name", "a"}}})}},
       fails("invalid args `files` for command `enqueue_files`: missing field `ext`")},
      {"enqueue_files",
       {{"files", json::array({json::array({"row-4"})})}},
       fails("invalid args `files` for command `enqueue_files`: invalid type: sequence, expected "
             "struct EnqueueFileInput")},
      {"remove_file", {{"id", "no-such-row"}}, "null"},
      {"remove_file", {{"id", "row-1"}}, "null"},
      {"cancel_convert", {}, "null"},
      {"export_logs_command",
       {},
       fails("log dir does not exist: " + (data.data() / "logs").string())},
      {"generate_list_thumbnail", {{"path", (scratch / "doc.pdf").string()}}, "null"},
      // Only what the compare view could load itself is rendered for it.
      {"generate_compare_preview",
       {{"path", "/etc/hostname"}},
       fails("forbidden path: /etc/hostname")},
      {"pick_out_dir_dialog", {}, R"("/home/me/out")", platform::DialogAnswer{{"/home/me/out"}}},
      {"pick_out_dir_dialog", {}, "null", cancel},
      {"pick_out_dir_dialog", {}, fails("channel closed")},
      {"import_files_dialog",
       {},
       R"(["/b.png","/a.png"])",
       platform::DialogAnswer{{"/b.png", "/a.png"}}},
      {"import_files_dialog", {}, "[]", cancel},
      {"import_directory_dialog", {}, R"({"directories":[],"files":[]})", cancel},
      {"import_directory_dialog", {}, fails("channel closed")},
      {"pick_vips_path_dialog", {}, "\"" + vips.string() + "\"", cancel},
      {"install_vips_engine",
       {},
       R"({"ok":true,"method":"discovered","path":")" + vips.string() +
           R"(","version":"vips-8.14.1"})"},
      {"install_ghostscript_engine",
       {},
       R"({"ok":true,"method":"discovered","path":")" + gs.string() + R"(","version":")" +
           gs_version + R"("})"},
      // Last: it changes the settings the rows above read.
      {"pick_ghostscript_path_dialog",
       {},
       R"("/opt/gs/bin/gs")",
       platform::DialogAnswer{{"/opt/gs/bin/gs"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    // An answer is prepared only for rows that have one, and before the call, because the dialog
    // is asked for during the call.
    if (c.dialog) h.shell.script_dialog(*c.dialog);
    auto outcome = h.call(c.command, c.args.is_null() ? json::object() : c.args);
    EXPECT_EQ(outcome.value, c.answer);
    EXPECT_EQ(outcome.answers, 1);
  }

  // One reveal in all: the existing file reached the opener, and the missing one was refused
  // before that. The path is compared in canonical form because the opener receives it with links
  // resolved.
  EXPECT_THAT(opener.revealed(), ElementsAre(fs::canonical(source)));
  // Row-1 was taken out again, and the other files were reported unreadable or refused with their
  // arguments, so nothing may be left.
  EXPECT_EQ(queued(), 0u);
  // The lambda returns by value, so this is a copy that can be read after the lock is released.
  const auto live = state().app_config.with([](auto& s) { return s; }).value();
  EXPECT_EQ(live.ghostscript_cmd_path, "/opt/gs/bin/gs");
  EXPECT_EQ(live.libvips_cmd_path, vips.string());
  // The chosen path has to be in the settings file as well as in the live settings, or it would be
  // lost at the next start. The vips path checked above shows that saving one tool leaves the
  // other alone.
  EXPECT_THAT(testing::read_bytes(data.data() / "settings.json"), HasSubstr("/opt/gs/bin/gs"));
  const auto requests = h.shell.dialog_requests();
  ASSERT_FALSE(requests.empty());
  // Requests are kept in the order they were made, and the first row to open a dialog is the one
  // that picks an output folder.
  EXPECT_EQ(requests[0].kind, platform::DialogKind::pick_folder);
}

TEST_F(WiredDispatch, ImportFilesAsksForImagesAndFolderImportWalksTheChosenFolders) {
  const fs::path pics = scratch.write("pics/x.jpg", "x").parent_path();
  // A file that is no image lies beside the photo, to show that the walk leaves it out; the answer
  // below lists x.jpg only.
  scratch.write("pics/notes.txt", "x");
  h.shell.script_dialog(platform::DialogAnswer{{"/a.png"}});
  ASSERT_TRUE(h.call("import_files_dialog").value);
  h.shell.script_dialog(platform::DialogAnswer{{pics.string()}});
  auto walked = h.call("import_directory_dialog");
  EXPECT_EQ(walked.value,
            platform::ReplyValue(R"({"directories":[")" + pics.string() + R"("],"files":[")" +
                                 (pics / "x.jpg").string() + R"("]})"));
  const auto requests = h.shell.dialog_requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].kind, platform::DialogKind::open_files);
  // Asserted before the filter is read, since indexing an empty list is undefined.
  ASSERT_EQ(requests[0].filters.size(), 1u);
  EXPECT_EQ(requests[0].filters[0].name, "Images and PDF");
  EXPECT_EQ(requests[1].kind, platform::DialogKind::pick_folders);
}

TEST_F(WiredDispatch, OpenDialogsHoldNoWorker) {
  // The harness's pool has one worker: a dialog waiting on it would starve every other call.
  h.shell.keep_dialogs_open();
  const std::vector<std::string> dialogs = {"import_files_dialog", "import_directory_dialog",
                                            "pick_out_dir_dialog", "pick_vips_path_dialog",
                                            "pick_ghostscript_path_dialog"};
  // The answers come from other threads, so each call gets a promise that its callback and the
  // test own together. They are stored in the order of the calls, which keeps every answer next to
  // its dialog whichever body finishes first.
  std::vector<std::shared_ptr<std::promise<platform::ReplyValue>>> pending;
  for (const auto& name : dialogs) {
    auto answer = std::make_shared<std::promise<platform::ReplyValue>>();
    pending.push_back(answer);
    // These calls go to the shell directly because h.call waits for its answer, and none comes
    // while the dialogs stay open.
    h.shell.call({name, json::object(), "main", "glimmerfold://localhost/index.html",
                  std::make_shared<platform::Reply>([answer](platform::ReplyValue value) {
                    answer->set_value(std::move(value));
                  })});
  }
  // Lets the shell take in all five calls first, so that the next call really competes with open
  // dialogs.
  h.shell.wait_idle();
  // An answer at this point shows that the single worker is still free.
  EXPECT_EQ(h.call("generate_list_thumbnail", json{{"path", (scratch / "doc.pdf").string()}}).value,
            platform::ReplyValue("null"));
  EXPECT_EQ(h.shell.dialog_requests().size(), dialogs.size());

  // The user cancels them all: each body runs then and answers.
  EXPECT_EQ(h.shell.answer_open_dialogs(std::nullopt), dialogs.size());
  std::vector<platform::ReplyValue> answers;
  for (auto& answer : pending) answers.push_back(answer->get_future().get());
  // What cancelling means depends on the command: the imports give empty lists, the output folder
  // gives null, and the tool dialogs give the paths already in the settings.
  EXPECT_EQ(answers, (std::vector<platform::ReplyValue>{"[]", R"({"directories":[],"files":[]})",
                                                        "null", "\"" + vips.string() + "\"",
                                                        "\"" + gs.string() + "\""}));
}

TEST_F(WiredDispatch, NamesThatAreNotUtf8AreListedWithReplacementCharacters) {
  // "caf\xe9" is Latin-1; the page can only hold UTF-8.
  const fs::path pics = scratch.write("pics/caf\xe9.png", "x").parent_path();
  scratch.write("pics/ok.png", "x");
  const fs::path odd = scratch.write("d\xff/x.jpg", "x").parent_path();
  const std::string pics_text = pics.string();
  // Each byte that is not valid UTF-8 is shown as U+FFFD, so the single byte e9 becomes one
  // replacement character and the rest of the name is kept.
  const std::string shown_file = pics_text + "/caf\uFFFD.png";
  const std::string shown_dir = (scratch / "d\uFFFD").string();

  auto dropped = h.call("expand_drop_paths", json{{"paths", json::array({pics_text})}});
  ASSERT_TRUE(dropped.value) << dropped.value.error();
  auto files = json::parse(*dropped.value)["files"].get<std::vector<std::string>>();
  // A folder lists its files in no fixed order, so they are sorted before the comparison.
  std::ranges::sort(files);
  EXPECT_EQ(files, (std::vector<std::string>{shown_file, pics_text + "/ok.png"}));

  // Here the bad byte is in the folder's own name, so the replacement has to appear both in the
  // directory and in the path of the file below it.
  h.shell.script_dialog(platform::DialogAnswer{{odd.string()}});
  EXPECT_EQ(h.call("import_directory_dialog").value,
            platform::ReplyValue(json{{"directories", json::array({shown_dir})},
                                      {"files", json::array({shown_dir + "/x.jpg"})}}
                                     .dump()));
  h.shell.script_dialog(platform::DialogAnswer{{(pics / "caf\xe9.png").string()}});
  EXPECT_EQ(h.call("import_files_dialog").value,
            platform::ReplyValue(json::array({shown_file}).dump()));

  // The listed name does not open the file: taking it up is reported, not passed over.
  auto taken = h.call("enqueue_files", enqueue_args("odd", shown_file));
  // The command as a whole succeeds; the file that could not be read is reported in the error
  // field of its own row.
  ASSERT_TRUE(taken.value);
  EXPECT_THAT(json::parse(*taken.value)[0]["error"].get<std::string>(),
              StartsWith("read " + shown_file + " failed: "));
}

// The queue holds the files in the order the page sent them, though each copy runs on one of
// several workers; a FIFO named like a photo among them is refused without holding anything up.
TEST(DispatchInCallOrder, EnqueuedFilesKeepThePageOrder) {
  testing::ScratchDir scratch;
  testing::ScopedEnv env;
  env.set("TMPDIR", scratch.path().string());
  const auto odd = testing::make_odd_files(scratch / "in");
  platform::HeadlessShell shell;
  // With four workers the copies could overlap. With one they would run in order anyway and the
  // test would prove nothing.
  platform::WorkerPool pool(4);
  Application app(shell, pool);
  app.manage(std::make_shared<AppState>(infra::config::AppConfig{}));

  constexpr int kFiles = 24;
  std::vector<std::string> ids;
  std::vector<platform::CommandCall> calls;
  std::mutex mutex;
  std::map<std::string, platform::ReplyValue> answers;
  // One count for each of the 24 files and one for the FIFO, 25 in all.
  std::latch answered(kFiles + 1);
  const auto call_for = [&](const std::string& id, const fs::path& source) {
    auto reply = std::make_shared<platform::Reply>([&, id](platform::ReplyValue value) {
      {
        // Answers may arrive from different workers, so the map is guarded. The latch is counted
        // down only after the entry is in, and so the test can read the map without the lock once
        // the wait is over.
        std::lock_guard lock(mutex);
        answers.emplace(id, std::move(value));
      }
      answered.count_down();
    });
    return platform::CommandCall{"enqueue_files", enqueue_args(id, source.string()), "main", "",
                                 std::move(reply)};
  };
  // Row-0 gets 24 * 4096 = 98304 bytes and row-23 only 4096, so the first file takes the longest
  // to copy.
  for (int i = 0; i < kFiles; ++i) {
    ids.push_back("row-" + std::to_string(i));
    // Sizes that differ, so that copies that ran side by side would end out of order.
    const auto source = scratch.write(
        "in/" + ids.back() + ".png", std::string(static_cast<std::size_t>(kFiles - i) * 4096, 'x'));
    calls.push_back(call_for(ids.back(), source));
    // The FIFO goes in after row-12, with files before and behind it, so a reader blocked on it
    // would also hold up the later rows.
    if (i == kFiles / 2) calls.push_back(call_for("pipe", odd.fifo));
  }
  // One task dispatches all the calls, so their order on the main loop is the order of the list.
  // The list is captured by reference and stays alive because the test waits for every answer.
  shell.post([&] {
    for (auto& call : calls) EXPECT_TRUE(dispatch_command(app, call));
  });
  answered.wait();
  pool.stop();
  EXPECT_EQ(answers.at("pipe"),
            platform::ReplyValue(R"([{"id":"pipe","format":"","error":"read )" + odd.fifo.string() +
                                 R"( failed: not a regular file"}])"));
  const auto queued = app.state()->conversion_queue.items.with([](auto& items) {
    std::vector<std::string> order;
    for (const auto& item : items) order.push_back(item.id);
    return order;
  });
  // Equality with ids checks two things: the order was kept, and the refused FIFO was not queued.
  EXPECT_EQ(queued.value(), ids);
}

// Calls still waiting for their turn when the pool stops are answered as the program's end.
TEST(DispatchInCallOrder, AStoppingPoolAnswersTheWaitingCalls) {
  platform::HeadlessShell shell;
  platform::WorkerPool pool(1);
  Application app(shell, pool);
  app.manage(std::make_shared<AppState>(infra::config::AppConfig{}));
  std::latch release(1);
  // While this task waits, nothing else can run on the pool, so the calls below are sure to be
  // still waiting when the stop comes.
  ASSERT_TRUE(pool.submit([&] { release.wait(); }));  // holds the one worker

  std::mutex mutex;
  std::vector<platform::ReplyValue> answers;
  std::latch answered(3);
  std::vector<platform::CommandCall> calls;
  for (int i = 0; i < 3; ++i)
    calls.push_back({"enqueue_files", enqueue_args("row", "/nonexistent.png"), "main", "",
                     std::make_shared<platform::Reply>([&](platform::ReplyValue value) {
                       {
                         std::lock_guard lock(mutex);
                         answers.push_back(std::move(value));
                       }
                       answered.count_down();
                     })});
  shell.post([&] {
    for (auto& call : calls) EXPECT_TRUE(dispatch_command(app, call));
  });
  // All the calls must be dispatched before the pool stops; otherwise some would meet a stopped
  // pool and not be dropped while waiting.
  shell.wait_idle();
  // Stopping runs on a thread of its own, because the worker is let go only further down, and a
  // stop that waits for it here would never return.
  std::jthread stopping([&] { pool.stop(); });
  answered.wait();  // the queued turn was dropped by the stop, and the calls behind it with it
  // Released only after every answer is in, which proves that the answers came from the stop and
  // not from bodies run by a freed worker. It must also come before the join, or the two could
  // wait for each other.
  release.count_down();
  stopping.join();
  EXPECT_EQ(answers, std::vector<platform::ReplyValue>(
                         3, std::unexpected(std::string(commands::kShuttingDown))));
}

TEST_F(WiredDispatch, OpenPathNeedsAnOpenerAndPassesItsFailureOn) {
  // The file has to exist, since a missing one is refused before any opener is asked.
  const fs::path file = scratch.write("out/a.webp", "x");
  opener.fail_with("the file manager did not answer");
  EXPECT_EQ(h.call("open_path", json{{"path", file.string()}}).value,
            fails("the file manager did not answer"));

  // Without an opener the command is still known and answers with an error of its own; the null
  // pointer is not followed.
  h.app.mutable_services().opener = nullptr;
  EXPECT_EQ(h.call("open_path", json{{"path", file.string()}}).value,
            fails("command `open_path` is not available: this process has no opener"));
}

TEST_F(WiredDispatch, ExportLogsAnswersTheArchivePath) {
  // Writing the log also provides the logs folder. Without it the export fails with "log dir does
  // not exist", as in the table of rows above.
  testing::write_bytes(data.data() / "logs" / "panic.log", "a panic\n");
  auto outcome = h.call("export_logs_command");
  ASSERT_TRUE(outcome.value) << outcome.value.error();
  // The answer is a JSON string, so it is parsed to take off the quotation marks before it is used
  // as a path.
  const fs::path archive = json::parse(*outcome.value).get<std::string>();
  EXPECT_EQ(archive.parent_path(), data.data() / "logs");
  EXPECT_THAT(archive.filename().string(), StartsWith("logs_"));
  EXPECT_EQ(archive.extension(), ".zip");
  EXPECT_TRUE(fs::is_regular_file(archive));
}

TEST_F(WiredDispatch, ConvertAllRunsTheQueueWithTheRealVipsAndReportsOnTheShell) {
  (void)state().app_config.with([](auto& s) { s.libvips_cmd_path = testing::kVips.string(); });
  // A real image is needed here, because the format JPG in the next answer is found from the
  // content and the batch decodes the file.
  const fs::path photo = testing::make_photo(scratch.path(), "photo.jpg", 96, 64);
  auto queued_answer =
      h.call("enqueue_files", json{{"files", json::array({{{"id", "row-1"},
                                                           {"name", "photo"},
                                                           {"ext", "JPG"},
                                                           {"preview", photo.string()}}})}});
  ASSERT_EQ(queued_answer.value, platform::ReplyValue(R"([{"id":"row-1","format":"JPG"}])"));

  auto outcome = h.call("convert_all", json{{"baseDirectories", json::array()}});
  EXPECT_EQ(outcome.value, platform::ReplyValue(R"({"succeeded":1,"failed":0})"));
  EXPECT_EQ(outcome.answers, 1);
  // A converted file leaves the queue, and its result lies in the output folder set up by the
  // fixture.
  EXPECT_EQ(queued(), 0u);
  EXPECT_TRUE(fs::is_regular_file(scratch / "out" / "photo.jpg"));

  std::vector<std::string> conversion;
  // Events of other kinds may be emitted as well, so only those of the conversion are collected,
  // in the order they were sent.
  for (const auto& e : h.shell.emitted())
    if (e.event.starts_with("conversion:")) conversion.push_back(e.event);
  EXPECT_THAT(conversion,
              ElementsAre("conversion:start", "conversion:complete", "conversion:stat"));
  // The batch's statistics reach the statistics command.
  auto stats = json::parse(h.call("get_stats").value.value());
  EXPECT_EQ(stats["imageCount"], 1);
}

TEST_F(WiredDispatch, ConvertAllWithoutVipsTouchesNothing) {
  (void)state().app_config.with([](auto& s) { s.libvips_cmd_path.clear(); });
  // An empty setting makes the program look for vips elsewhere, so PATH is pointed at a folder the
  // test never fills. An installed vips can then not be picked up from it.
  env.set("PATH", (scratch / "empty").string());
  const fs::path source = scratch.write("in/a.png", "png bytes");
  ASSERT_TRUE(h.call("enqueue_files", enqueue_args("row-1", source.string())).value);
  EXPECT_EQ(h.call("convert_all", json{{"baseDirectories", json::array()}}).value,
            fails(std::string(commands::kVipsMissingText)));
  // The file stays queued and no event was sent, so the user can start the batch again once vips
  // is there, and the page never shows a conversion that did not begin.
  EXPECT_EQ(queued(), 1u);
  EXPECT_TRUE(h.shell.emitted().empty());
}
}  // namespace
}  // namespace glimmerfold
