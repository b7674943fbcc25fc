#include "platform/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "support/scoped_env.hpp"
#include "support/scratch_dir.hpp"

namespace glimmerfold::platform {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::ScratchDir;

TEST(RunProcess, ReportsExitCodesAndSignals) {
  ScratchDir dir;
  struct Case {
    std::string body;
    std::optional<int> exit_code;
    std::optional<int> signal;
    std::string status_text;
  };
  const Case cases[] = {
      {"exit 0", 0, {}, "exit code: 0"},
      {"exit 1", 1, {}, "exit code: 1"},
      {"exit 3", 3, {}, "exit code: 3"},
      {"exit 255", 255, {}, "exit code: 255"},
      {"kill -9 $$", {}, SIGKILL, "signal: 9 (SIGKILL)"},
      {"kill -TERM $$", {}, SIGTERM, "signal: 15 (SIGTERM)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto r = run_process({.program = dir.script("tool", c.body)});
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(r->exit_code, c.exit_code);
    EXPECT_EQ(r->signal, c.signal);
    EXPECT_FALSE(r->timed_out);
    EXPECT_FALSE(r->cancelled);
    EXPECT_EQ(exit_status_text(*r), c.status_text);
  }
}

TEST(RunProcess, ExitStatusTextWritesCrashCodesInHex) {
  ProcessResult r;
  r.exit_code = static_cast<int>(0xC0000005u);
  EXPECT_EQ(exit_status_text(r), "exit code: 0xc0000005");
  r.exit_code = static_cast<int>(0x80000003u);
  EXPECT_EQ(exit_status_text(r), "exit code: 0x80000003");
}

TEST(RunProcess, PassesEachArgumentAsOneAndCollectsBothStreams) {
  ScratchDir dir;
  auto tool = dir.script("tool", R"(for a in "$@"; do printf '[%s]' "$a"; done; echo oops >&2)");
  auto r = run_process(
      {.program = tool, .args = {"a b", "", "'q'", "\"d\"", "$HOME", "x;y", "*", "\\"}});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->out, R"([a b][]['q']["d"][$HOME][x;y][*][\])");
  EXPECT_EQ(r->err, "oops\n");
  EXPECT_TRUE(r->succeeded());
}

TEST(RunProcess, SetsEnvironmentWorkingFolderAndEmptyInput) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "work");
  // `cat` must see end of input at once: standard input is /dev/null, not the test's own.
  auto tool = dir.script("tool", R"(cat; printf '%s|%s|%s' "$VIPS_CONCURRENCY" "$PWD" "$HOME")");
  auto r = run_process({.program = tool,
                        .env = {{"VIPS_CONCURRENCY", "1"}, {"VIPS_CONCURRENCY", "2"}},
                        .working_dir = dir / "work"});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->out, std::string("2|") + (dir / "work").string() + "|" + std::getenv("HOME"));
}

// Without a working folder of its own the child starts in its private temporary folder, never in
// the program's, so a tool that opens a file by a relative name finds nothing of the program's
// there; a program named relatively is still the one of the program's working folder.
TEST(RunProcess, TheChildWorksInItsPrivateFolder) {
  ScratchDir dir;
  dir.write("config.txt", "the program's folder");
  dir.script("tool", R"(printf '%s|%s|' "$PWD" "$TMPDIR"; cat config.txt)");
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  const auto r = run_process({.program = "tool"});
  fs::current_path(before);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  const auto fields = r->out.substr(0, r->out.rfind('|'));
  const auto tmpdir = fields.substr(fields.find('|') + 1);
  EXPECT_TRUE(fs::path(tmpdir).filename().string().starts_with(kToolTempPrefix)) << r->out;
  EXPECT_EQ(fields, tmpdir + "|" + tmpdir);
  EXPECT_FALSE(r->succeeded());  // no config.txt where it runs
  EXPECT_FALSE(fs::exists(tmpdir));
}

// What a request prepares in the child's private folder is there when the child starts, its
// variables are set, and both go with the folder.
TEST(RunProcess, PrepareFillsThePrivateFolderBeforeTheStart) {
  fs::path seen;
  const auto r = run_process(
      {.program = "/bin/sh",
       .args = {"-c", R"(cat "$PREPARED/note")"},
       .prepare = [&](const fs::path& folder) -> std::vector<std::pair<std::string, std::string>> {
         seen = folder;
         fs::create_directory(folder / "prepared");
         std::ofstream(folder / "prepared/note") << "made before";
         return {{"PREPARED", (folder / "prepared").string()}};
       }});
  ASSERT_TRUE(r && r->succeeded()) << (r ? r->err : r.error().message);
  EXPECT_EQ(r->out, "made before");
  EXPECT_TRUE(seen.filename().string().starts_with(kToolTempPrefix)) << seen;
  EXPECT_FALSE(fs::exists(seen));
}

TEST(RunProcess, StandardInputIsTheNamedRegularFileOnly) {
  ScratchDir dir;
  const auto file = dir.write("input.txt", "the bytes");
  auto tool = dir.script("tool", "cat");
  auto r = run_process({.program = tool, .standard_input = file});
  ASSERT_TRUE(r && r->succeeded());
  EXPECT_EQ(r->out, "the bytes");
  // A folder, a FIFO or a missing file never becomes the input (a FIFO would block the start).
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  for (const auto& path : {dir.path(), dir / "fifo", dir / "missing"}) {
    const auto refused = run_process({.program = tool, .standard_input = path});
    ASSERT_FALSE(refused) << path;
    EXPECT_EQ(refused.error().kind, ProcessError::Kind::failed_to_start) << path;
  }
}

TEST(RunProcess, TheChildGetsNoToolSettingOfTheSession) {
  testing::ScopedEnv env;
  const char* dropped[] = {"GS_OPTIONS",
                           "GS_LIB",
                           "GS_FONTPATH",
                           "GS_DEVICE",
                           "CIDFSUBSTPATH",
                           "VIPS_CONCURRENCY",
                           "VIPS_DISC_THRESHOLD",
                           "VIPSHOME",
                           "IM_CONCURRENCY",
                           "MAGICK_CONFIGURE_PATH",
                           "EXIFTOOL_HOME",
                           "PERL5OPT",
                           "PERL5LIB"};
  for (const char* name : dropped) env.set(name, "-dNOSAFER");
  env.set("GLIMMERFOLD_TEST_KEPT", "kept").set("GS_OPTIONSX", "kept");
  env.set("VIPS_BLOCK_UNTRUSTED", "1");
  const auto r = run_process({.program = "/usr/bin/env", .env = {{"VIPS_CONCURRENCY", "2"}}});
  ASSERT_TRUE(r && r->succeeded());
  std::set<std::string> lines;
  std::istringstream out(r->out);
  for (std::string line; std::getline(out, line);) lines.insert(line);
  for (const char* name : dropped) {
    EXPECT_FALSE(lines.contains(std::string(name) + "=-dNOSAFER")) << name;
  }
  // The program's own setting goes through; other variables stay.
  EXPECT_TRUE(lines.contains("VIPS_CONCURRENCY=2"));
  EXPECT_TRUE(lines.contains("GLIMMERFOLD_TEST_KEPT=kept"));
  EXPECT_TRUE(lines.contains("GS_OPTIONSX=kept"));
  // A user's bar on vips's untrusted loaders holds for the program's vips too.
  EXPECT_TRUE(lines.contains("VIPS_BLOCK_UNTRUSTED=1"));
  EXPECT_TRUE(lines.contains(std::string("PATH=") + std::getenv("PATH")));
}

// The hex mask of one "Sig…:" line of a /proc status text.
std::string status_mask(const std::string& status, const std::string& name) {
  const auto at = status.find(name + ":\t");
  if (at == std::string::npos) return "missing";
  const auto start = at + name.size() + 2;
  return status.substr(start, status.find('\n', start) - start);
}

TEST(RunProcess, TheChildIgnoresAndBlocksNothingWhateverTheParentDoes) {
  // A parent that ignores one signal and blocks another in the starting thread.
  struct sigaction ignore {
  }, before{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGUSR1, &ignore, &before), 0);
  sigset_t term, saved, after;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &term, &saved), 0);

  // cat is the child itself, so its status shows what it was started with.
  auto r = run_process({.program = "/bin/cat", .args = {"/proc/self/status"}});

  ::pthread_sigmask(SIG_SETMASK, nullptr, &after);
  const bool still_blocked = sigismember(&after, SIGTERM) == 1 && sigismember(&after, SIGUSR2) == 0;
  ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  ::sigaction(SIGUSR1, &before, nullptr);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(status_mask(r->out, "SigIgn"), "0000000000000000");
  EXPECT_EQ(status_mask(r->out, "SigBlk"), "0000000000000000");
  // The parent's own mask is as it was.
  EXPECT_TRUE(still_blocked);
}

TEST(RunProcess, TheChildInheritsNoDescriptorOfTheProgramButItsThreeStreams) {
  ScratchDir dir;
  // Descriptors the program left inheritable, as a library's log file or socket would be.
  const auto leaked = dir.write("program.log", "log");
  const int file = ::open(leaked.c_str(), O_RDONLY);
  int pipe_ends[2];
  ASSERT_GE(file, 0);
  ASSERT_EQ(::pipe(pipe_ends), 0);

  // ls is the child itself; the one entry it adds is its own listing of the folder.
  auto r = run_process({.program = "/bin/ls", .args = {"-l", "/proc/self/fd/"}});
  ::close(file);
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  std::vector<std::string> open;
  std::istringstream lines(r->out);
  for (std::string line; std::getline(lines, line);) {
    const auto arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    if (line.substr(arrow + 4).starts_with("/proc/")) continue;
    const auto name_end = arrow;
    const auto name_start = line.rfind(' ', name_end - 1) + 1;
    open.push_back(line.substr(name_start, name_end - name_start));
  }
  EXPECT_EQ(open, (std::vector<std::string>{"0", "1", "2"})) << r->out;
}

TEST(RunProcess, DrainsMoreThanAPipeHoldsOnBothStreams) {
  ScratchDir dir;
  // Standard error fills first: a reader that waited on standard output alone would hang.
  auto tool = dir.script("tool",
                         "head -c 300000 /dev/zero | tr '\\0' e >&2\n"
                         "head -c 200000 /dev/zero | tr '\\0' o\n"
                         "exit 4");
  auto r = run_process({.program = tool});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->out, std::string(200000, 'o'));
  EXPECT_EQ(r->err, std::string(300000, 'e'));
  EXPECT_EQ(r->exit_code, 4);
}

TEST(RunProcess, FailsToStartMissingOrUnusablePrograms) {
  ScratchDir dir;
  auto not_executable = dir.write("plain", "#!/bin/sh\nexit 0\n");
  struct Case {
    std::filesystem::path program;
    int code;
    std::string message;
  };
  const Case cases[] = {
      {dir / "missing", ENOENT, "No such file or directory (os error 2)"},
      {not_executable, EACCES, "Permission denied (os error 13)"},
      {dir.path(), EACCES, "Permission denied (os error 13)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program.string());
    auto r = run_process({.program = c.program});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, ProcessError::Kind::failed_to_start);
    EXPECT_EQ(r.error().code, c.code);
    EXPECT_EQ(r.error().message, c.message);
  }
}

// True once `pid` is gone or a zombie; the kill is delivered asynchronously.
bool ends_soon(pid_t pid) {
  auto until = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < until) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_field, comm, state;
    if (!(stat >> pid_field >> comm >> state) || state == "Z") return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

TEST(RunProcess, TimeLimitKillsTheWholeGroup) {
  ScratchDir dir;
  auto pid_file = dir / "helper.pid";
  // The helper keeps both pipes open; only a group kill ends it.
  auto tool = dir.script("tool", "sleep 60 & echo $! > '" + pid_file.string() + "'\nwait");
  auto started = std::chrono::steady_clock::now();
  auto r = run_process({.program = tool, .time_limit = 1s});
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->timed_out);
  EXPECT_FALSE(r->exit_code.has_value());
  EXPECT_EQ(exit_status_text(*r), "timed out");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  pid_t helper = 0;
  std::ifstream(pid_file) >> helper;
  ASSERT_GT(helper, 0);
  EXPECT_TRUE(ends_soon(helper));
}

TEST(RunProcess, StopRequestKillsARunningChild) {
  ScratchDir dir;
  auto fifo = dir / "ready";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto tool = dir.script("tool", "echo up > '" + fifo.string() + "'\nexec sleep 60");
  std::stop_source stop;
  // Test thread: waits until the child has started, then asks it to stop.
  std::jthread stopper([&] {
    std::string line;
    std::ifstream(fifo) >> line;
    stop.request_stop();
  });
  auto r = run_process({.program = tool, .stop = stop.get_token()});
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->cancelled);
  EXPECT_FALSE(r->timed_out);
  EXPECT_EQ(exit_status_text(*r), "cancelled");
}

TEST(RunProcess, StopRequestedBeforeTheStartStillReapsTheChild) {
  ScratchDir dir;
  std::stop_source stop;
  stop.request_stop();
  auto r = run_process({.program = dir.script("tool", "exec sleep 60"), .stop = stop.get_token()});
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->cancelled);
}

// The program's end: the running child and its group are killed however long they would run,
// the waiting call returns as cancelled, and no later call starts its program. Run in a stand-in
// process, since the end cannot be taken back.
TEST(RunProcess, TheProgramsEndKillsEveryChildAndRefusesLaterStarts) {
  ScratchDir dir;
  const auto fifo = dir / "ready";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto helper_file = dir / "helper.pid";
  const auto started = dir / "started";
  // The helper keeps both pipes open; only a group kill ends it.
  const auto tool = dir.script("tool", "sleep 60 & echo $! > '" + helper_file.string() +
                                           "'\necho up > '" + fifo.string() + "'\nwait");
  const auto later_tool = dir.script("later", "touch '" + started.string() + "'");
  const pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    std::optional<std::expected<ProcessResult, ProcessError>> running;
    std::thread worker([&] { running = run_process({.program = tool}); });
    std::string line;
    std::ifstream(fifo) >> line;
    end_all_processes();
    worker.join();
    int code = 0;
    if (!running || !*running || !(*running)->cancelled) code |= 1;
    const auto later = run_process({.program = later_tool});
    if (!later || !later->cancelled) code |= 2;
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(program, &status, 0), program);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status) & 1, 0) << "the running call did not end as cancelled";
  EXPECT_EQ(WEXITSTATUS(status) & 2, 0) << "a later call was not refused as cancelled";
  EXPECT_FALSE(std::filesystem::exists(started));
  pid_t helper = 0;
  std::ifstream(helper_file) >> helper;
  ASSERT_GT(helper, 0);
  EXPECT_TRUE(ends_soon(helper));
}

// Whatever way the child ends, it had a temporary folder of its own: fresh, empty, closed to
// other users even under a umask that would leave it open (or shut it to its owner), and gone
// with what the child wrote there once the call returns.
TEST(RunProcess, EachChildGetsAPrivateTemporaryFolderThatGoesWithIt) {
  ScratchDir dir;
  const auto tmp = dir / "tmp";
  std::filesystem::create_directory(tmp);
  ::chmod(tmp.c_str(), 01777);
  testing::ScopedEnv env;
  env.set("TMPDIR", tmp.string());
  const auto fifo = dir / "ready";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto report = dir / "report";
  const auto tool = dir.script("tool", R"(ending=$1 report=$2 ready=$3
{ printf '%s\n%s\n%s\n' "$TMPDIR" "$TMP" "$TEMP"; stat -c '%a %u' "$TMPDIR"
  ls -A "$TMPDIR" | wc -l; } > "$report"
echo decoded > "$TMPDIR/vips-1-2.v"
echo up > "$ready"
[ "$ending" = stop ] && exec sleep 60
exit "$ending")");
  struct Case {
    std::string ending;
    bool cancelled;
    std::optional<int> exit_code;
  };
  const Case cases[] = {{"0", false, 0}, {"3", false, 3}, {"stop", true, std::nullopt}};
  std::set<std::string> seen;
  for (const mode_t umask : {mode_t{0}, mode_t{0277}}) {
    const mode_t old_umask = ::umask(umask);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.ending + " under umask " + std::to_string(umask));
      std::stop_source stop;
      // Test thread: waits until the child has written its report, then stops it when asked to.
      std::jthread stopper([&] {
        std::string line;
        std::ifstream(fifo) >> line;
        if (c.cancelled) stop.request_stop();
      });
      const auto r = run_process({.program = tool,
                                  .args = {c.ending, report.string(), fifo.string()},
                                  .stop = stop.get_token()});
      ASSERT_TRUE(r.has_value()) << r.error().message;
      EXPECT_EQ(r->cancelled, c.cancelled);
      EXPECT_EQ(r->exit_code, c.exit_code);
      std::ifstream in(report);
      std::string folder, tmp_var, temp_var, mode_owner, count;
      std::getline(in, folder);
      std::getline(in, tmp_var);
      std::getline(in, temp_var);
      std::getline(in, mode_owner);
      std::getline(in, count);
      EXPECT_TRUE(folder.starts_with((tmp / kToolTempPrefix).string())) << folder;
      EXPECT_EQ(tmp_var, folder);
      EXPECT_EQ(temp_var, folder);
      EXPECT_EQ(mode_owner, "700 " + std::to_string(::geteuid()));
      EXPECT_EQ(count, "0");
      EXPECT_TRUE(seen.insert(folder).second) << "a folder used twice: " << folder;
      EXPECT_TRUE(std::filesystem::is_empty(tmp));
    }
    ::umask(old_umask);
  }
}

TEST(RunProcess, AChildEndsWhenTheProgramDiesHoweverItDies) {
  ScratchDir dir;
  testing::ScopedEnv env;
  env.set("TMPDIR", dir.path().string());  // where the killed program leaves its tool's folder
  const auto pid_file = dir / "pid";
  const auto tool =
      dir.script("tool", "echo $$ > '" + pid_file.string() + ".part'; mv '" + pid_file.string() +
                             ".part' '" + pid_file.string() + "'; exec sleep 60");
  // A stand-in for the program: a process that starts the tool, then is killed outright.
  const pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    (void)run_process({.program = tool});
    ::_exit(0);
  }
  for (int i = 0; i < 500 && !std::filesystem::exists(pid_file); ++i)
    std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(std::filesystem::exists(pid_file));
  pid_t child = 0;
  std::ifstream(pid_file) >> child;
  ASSERT_GT(child, 0);
  ::kill(program, SIGKILL);
  int status = 0;
  ::waitpid(program, &status, 0);
  // Gone, or a zombie waiting for its new parent to collect it.
  const auto alive = [&] {
    std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
    std::string pid, name, state;
    return stat >> pid >> name >> state && state != "Z";
  };
  for (int i = 0; i < 500 && alive(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(alive());
  if (alive()) ::kill(child, SIGKILL);
}

TEST(RunProcess, AppliesTheMemoryCeilingToTheChild) {
  ScratchDir dir;
  const auto tool = dir.script("tool", "ulimit -v");
  auto limited = run_process({.program = tool, .memory_limit = std::uint64_t{3} << 30});
  ASSERT_TRUE(limited && limited->succeeded());
  EXPECT_EQ(limited->out, std::to_string((std::uint64_t{3} << 30) / 1024) + "\n");
  EXPECT_GE(tool_memory_limit(), std::uint64_t{2} << 30);
}

TEST(RunProcess, StartsTheChildAtThePriorityItsRequestOrScopeNames) {
  ScratchDir dir;
  const auto tool = dir.script("tool", "nice");
  errno = 0;
  const int own = ::getpriority(PRIO_PROCESS, 0);
  ASSERT_EQ(errno, 0);
  const int background = std::min(19, own + 10);
  struct Case {
    std::string name;
    std::optional<ToolPriority> scope;
    std::optional<ToolPriority> asked;
    int nice;
    int want;
  };
  const Case cases[] = {
      {"the default: in the background", {}, {}, ProcessRequest{}.nice, background},
      {"none asked: as the program", {}, {}, 0, own},
      {"waited for: as the program", {}, ToolPriority::waited_for, ProcessRequest{}.nice, own},
      {"the thread's scope", ToolPriority::waited_for, {}, ProcessRequest{}.nice, own},
      {"the request over the scope", ToolPriority::waited_for, ToolPriority::background,
       ProcessRequest{}.nice, background},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<ToolPriorityScope> scope;
    if (c.scope) scope.emplace(*c.scope);
    auto r = run_process({.program = tool, .nice = c.nice, .priority = c.asked});
    ASSERT_TRUE(r && r->succeeded()) << (r ? r->err : r.error().message);
    EXPECT_EQ(r->out, std::to_string(c.want) + "\n");
  }
  // The scope ends with its object, and the program's own priority never moves.
  auto r = run_process({.program = tool});
  ASSERT_TRUE(r && r->succeeded());
  EXPECT_EQ(r->out, std::to_string(background) + "\n");
  EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), own);
}

}  // namespace
}  // namespace glimmerfold::platform
