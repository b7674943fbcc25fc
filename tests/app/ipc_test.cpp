#include "app/ipc.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>

#include "app/shell_answers.hpp"
#include "context/permissions.hpp"
#include "infra/config/format_table.hpp"
#include "infra/json/record_value.hpp"
#include "infra/json/value_record_decoder.hpp"
#include "platform/local_files.hpp"
#include "support/headless_app.hpp"
#include "support/recording_opener.hpp"
#include "support/scoped_env.hpp"
#include "support/scratch_dir.hpp"
#include "support/vips_images.hpp"

namespace glimmerfold {
namespace {

namespace fs = std::filesystem;
using testing::RecordingOpener;
using Request = RecordingOpener::Request;

// A home folder with a small file, a sub-folder and a link that leads out of it; beside it a
// folder that stands for the rest of the system. The app's opener records, its restart counts.
class ShellOps : public ::testing::Test {
 protected:
  ShellOps() {
    scratch.write("home/pic.bin", std::string("\x00\x01\xff", 3));
    fs::create_directories(scratch / "home/sub");
    scratch.write("etc/passwd", "root:x:0:0");
    fs::create_directory_symlink(scratch / "etc", scratch / "home/link-out");
    env.set("HOME", (scratch / "home").string());
    app.app.mutable_services().opener = &opener;
    app.app.mutable_services().restart = [this] { ++restarts; };
  }

  // "{home}" in a text stands for the home folder.
  std::string expand(std::string text) const {
    const std::string home = (scratch / "home").string();
    for (auto at = text.find("{home}"); at != std::string::npos; at = text.find("{home}"))
      text.replace(at, 6, home);
    return text;
  }

  // The result's JSON text, or "error: " and the refusal.
  std::string call(const std::string& name, const std::string& args = "{}") {
    auto outcome = app.call(name, nlohmann::json::parse(expand(args)));
    EXPECT_EQ(outcome.answers, 1) << name;
    return outcome.value ? *outcome.value : "error: " + outcome.value.error();
  }

  testing::ScratchDir scratch;
  testing::ScopedEnv env;
  // Before the app, so that they outlive its workers.
  RecordingOpener opener;
  std::atomic<int> restarts{0};
  testing::HeadlessApp app;
};

constexpr std::string_view kMonitor =
    R"({"name":"headless-0","position":{"x":0,"y":0},"size":{"width":1920,"height":1080},)"
    R"("scaleFactor":1.0})";

TEST_F(ShellOps, AnswerEachGrantedOperationOrRefuseItExactly) {
  struct Case {
    std::string name;
    std::string args;
    std::string answer;  // JSON text, or "error: …"; with {home}
  };
  const std::string monitor(kMonitor);
  const Case cases[] = {
      {"plugin:app|version", "{}", R"("2.0.3")"},
      {"plugin:app|name", "{}", R"("Glimmerfold")"},
      // The window's own state, from the calling window or the one named.
      {"plugin:window|title", "{}", R"("Glimmerfold")"},
      {"plugin:window|inner_size", "{}", R"({"width":960,"height":640})"},
      {"plugin:window|outer_position", R"({"label":"main"})", R"({"x":0,"y":0})"},
      {"plugin:window|scale_factor", "{}", "1.0"},
      {"plugin:window|is_decorated", "{}", "false"},
      {"plugin:window|is_resizable", "{}", "true"},
      {"plugin:window|inner_position", "{}", R"({"x":0,"y":0})"},
      {"plugin:window|outer_size", "{}", R"({"width":960,"height":640})"},
      {"plugin:window|theme", "{}", R"("light")"},
      {"plugin:window|is_visible", "{}", "true"},
      {"plugin:window|is_focused", "{}", "false"},
      {"plugin:window|is_minimized", "{}", "false"},
      {"plugin:window|is_fullscreen", "{}", "false"},
      {"plugin:window|is_always_on_top", "{}", "false"},
      {"plugin:window|is_enabled", "{}", "true"},
      {"plugin:window|is_closable", "{}", "true"},
      {"plugin:window|is_minimizable", "{}", "true"},
      {"plugin:window|is_maximizable", "{}", "true"},
      {"plugin:window|is_focused", R"({"label":"nope"})", "error: window not found: nope"},
      {"plugin:window|title", R"({"label":7})", "error: invalid args `label`: expected a string"},
      {"plugin:window|internal_toggle_maximize", "{}", "null"},
      {"plugin:window|is_maximized", "{}", "true"},
      // The display.
      {"plugin:window|get_all_windows", "{}", R"(["main"])"},
      {"plugin:window|primary_monitor", "{}", monitor},
      {"plugin:window|available_monitors", "{}", "[" + monitor + "]"},
      {"plugin:window|current_monitor", "{}", monitor},
      {"plugin:window|monitor_from_point", R"({"x":10.5,"y":1079})", monitor},
      {"plugin:window|monitor_from_point", R"({"x":1920,"y":0})", "null"},
      {"plugin:window|monitor_from_point", R"({"x":"1"})",
       "error: invalid args `x`: expected a number"},
      {"plugin:window|monitor_from_point", R"({"x":0,"y":1e300})",
       "error: invalid args `y`: expected a number"},
      {"plugin:window|cursor_position", "{}", R"({"x":0,"y":0})"},
      {"plugin:window|set_theme", R"({"value":"blue"})",
       R"(error: invalid args `value`: expected "light", "dark" or null)"},
      // The file system, within the home folder on canonical paths.
      {"plugin:fs|read_file", R"({"path":"{home}/pic.bin"})", "[0,1,255]"},
      {"plugin:fs|read_file", R"({"path":"{home}/sub/../pic.bin"})", "[0,1,255]"},
      {"plugin:fs|read_file", R"({"path":"{home}/../etc/passwd"})",
       "error: forbidden path: {home}/../etc/passwd"},
      {"plugin:fs|read_file", R"({"path":"{home}/link-out/passwd"})",
       "error: forbidden path: {home}/link-out/passwd"},
      {"plugin:fs|read_file", R"({"path":"pic.bin"})", "error: forbidden path: pic.bin"},
      {"plugin:fs|read_file", R"({"path":"{home}/sub"})",
       "error: failed to read file {home}/sub: Is a directory (os error 21)"},
      {"plugin:fs|read_file", R"({"path":"{home}/gone.png"})",
       "error: failed to read file {home}/gone.png: No such file or directory (os error 2)"},
      {"plugin:fs|write_file", R"({"path":"{home}/pic.bin"})",
       "error: Command plugin:fs|write_file not allowed by ACL"},
      // The opener.
      {"plugin:opener|open_url", R"({"url":"https://example.com/"})", "null"},
      {"plugin:opener|open_url", R"({"url":"file:///etc/passwd"})",
       "error: Not allowed to open url file:///etc/passwd"},
      {"plugin:opener|open_path", R"({"path":"{home}/sub/."})", "null"},
      // A folder opens wherever it lies (a watch folder on another disk); a file only at home.
      {"plugin:opener|open_path", R"({"path":"{home}/link-out"})", "null"},
      {"plugin:opener|open_path", R"({"path":"{home}/link-out/passwd"})",
       "error: forbidden path: {home}/link-out/passwd"},
      {"plugin:opener|reveal_item_in_dir", R"({"paths":["{home}/pic.bin"]})", "null"},
      {"plugin:opener|reveal_item_in_dir", R"({"paths":[]})",
       "error: invalid args `paths`: expected a list of absolute paths"},
      {"plugin:opener|reveal_item_in_dir", R"({"paths":["pic.bin"]})",
       "error: invalid args `paths`: expected a list of absolute paths"},
      {"plugin:process|restart", "{}", "null"},
      // A name with a NUL or another control character is refused under its whole name: the
      // page's error text ends at a NUL, which would leave the name of a granted command.
      {std::string("get_os\0x", 8), "{}", "error: Command get_os\\u0000x not found"},
      {std::string("plugin:fs|read_file\0", 20), R"({"path":"{home}/pic.bin"})",
       "error: Command plugin:fs|read_file\\u0000 not allowed by ACL"},
      {"get_os\n\x7f\\", "{}", "error: Command get_os\\u000a\\u007f\\\\ not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.name) + " " + c.args);
    EXPECT_EQ(call(c.name, c.args), expand(c.answer));
  }
  // open_path gets the checked canonical path; reveal the paths as given.
  EXPECT_EQ(opener.requests(),
            (std::vector<Request>{{"open_url", {"https://example.com/"}},
                                  {"open_path", {fs::canonical(scratch / "home/sub").string()}},
                                  {"open_path", {fs::canonical(scratch / "etc").string()}},
                                  {"reveal", {expand("{home}/pic.bin")}}}));
  EXPECT_EQ(restarts.load(), 1);
}

// The arguments of a row with values the headless app takes, the window named `label`.
template <class Args>
Args sample_args(const std::string& home, std::string_view label) {
  using namespace shell_ops;
  if constexpr (std::is_same_v<Args, WindowArgs>)
    return {.label = std::string(label)};
  else if constexpr (std::is_same_v<Args, ThemeArgs>)
    return {.label = std::string(label), .value = "dark"};
  else if constexpr (std::is_same_v<Args, EventArgs>)
    return {.event = "notify"};
  else if constexpr (std::is_same_v<Args, UnlistenArgs>)
    return {.event = "notify", .event_id = 1};
  else if constexpr (std::is_same_v<Args, UrlArgs>)
    return {.url = "https://example.com/"};
  else if constexpr (std::is_same_v<Args, PathArgs>)
    return {.path = home + "/pic.bin"};
  else if constexpr (std::is_same_v<Args, PathsArgs>)
    return {.paths = {home + "/pic.bin"}};
  else
    return Args{};
}

// Each operation's row says what the call takes and answers: its arguments' record, written as
// the interface sends it, is taken (a window operation's "label" names the window: an unknown
// one is refused), and the answer, read as the row's answer type and written again, is the
// answer itself, key for key. Operations of a service the headless app lacks, and the window's
// closing, are left out.
TEST_F(ShellOps, EachRowIsWhatItsOperationTakesAndAnswers) {
  using context::ShellOp;
  const std::set<ShellOp> left_out = {
      ShellOp::analytics_track_event, ShellOp::analytics_submit_feedback,
      ShellOp::updater_check,         ShellOp::updater_download_and_install,
      ShellOp::window_close,          ShellOp::process_restart};
  const auto name_of = [](ShellOp op) {
    for (const auto& grant : context::kShellGrants)
      if (grant.op == op) return fmt::format("plugin:{}|{}", grant.name, grant.commands);
    return std::string();
  };
  const std::string home = (scratch / "home").string();
  int checked = 0;
  std::apply(
      [&](auto... rows) {
        const auto check = [&](auto row) {
          using Row = decltype(row);
          using Args = typename Row::ArgsType;
          using Answer = typename Row::AnswerType;
          if constexpr (!std::is_same_v<Args, shell_ops::Opaque> &&
                        !std::is_same_v<Answer, shell_ops::Opaque>) {
            if (left_out.contains(Row::op)) return;
            const std::string name = name_of(Row::op);
            const auto sent = infra::json::to_json_value(sample_args<Args>(home, "main")).dump();
            const std::string answer = call(name, sent);
            SCOPED_TRACE(name + " " + sent + " answered " + answer);
            ASSERT_FALSE(answer.starts_with("error: "));
            const auto value = nlohmann::json::parse(answer);
            if constexpr (std::is_same_v<Answer, platform::Nothing>) {
              EXPECT_TRUE(value.is_null());
            } else {
              auto read = infra::json::decode_value<Answer>(value);
              ASSERT_TRUE(read.has_value());
              EXPECT_EQ(infra::json::to_json_value(*read).dump(),
                        nlohmann::ordered_json::parse(answer).dump());
            }
            if constexpr (std::is_same_v<Args, shell_ops::WindowArgs> ||
                          std::is_same_v<Args, shell_ops::ThemeArgs>) {
              const auto elsewhere =
                  infra::json::to_json_value(sample_args<Args>(home, "nope")).dump();
              EXPECT_EQ(call(name, elsewhere), "error: window not found: nope");
            }
            ++checked;
          }
        };
        (check(rows), ...);
      },
      shell_ops::Rows{});
  EXPECT_EQ(checked + static_cast<int>(left_out.size()),
            static_cast<int>(std::tuple_size_v<shell_ops::Rows>));
}

// The path of the page's asset address for a local file: the whole path percent-encoded.
std::string asset_address_path(std::string_view path) {
  std::string out = "/";
  for (const unsigned char c : path)
    out += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : fmt::format("%{:02X}", c);
  return out;
}

// The compare view's two ways in (read_file and the asset scheme, as the shell serves it to the
// main window's page) reach a photo outside the home folder once its row is queued, and until
// the row is removed; a text file queued under a picture's name, or a picture's name that links
// to one, stays refused, as does every file beside them.
TEST_F(ShellOps, AQueuedPhotoOutsideTheHomeFolderIsReadUntilItsRowIsRemovedAndNothingElseIs) {
  env.set("TMPDIR", (scratch / "tmp").string());  // where the queue keeps its copies
  app.register_state();
  fs::create_directories(scratch / "disk");
  const auto photo = testing::make_photo(scratch / "disk", "photo.png", 16, 12).string();
  const auto other = testing::make_photo(scratch / "disk", "other.png", 16, 12).string();
  const std::string passwd = "/etc/passwd";
  const auto holiday = scratch / "disk/holiday.jpg";
  fs::create_symlink(passwd, holiday);
  const auto read = [&](const std::string& path) {
    const auto answer = call("plugin:fs|read_file", nlohmann::json{{"path", path}}.dump());
    return answer.starts_with("error: ") ? answer : "read";
  };
  const auto served = [&](const std::string& path) {
    auto asset = platform::open_local_asset({"main", "glimmerfold://localhost/index.html"},
                                            asset_address_path(path), platform::home_folder(),
                                            context::shell_asset_scope,
                                            infra::config::content_type_of_extension);
    return asset ? 200 : asset.error().status;
  };
  const auto enqueue = [&](const std::string& id, const std::string& path, const char* ext) {
    const nlohmann::json file = {{"id", id}, {"name", "photo"}, {"ext", ext}, {"preview", path}};
    const auto answer = call("enqueue_files", nlohmann::json{{"files", {file}}}.dump());
    EXPECT_FALSE(nlohmann::json::parse(answer)[0].contains("error")) << path << ": " << answer;
  };
  EXPECT_EQ(read(photo), "error: forbidden path: " + photo);
  EXPECT_EQ(served(photo), 403);
  enqueue("row-photo", photo, "png");
  enqueue("row-passwd", passwd, "jpg");
  enqueue("row-holiday", holiday.string(), "jpg");
  EXPECT_EQ(read(photo), "read");
  EXPECT_EQ(served(photo), 200);
  for (const std::string& path : {passwd, holiday.string(), other}) {
    EXPECT_EQ(read(path), "error: forbidden path: " + path);
    EXPECT_EQ(served(path), 403) << path;
  }
  EXPECT_EQ(call("remove_file", R"({"id":"row-photo"})"), "null");
  EXPECT_EQ(read(photo), "error: forbidden path: " + photo);
  EXPECT_EQ(served(photo), 403);
}

TEST_F(ShellOps, TheThemeIsTheWindowsChoiceElseTheSystems) {
  app.shell.set_system_theme(platform::Theme::dark);
  EXPECT_EQ(call("plugin:window|theme"), R"("dark")");
  EXPECT_EQ(call("plugin:window|set_theme", R"({"label":"main","value":"light"})"), "null");
  EXPECT_EQ(call("plugin:window|theme"), R"("light")");
  EXPECT_EQ(call("plugin:window|set_theme", R"({"value":null})"), "null");
  EXPECT_EQ(call("plugin:window|theme"), R"("dark")");
}

TEST_F(ShellOps, TheCurrentMonitorHoldsTheWindowsCentre) {
  app.shell.set_monitors(
      {{"left", {0, 0}, {1000, 800}, 1.0, true}, {"right", {1000, 0}, {2000, 1600}, 2.0, false}});
  app.shell.move_window("main", {900, 100});  // 960 wide: its centre lies on the right
  EXPECT_EQ(nlohmann::json::parse(call("plugin:window|current_monitor"))["name"], "right");
  app.shell.move_window("main", {-5000, 0});  // on no monitor: the primary one
  EXPECT_EQ(nlohmann::json::parse(call("plugin:window|current_monitor"))["name"], "left");
}

TEST_F(ShellOps, MissingServicesAndTheirFailuresAreTheCallsFailures) {
  opener.fail_with("no handler for https");
  EXPECT_EQ(call("plugin:opener|open_url", R"({"url":"https://example.com/"})"),
            "error: no handler for https");
  app.app.mutable_services().opener = nullptr;
  app.app.mutable_services().restart = nullptr;
  EXPECT_EQ(call("plugin:opener|reveal_item_in_dir", R"({"paths":["{home}/pic.bin"]})"),
            "error: command `plugin:opener|reveal_item_in_dir` is not available: this process "
            "lacks the opener");
  EXPECT_EQ(call("plugin:process|restart"),
            "error: command `plugin:process|restart` is not available: this process lacks a "
            "restart service");
  EXPECT_EQ(restarts.load(), 0);
}

}  // namespace
}  // namespace glimmerfold
