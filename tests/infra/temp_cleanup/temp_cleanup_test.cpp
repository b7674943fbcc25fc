/*
 * Runs the clean-up of leftover temporary files and folders against real files in scratch folders,
 * then compares what is left on disk and what was logged. The tests of remove_stale_temp_files
 * pass in a fixed present, while those of entry points that take no time age their files against
 * the system clock. Where the swept place follows from the environment, TMPDIR is first pointed
 * into the scratch folder. Runs that end without tidying up are made with fork and SIGKILL, and
 * the child is reaped before the sweep that depends on its end.
 */
#include "infra/temp_cleanup/temp_cleanup.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <fstream>
#include <latch>
#include <set>

#include "infra/processor/naming.hpp"
#include "infra/processor/queue.hpp"
#include "infra/temp_cleanup/own_files.hpp"
#include "infra/work/backup_copies.hpp"
#include "infra/work/temp_dir.hpp"
#include "platform/process.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_env.hpp"
#include "support/scratch_dir.hpp"

namespace glimmerfold::infra::temp_cleanup {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using glimmerfold::testing::LogCapture;
using glimmerfold::testing::ScratchDir;
using spdlog::level::debug;
using spdlog::level::info;
using spdlog::level::warn;

constexpr std::string_view kTarget = "glimmerfold_lib::infra::temp_cleanup";
constexpr std::array<std::string_view, 3> kPrefixes = {"screenshot_", "export_", "glimmerfold."};

// Sets the modification time of `path` itself (a link is not followed).
void set_mtime(const fs::path& path, std::chrono::system_clock::time_point when) {
  // Splits the time into whole seconds and the nanoseconds left over, as utimensat wants them. For
  // kNow - (86400s + 1ns) that gives 1'799'913'599 seconds and 999'999'999 nanoseconds; dropping
  // the fraction would blur the limit that the just-past case tests.
  const auto since = when.time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
  const timespec times[2] = {
      {secs.count(), 0},
      {secs.count(),
       static_cast<long>(
           std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs).count())}};
  // Without AT_SYMLINK_NOFOLLOW the age meant for a link would land on its target. A failed ASSERT
  // returns from this helper only, so the calling test is marked failed but goes on.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A fixed present makes the ages exact to the nanosecond, which the cases at the limit need; with
// the real clock, time would pass between setting an age and sweeping.
const auto kNow = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));

TEST(RemoveStaleTempFiles, RemovesOnlyOldRegularFilesWithAPrefix) {
  enum Kind { file, folder, link };
  struct Case {
    std::string name;
    Kind kind;
    std::chrono::system_clock::duration age;
    bool removed;
  };
  // The limit is strict: an age of exactly 86400 s, or 24 hours, is kept and one nanosecond more
  // is removed. The rows aged 48h that stay are spared for something other than age: letter case,
  // prefix, type or encoding.
  const Case cases[] = {
      {"glimmerfold.25h", file, 25h, true},
      {"glimmerfold.23h", file, 23h, false},
      {"glimmerfold.exact", file, 86400s, false},
      {"glimmerfold.just-past", file, 86400s + 1ns, true},
      {"screenshot_a.png", file, 48h, true},
      {"export_b.zip", file, 48h, true},
      {"Screenshot_a.png", file, 48h, false},  // case counts
      {"other.tmp", file, 48h, false},
      {"export_folder", folder, 48h, false},       // folders are never swept
      {"glimmerfold.\xff\xfe", file, 48h, false},  // not UTF-8
      {"glimmerfold.link", link, 48h, false},
  };
  ScratchDir scratch;
  const fs::path swept = scratch / "swept";
  fs::create_directories(swept);
  // The link's target is old and carries a swept prefix, so neither its name nor its age would
  // spare it if the sweep resolved links.
  const fs::path outside = scratch.write("outside/glimmerfold.target", "keep");
  set_mtime(outside, kNow - 48h);
  for (const auto& c : cases) {
    const fs::path path = swept / c.name;
    if (c.kind == file) scratch.write("swept/" + c.name, "x");
    if (c.kind == folder) fs::create_directory(path);
    if (c.kind == link) fs::create_symlink(outside, path);
    set_mtime(path, kNow - c.age);
  }

  LogCapture logs;
  remove_stale_temp_files(swept, kPrefixes, kNow);

  std::vector<std::string> removed_lines;
  for (const auto& c : cases) {
    EXPECT_EQ(!fs::exists(fs::symlink_status(swept / c.name)), c.removed) << c.name;
    if (c.removed)
      removed_lines.push_back("[TempCleanup] Removed stale file: \"" + (swept / c.name).string() +
                              "\"");
  }
  EXPECT_TRUE(fs::exists(outside));
  auto debug_lines = logs.messages(kTarget, debug);
  std::sort(debug_lines.begin(), debug_lines.end());
  std::sort(removed_lines.begin(), removed_lines.end());
  EXPECT_EQ(debug_lines, removed_lines);
  // Four rows are marked removed: the 25h and just-past files, the screenshot and the export.
  EXPECT_EQ(logs.messages(kTarget, info),
            std::vector<std::string>{"[TempCleanup] Removed 4 stale file(s) from \"" +
                                     swept.string() + "\""});
}

TEST(RemoveStaleTempFiles, QuietWhenNothingIsRemovedOrTheFolderIsMissing) {
  ScratchDir scratch;
  set_mtime(scratch.write("glimmerfold.fresh", "x"), kNow - 1h);
  LogCapture logs;
  remove_stale_temp_files(scratch.path(), kPrefixes, kNow);
  remove_stale_temp_files(scratch / "missing", kPrefixes, kNow);
  EXPECT_TRUE(fs::exists(scratch / "glimmerfold.fresh"));
  EXPECT_TRUE(logs.lines().empty());
}

TEST(RemoveStaleTempFiles, NeverSweepsThroughALinkedFolder) {
  ScratchDir scratch;
  const fs::path victim = scratch.write("victim/glimmerfold.precious", "x");
  set_mtime(victim, kNow - 48h);
  fs::create_directory_symlink(scratch / "victim", scratch / "swept");
  LogCapture logs;
  remove_stale_temp_files(scratch / "swept", kPrefixes, kNow);
  EXPECT_TRUE(fs::exists(victim));
  EXPECT_EQ(logs.messages(kTarget, warn).size(), 1u);
}

TEST(RemoveStaleTempFiles, LeavesWhatAnotherUserPlanted) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  constexpr uid_t kNobody = 65534;
  ScratchDir scratch;
  // Two separate guards are tested: a foreign file in a folder of one's own, and one's own file in
  // a foreign folder.
  const fs::path planted = scratch.write("mine/glimmerfold.planted", "x");
  const fs::path foreign_folder = scratch.write("theirs/glimmerfold.old", "x");
  set_mtime(planted, kNow - 48h);
  set_mtime(foreign_folder, kNow - 48h);
  ASSERT_EQ(::chown(planted.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chown((scratch / "theirs").c_str(), kNobody, kNobody), 0);
  remove_stale_temp_files(scratch / "mine", kPrefixes, kNow);
  remove_stale_temp_files(scratch / "theirs", kPrefixes, kNow);
  EXPECT_TRUE(fs::exists(planted));
  EXPECT_TRUE(fs::exists(foreign_folder));
}

TEST(CleanAppTempDir, SweepsTheWorkFolderOfThePipeline) {
  ScratchDir scratch;
  glimmerfold::testing::ScopedEnv env;
  env.set("TMPDIR", scratch.path().string());
  const auto old = std::chrono::system_clock::now() - 48h;
  const fs::path work = work::app_temp_dir();
  fs::create_directories(work);
  for (const auto* name : {"glimmerfold.a", "screenshot_b", "export_c", "listthumb_d"})
    set_mtime(scratch.write(work.filename().string() + "/" + name, "x"), old);
  clean_app_temp_dir();
  // Only listthumb_d is left: this sweep does not take its prefix, though clean_data_tmp_dir does.
  EXPECT_EQ(std::distance(fs::directory_iterator(work), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::exists(work / "listthumb_d"));
}

// The copies a killed run took at enqueue go at the next start; a running one's stay.
TEST(CleanAppTempDir, RemovesTheBackupCopiesOfAKilledRunAtOnce) {
  ScratchDir scratch;
  glimmerfold::testing::ScopedEnv env;
  env.set("TMPDIR", scratch.path().string());
  const fs::path source = scratch.write("photo.jpg", std::string(4096, 'p'));
  const auto enqueue = [&](const std::string& id) {
    return processor::prepare_queue_item(
        {.id = id, .name = "photo", .ext = "jpg", .preview = source.string()});
  };
  // The pipe tells the parent when the child's copies exist. Killing the child earlier would leave
  // a number of copies that varies from run to run.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The killed run: three files queued, then it waits for its end.
    ::close(ready[0]);
    // A failure leaves through _exit, so the child runs neither the rest of the test nor the
    // destructors of objects it shares by name with the parent, such as the scratch folder.
    for (int i = 0; i < 3; ++i)
      if (!enqueue("c" + std::to_string(i))) ::_exit(1);
    (void)!::write(ready[1], "q", 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  // The parent has closed its own write end first: if the child exits early, read then returns 0
  // at end of file and the assertion fails, where an open write end would block it for good.
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  // kill only sends the signal; waitpid returns once the child has ended, so the sweep cannot meet
  // it still alive.
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);

  const auto mine = enqueue("mine");  // this run's copy, of a job that is still to run
  ASSERT_TRUE(mine) << mine.error();
  const fs::path work = work::app_temp_dir();
  const auto copies = [&] {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(work))
      if (!e.path().filename().string().starts_with(work::kRunJournalPrefix))
        names.insert(e.path().filename().string());
    return names;
  };
  ASSERT_EQ(copies().size(), 4u);
  LogCapture logs;
  clean_app_temp_dir();  // what the next start runs
  // All four copies are only moments old, so the sweep has to tell them apart by whether their run
  // has ended and not by age.
  EXPECT_EQ(copies(), std::set<std::string>{mine->backup_path.filename().string()});
  EXPECT_TRUE(logs.contains(
      kTarget, info,
      "[TempCleanup] Removed 3 backup copies left by an ended run from " + quoted_path(work)));
  // Once the job is done the folder holds nothing of this run either.
  processor::remove_temp_file(*mine);
  // This looks at the whole folder and not at copies(), so the run journals must be gone too.
  EXPECT_TRUE(fs::is_empty(work));
}

// The folders child tools were given by an ended program go, whatever their age; one that a
// running program holds, another user's, a link to a folder and other names stay.
TEST(RemoveEndedToolFolders, TakesOnlyThisUsersFoldersThatNoProgramHolds) {
  ScratchDir scratch;
  const auto tmp = scratch / "tmp";
  scratch.write("tmp/glimmerfold-tool-left/vips-0-1.v", "decoded");
  scratch.write("tmp/glimmerfold-tool-left/sub/x", "x");
  scratch.write("tmp/glimmerfold-tool-held/vips-0-2.v", "decoded");
  scratch.write("tmp/glimmerfold-other/x", "x");
  scratch.write("tmp/glimmerfold-tool-file", "x");
  scratch.write("target/x", "x");
  fs::create_directory_symlink(scratch / "target", tmp / "glimmerfold-tool-link");
  const bool can_give = ::geteuid() == 0;  // only root can give a folder to another user
  if (can_give) {
    scratch.write("tmp/glimmerfold-tool-theirs/x", "x");
    ASSERT_EQ(::chown((tmp / "glimmerfold-tool-theirs").c_str(), 65534, 65534), 0);
  }
  // A flock lock belongs to the open file description, so it also stands against another open of
  // the folder within this same process, and no second program is needed. The descriptor stays
  // open until the sweep is over, because closing it gives up the lock.
  const int held = ::open((tmp / "glimmerfold-tool-held").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);  // as a running program holds its tool's folder
  LogCapture logs;
  remove_ended_tool_folders(tmp);
  ::close(held);
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(tmp)) left.insert(e.path().filename());
  std::set<std::string> expected = {"glimmerfold-tool-held", "glimmerfold-other",
                                    "glimmerfold-tool-file", "glimmerfold-tool-link"};
  if (can_give) expected.insert("glimmerfold-tool-theirs");
  EXPECT_EQ(left, expected);
  EXPECT_TRUE(fs::exists(tmp / "glimmerfold-tool-held/vips-0-2.v"));
  EXPECT_TRUE(fs::exists(scratch / "target/x"));
  EXPECT_TRUE(logs.contains(
      kTarget, info,
      "[TempCleanup] Removed 1 temporary folder(s) of ended tools from " + quoted_path(tmp)));
}

// A program (a copy of this process) whose tool runs until the program is killed, and the
// tool's temporary folder. `in_run_folder`: as the program sets its children's folders.
struct ProgramWithTool {
  // Stays at -1 when the FIFO or the fork failed. Callers rule that out with ASSERT_GT before they
  // use it, because kill(-1, ...) would signal every process the user may signal.
  pid_t pid = -1;
  std::string folder;  // empty when the tool never ran
};

ProgramWithTool start_program_with_tool(const ScratchDir& scratch, bool in_run_folder) {
  const auto ready = scratch / "ready";
  // Opening a FIFO to read blocks until something opens it to write, so the parent learns that the
  // tool runs without polling.
  if (::mkfifo(ready.c_str(), 0600) != 0) return {};
  // The tool reports its TMPDIR and then sleeps. exec replaces the shell, so one process is left,
  // and the 60 seconds bound how long it can outlive the test.
  const auto tool = scratch.script("tool", "echo \"$TMPDIR\" > \"$1\"\nexec sleep 60");
  ProgramWithTool program{.pid = ::fork(), .folder = {}};
  if (program.pid < 0) return {};
  if (program.pid == 0) {
    if (in_run_folder) platform::set_run_folder(work::ensure_app_temp_dir);
    (void)platform::run_process({.program = tool, .args = {ready.string()}});
    std::ofstream(ready).flush();  // a tool that never ran: the test fails rather than waits
    ::_exit(0);
  }
  std::ifstream(ready) >> program.folder;  // the tool runs
  return program;
}

// A program killed while its tool runs leaves the tool's folder; the next sweep takes it, and
// leaves it while the program lives.
TEST(RemoveEndedToolFolders, TakesTheFolderOfAKilledProgram) {
  ScratchDir scratch;
  const auto tmp = scratch / "tmp";
  fs::create_directory(tmp);
  glimmerfold::testing::ScopedEnv env;
  env.set("TMPDIR", tmp.string());
  const auto [program, folder] = start_program_with_tool(scratch, false);
  ASSERT_GT(program, 0);
  ASSERT_TRUE(fs::is_directory(folder)) << folder;
  remove_ended_tool_folders(tmp);
  EXPECT_TRUE(fs::is_directory(folder));
  ASSERT_EQ(::kill(program, SIGKILL), 0);
  ASSERT_EQ(::waitpid(program, nullptr, 0), program);
  // The folder outlives its program, so its removal below is the work of the sweep.
  ASSERT_TRUE(fs::is_directory(folder));
  remove_ended_tool_folders(tmp);
  EXPECT_FALSE(fs::exists(folder));
}

// The program makes its tools' folders in its run folder: the start-up sweep looks there, and
// still in the system temporary folder, where earlier versions made them.
TEST(RemoveEndedToolFolders, TheStartUpSweepLooksInTheRunFolder) {
  ScratchDir scratch;
  const auto tmp = scratch / "tmp";
  fs::create_directory(tmp);
  glimmerfold::testing::ScopedEnv env;
  env.set("TMPDIR", tmp.string()).set("XDG_RUNTIME_DIR", std::nullopt);
  scratch.write("tmp/glimmerfold-tool-earlier/x", "decoded");
  const auto [program, folder] = start_program_with_tool(scratch, true);
  ASSERT_GT(program, 0);
  EXPECT_EQ(fs::path(folder).parent_path(), work::app_temp_dir());
  ASSERT_TRUE(fs::is_directory(folder)) << folder;
  // One call without a folder covers both places: it spares the running program's folder in the
  // run folder and takes the leftover that lies directly in TMPDIR.
  remove_ended_tool_folders();
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_FALSE(fs::exists(tmp / "glimmerfold-tool-earlier"));
  ASSERT_EQ(::kill(program, SIGKILL), 0);
  ASSERT_EQ(::waitpid(program, nullptr, 0), program);
  ASSERT_TRUE(fs::is_directory(folder));
  remove_ended_tool_folders();
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::is_empty(work::app_temp_dir()));
}

TEST(CleanDataTmpDir, SweepsExportsAndListThumbnailsOnly) {
  ScratchDir scratch;
  const auto old = std::chrono::system_clock::now() - 48h;
  for (const auto* name : {"export_a", "listthumb_b.png", "glimmerfold.c"})
    set_mtime(scratch.write(std::string("tmp/") + name, "x"), old);
  // Without a data folder nothing is swept, so the old export is still there for the next call to
  // remove.
  clean_data_tmp_dir(std::nullopt);
  EXPECT_TRUE(fs::exists(scratch / "tmp/export_a"));
  clean_data_tmp_dir(scratch.path());
  EXPECT_FALSE(fs::exists(scratch / "tmp/export_a"));
  EXPECT_FALSE(fs::exists(scratch / "tmp/listthumb_b.png"));
  // All three files have the same age, so only the name decides; this prefix is swept in the work
  // folder but not here.
  EXPECT_TRUE(fs::exists(scratch / "tmp/glimmerfold.c"));
}

TEST(TempCleanupThread, SweepsEveryIntervalAndStopJoins) {
  ScratchDir scratch;
  const auto old = std::chrono::system_clock::now() - 48h;
  set_mtime(scratch.write("tmp/export_old", "x"), old);
  // The folder is asked for once per sweep, so the second request shows that the first sweep has
  // finished. The latch and the counter are declared before the thread because its callback holds
  // references to them.
  std::latch two_sweeps(2);
  std::atomic<int> asked{0};
  LogCapture logs;
  // Runs on the sweep thread, once per sweep.
  TempCleanupThread thread(
      [&]() -> std::optional<fs::path> {
        // fetch_add returns the count before the call, so only the first two calls reach the
        // latch. Counting it down below zero is undefined behaviour, and at 1 ms a third sweep may
        // well come before stop().
        if (asked.fetch_add(1) < 2) two_sweeps.count_down();
        return scratch.path();
      },
      1ms);
  two_sweeps.wait();
  thread.stop();
  const int after_stop = asked.load();
  EXPECT_FALSE(fs::exists(scratch / "tmp/export_old"));
  EXPECT_EQ(asked.load(), after_stop);
  EXPECT_TRUE(logs.contains(kTarget, info,
                            "[TempCleanup] Periodic cleanup thread started (interval: 24h)"));
}

TEST(TempCleanupThread, StopEndsTheWaitAtOnce) {
  auto thread = spawn_temp_cleanup_thread([] { return std::optional<fs::path>(); });
  ASSERT_TRUE(thread.has_value());
  (*thread)->stop();  // would hang for 24 hours if the wait were not woken
}

TEST(RemoveReplaceLeftovers, RemovesInterruptedSavesAtOnceAndNothingElse) {
  ScratchDir dir;
  // Of these names, only those with both a leading dot and ".tmp-" go: .settings.json lacks the
  // second and notes.tmp-1 the first. The files are brand new, so age can play no part.
  for (const char* name : {".settings.json.tmp-a1B2c3", ".stats.json.tmp-x", "settings.json",
                           ".settings.json", "notes.tmp-1"})
    dir.write(name, "x");
  remove_replace_leftovers(dir.path());
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path())) left.insert(e.path().filename());
  EXPECT_EQ(left, (std::set<std::string>{"settings.json", ".settings.json", "notes.tmp-1"}));
  remove_replace_leftovers(std::nullopt);  // no data folder: nothing to do
}

}  // namespace
}  // namespace glimmerfold::infra::temp_cleanup
