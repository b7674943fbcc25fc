// Where the real vips keeps a picture it must read out of order: the decoded pixels go to a
// temporary file, which lies in the run's private folder, closed to other users, and goes with it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "infra/temp_cleanup/temp_cleanup.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "support/scoped_env.hpp"
#include "support/scratch_dir.hpp"
#include "support/second_user.hpp"
#include "support/vips_images.hpp"

namespace glimmerfold::infra::vips {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using glimmerfold::testing::kVips;
using glimmerfold::testing::ScratchDir;

// A file a process holds: where another process would read it (/proc/<pid>/fd/<n>) and what it
// is (its path, with " (deleted)" once removed).
struct HeldFile {
  fs::path handle;
  std::string target;
};

std::vector<HeldFile> held_files(pid_t pid) {
  std::vector<HeldFile> out;
  std::error_code ec;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code unreadable;
    auto target = fs::read_symlink(it->path(), unreadable);
    if (!unreadable) out.push_back({it->path(), target.string()});
  }
  return out;
}

// The children of this process that run `comm`.
std::vector<pid_t> children_running(std::string_view comm) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename();
    if (name.empty() || !std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    // A process may end between the listing and the read: its file then reads as nothing.
    const std::string stat = platform::read_file(it->path() / "stat").value_or("");
    // "pid (comm) state ppid …"; the name may hold spaces and parentheses.
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    if (stat.substr(open + 1, close - open - 1) == comm && rest >> state >> parent &&
        parent == ::getpid())
      out.push_back(std::stoi(stat.substr(0, open)));
  }
  return out;
}

// A large picture turned by the real vips, which decodes it into a temporary file first. Its
// output is a pipe that nobody reads until drain(), so vips holds the decoded picture for as long
// as the test looks.
class TurningALargePicture : public ::testing::Test {
 protected:
  TurningALargePicture() {
    fs::create_directory(tmp_);
    ::chmod(tmp_.c_str(), 01777);  // open to all as the system's is: only the run's folder guards
    ::chmod(dir_.path().c_str(), 0755);
    env_.set("TMPDIR", tmp_.string());
    picture_ = testing::make_photo(dir_.path(), "portrait.png", 1200, 1600);
  }
  ~TurningALargePicture() override {
    stop_.request_stop();
    if (run_.joinable()) run_.join();
    if (reader_ >= 0) ::close(reader_);
  }

  // Starts vips and waits until it holds the decoded picture; gives the file it holds.
  std::optional<HeldFile> start() {
    const auto turned = dir_ / "turned.png";
    if (::mkfifo(turned.c_str(), 0600) != 0) return std::nullopt;
    reader_ = ::open(turned.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Test thread: runs vips to its end.
    ended_ = false;
    run_ = std::jthread([this, turned] {
      result_ = platform::run_process(
          {.program = kVips,
           .args = {"rot", picture_.string(), turned.string(), "d90", "--vips-disc-threshold=1k"},
           .stop = stop_.get_token()});
      ended_ = true;
    });
    // Waits until vips holds its decoded picture, which it keeps until its output is read; the
    // bound only ends a test that would otherwise hang.
    const auto give_up = std::chrono::steady_clock::now() + 120s;
    while (!ended_ && std::chrono::steady_clock::now() < give_up) {
      for (const pid_t pid : children_running("vips"))
        for (auto& held : held_files(pid))
          if (held.target.contains("/vips-") && held.target.contains(".v")) return held;
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }

  // Reads vips's output to its end and waits for the run's result.
  platform::ProcessResult drain() {
    ::fcntl(reader_, F_SETFL, ::fcntl(reader_, F_GETFL) & ~O_NONBLOCK);
    char buffer[65536];
    while (::read(reader_, buffer, sizeof buffer) > 0) {
    }
    return finish();
  }
  platform::ProcessResult stop() {
    stop_.request_stop();
    return finish();
  }
  platform::ProcessResult finish() {
    run_.join();
    if (!result_) return {};
    EXPECT_TRUE(result_->has_value()) << result_->error().message;
    return result_->value_or(platform::ProcessResult{});
  }

  // The folder that holds a file vips held.
  static fs::path folder_of(const HeldFile& held) {
    std::string path = held.target;
    if (path.ends_with(" (deleted)")) path.resize(path.size() - 10);
    return fs::path(path).parent_path();
  }

  ScratchDir dir_;
  const fs::path tmp_ = dir_ / "tmp";
  fs::path picture_;
  glimmerfold::testing::ScopedEnv env_;
  std::stop_source stop_;
  int reader_ = -1;
  std::atomic<bool> ended_ = false;
  std::optional<std::expected<platform::ProcessResult, platform::ProcessError>> result_;
  std::jthread run_;
};

TEST_F(TurningALargePicture, VipsDecodesIntoAPrivateFolderThatGoesWithTheRun) {
  for (const bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "stopped" : "to its end");
    const auto held = start();
    ASSERT_TRUE(held) << "vips never held a decoded picture";
    const auto folder = folder_of(*held);
    EXPECT_EQ(folder.parent_path(), tmp_);
    EXPECT_TRUE(folder.filename().string().starts_with(platform::kToolTempPrefix)) << folder;
    struct stat info {};
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());
    // The start-up sweep of another instance leaves a folder in use.
    temp_cleanup::remove_ended_tool_folders(tmp_);
    EXPECT_TRUE(fs::is_directory(folder));

    const auto result = stopped ? stop() : drain();
    EXPECT_EQ(result.cancelled, stopped);
    EXPECT_EQ(result.succeeded(), !stopped) << result.err;
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::is_empty(tmp_));
    ::close(std::exchange(reader_, -1));
    fs::remove(dir_ / "turned.png");
  }
  // A run that fails leaves nothing either.
  const auto failed = platform::run_process(
      {.program = kVips, .args = {"rot", dir_.write("not.png", "text").string(), "x.png", "d90"}});
  ASSERT_TRUE(failed.has_value());
  EXPECT_FALSE(failed->succeeded());
  EXPECT_TRUE(fs::is_empty(tmp_));
}

// Another local user, while the job runs: reads an open file beside the run's folder (so the
// folder alone is what guards), and nothing inside it, neither a file a tool wrote there with
// the mode vips gives its own (0644), nor the listing, nor the decoded picture through vips.
TEST_F(TurningALargePicture, ASecondUserReadsNothingTheToolsMade) {
  const auto other = glimmerfold::testing::second_user();
  if (!other) GTEST_SKIP() << other.error();
  const auto as_other = [&](const std::vector<std::string>& command) {
    const auto r = platform::run_process(other->run_as(command));
    EXPECT_TRUE(r.has_value());
    return r ? *r : platform::ProcessResult{};
  };

  const auto held = start();
  ASSERT_TRUE(held) << "vips never held a decoded picture";
  const auto folder = folder_of(*held);
  const auto beside = dir_.write("tmp/beside.v", "open to all");
  const auto inside = folder / "vips-9-9.v";
  std::ofstream(inside) << "decoded";
  ::chmod(beside.c_str(), 0644);
  ::chmod(inside.c_str(), 0644);

  EXPECT_EQ(as_other({"cat", beside.string()}).out, "open to all");
  const auto read_inside = as_other({"cat", inside.string()});
  EXPECT_FALSE(read_inside.succeeded());
  EXPECT_EQ(read_inside.out, "");
  EXPECT_FALSE(as_other({"ls", folder.string()}).succeeded());
  const auto through_vips = as_other({"head", "-c", "16", held->handle.string()});
  EXPECT_FALSE(through_vips.succeeded());
  EXPECT_EQ(through_vips.out, "");
  if (!held->target.ends_with(" (deleted)")) {
    EXPECT_FALSE(as_other({"head", "-c", "16", held->target}).succeeded());
  }
  EXPECT_TRUE(drain().succeeded());
  EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
}  // namespace glimmerfold::infra::vips
