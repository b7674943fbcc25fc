/*
 * Takes, moves and drops instance locks on folders under a fresh temporary root, and checks who is
 * refused meanwhile. A refusal because of another holder is kept apart from a folder that cannot
 * be used, and a forked holder shows what a sudden kill leaves behind. The last test compares bus
 * names derived from different paths to one folder.
 */
#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>

extern char** environ;

namespace glimmerfold::platform {
namespace {

namespace fs = std::filesystem;

class InstanceLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so it needs a writable string and not a
    // literal.
    std::string pattern = (fs::temp_directory_path() / "gf-instance-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

// False for a lock that was taken and also for a failure of another kind, so a broken folder
// cannot pass as a second holder.
bool refused_as_held(const std::expected<InstanceLock, InstanceLockError>& lock) {
  return !lock && lock.error().held_elsewhere;
}

TEST_F(InstanceLockTest, ASecondHolderIsRefusedUntilTheFirstLetsGo) {
  const auto data = root / "not" / "yet" / "made";
  std::optional<InstanceLock> first;
  {
    // The moved-from result dies at the end of this block, before the next attempt, so the lock
    // must survive its source's destruction.
    auto taken = acquire_instance_lock(data);
    ASSERT_TRUE(taken) << taken.error().text;
    first.emplace(std::move(*taken));
  }
  EXPECT_TRUE(fs::is_directory(data));
  EXPECT_TRUE(refused_as_held(acquire_instance_lock(data)));
  // Another data folder is a copy of its own.
  EXPECT_TRUE(acquire_instance_lock(root / "other"));
  // A lock handed on is still held; the one it came from no longer lets go of it.
  InstanceLock moved = std::move(*first);
  first.reset();
  EXPECT_TRUE(refused_as_held(acquire_instance_lock(data)));
  { InstanceLock gone = std::move(moved); }
  EXPECT_TRUE(acquire_instance_lock(data));
}

TEST_F(InstanceLockTest, AFolderThatCannotHoldTheFileIsAnErrorNotAnotherCopy) {
  const auto file = root / "a-file";
  ASSERT_EQ(::close(::creat(file.c_str(), 0600)), 0);
  auto lock = acquire_instance_lock(file);
  ASSERT_FALSE(lock);
  EXPECT_FALSE(lock.error().held_elsewhere);
  EXPECT_NE(lock.error().text.find(file.string()), std::string::npos) << lock.error().text;
}

// A holder killed with kill -9 leaves the lock free, also when a program it started still runs.
TEST_F(InstanceLockTest, AKilledHolderFreesTheLockWhateverItStarted) {
  const auto data = root / "data";
  // The pipe carries the started program's pid and also orders the two processes: the read returns
  // only after the holder has the lock and its child exists. If the holder exits before starting
  // it, the read gets 0 bytes and the assertion fails instead of waiting.
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    ::close(report[0]);
    auto lock = acquire_instance_lock(data);
    if (!lock) ::_exit(1);
    char sleep_path[] = "/bin/sleep";
    char forever[] = "infinity";
    char* argv[] = {sleep_path, forever, nullptr};
    pid_t child = 0;
    if (::posix_spawn(&child, sleep_path, nullptr, nullptr, argv, environ) != 0) ::_exit(2);
    if (::write(report[1], &child, sizeof child) != sizeof child) ::_exit(3);
    ::pause();
    ::_exit(0);
  }
  ::close(report[1]);
  pid_t left_running = 0;
  ASSERT_EQ(::read(report[0], &left_running, sizeof left_running), sizeof left_running);
  ::close(report[0]);

  EXPECT_TRUE(refused_as_held(acquire_instance_lock(data)));
  ::kill(holder, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  ASSERT_TRUE(WIFSIGNALED(status));
  // Signal 0 delivers nothing and just tests that the pid exists.
  ASSERT_EQ(::kill(left_running, 0), 0) << "the program the holder started still runs";
  // Taken before the sleeping program is killed, so success shows that this survivor does not keep
  // the lock.
  auto after = acquire_instance_lock(data);
  ::kill(left_running, SIGKILL);
  EXPECT_TRUE(after) << (after ? "" : after.error().text);
}

TEST_F(InstanceLockTest, BusNameFollowsTheFolderNotItsSpelling) {
  const auto data = root / "data";
  fs::create_directories(data);
  fs::create_directories(root / "other");
  fs::create_directory_symlink(data, root / "link");
  const std::string name = instance_bus_name("com.vesk.glimmerfold", data);
  // Elements of letters, digits and "_", none beginning with a digit; at most 255 characters.
  EXPECT_TRUE(std::regex_match(name, std::regex(R"([A-Za-z_]\w*(\.[A-Za-z_]\w*)+)"))) << name;
  EXPECT_LE(name.size(), 255u);
  EXPECT_TRUE(name.starts_with("com.vesk.glimmerfold.")) << name;
  for (const fs::path& spelling :
       {root / "data" / "", root / "." / "data", root / "other" / ".." / "data", root / "link"})
    EXPECT_EQ(instance_bus_name("com.vesk.glimmerfold", spelling), name) << spelling;
  const fs::path relative = fs::relative(data, fs::current_path());
  EXPECT_EQ(instance_bus_name("com.vesk.glimmerfold", relative), name) << relative;
  // The last of these folders is never created, so a name must come out for a path that does not
  // exist as well.
  for (const fs::path& elsewhere : {root / "other", root / "data-2", root / "missing"})
    EXPECT_NE(instance_bus_name("com.vesk.glimmerfold", elsewhere), name) << elsewhere;
}

}  // namespace
}  // namespace glimmerfold::platform
