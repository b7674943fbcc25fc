// The work folder, the run's one private folder in the system temporary folder, and the work
// folder when another user took its predictable name first.
#include "infra/work/temp_dir.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <sstream>

#include "infra/processor/naming.hpp"
#include "infra/processor/queue.hpp"
#include "platform/process.hpp"
#include "support/data_folder.hpp"
#include "support/scoped_env.hpp"
#include "support/scratch_dir.hpp"

namespace glimmerfold::infra::work {
namespace {
namespace fs = std::filesystem;

bool is_private_folder_of_mine(const fs::path& dir) {
  struct stat st {};
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 0777) == 0700;
}

// As the program sets it at its start, for one test.
struct ChildrenInTheWorkFolder {
  ChildrenInTheWorkFolder() { platform::set_run_folder(ensure_app_temp_dir); }
  ~ChildrenInTheWorkFolder() { platform::set_run_folder({}); }
  ChildrenInTheWorkFolder(const ChildrenInTheWorkFolder&) = delete;
  ChildrenInTheWorkFolder& operator=(const ChildrenInTheWorkFolder&) = delete;
};

TEST(AppTempDir, ANameAnotherUserTookIsRefusedAndAnotherPrivateFolderUsed) {
  enum class Taken { link, folder_of_another };
  for (const Taken taken : {Taken::link, Taken::folder_of_another}) {
    if (taken == Taken::folder_of_another && ::geteuid() != 0) continue;  // only root can chown
    testing::DataFolder data;
    testing::ScratchDir scratch;
    testing::ScopedEnv env;
    env.set("TMPDIR", (scratch / "tmp").string()).set("XDG_RUNTIME_DIR", std::nullopt);
    const fs::path name = scratch / "tmp" / fmt::format("glimmerfold-{}", ::geteuid());
    fs::create_directories(scratch / "elsewhere");
    fs::create_directories(name.parent_path());
    if (taken == Taken::link) {
      fs::create_directory_symlink(scratch / "elsewhere", name);
    } else {
      fs::create_directory(name);
      ASSERT_EQ(::chown(name.c_str(), 65534, 65534), 0);
    }

    const auto dir = ensure_app_temp_dir();
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_EQ(dir->parent_path(), name.parent_path());
    EXPECT_TRUE(dir->filename().string().starts_with(name.filename().string() + "-")) << *dir;
    EXPECT_TRUE(is_private_folder_of_mine(*dir));
    // The same folder every time, for the sweeps as for the jobs, and for the next start.
    EXPECT_EQ(ensure_app_temp_dir(), dir);
    EXPECT_EQ(app_temp_dir(), *dir);
    EXPECT_EQ(testing::read_bytes(data.data() / "temp-folder"), dir->string());

    // The user can work: a queued file's copy lands there, nothing in the taken folder.
    const fs::path source = scratch.write("in/p.png", "png bytes");
    const auto item = processor::prepare_queue_item(
        {.id = "p", .name = "p", .ext = "png", .preview = source.string()});
    ASSERT_TRUE(item) << item.error();
    EXPECT_EQ(item->backup_path.parent_path(), *dir);
    processor::remove_temp_file(*item);
    EXPECT_TRUE(fs::is_empty(scratch / "elsewhere"));
  }
}

TEST(AppTempDir, TheRuntimeFolderStandsInWhenTheSessionHasOne) {
  testing::DataFolder data;
  testing::ScratchDir scratch;
  testing::ScopedEnv env;
  fs::create_directories(scratch / "run");
  ::chmod((scratch / "run").c_str(), 0700);
  env.set("TMPDIR", (scratch / "tmp").string()).set("XDG_RUNTIME_DIR", (scratch / "run").string());
  const fs::path name = scratch / "tmp" / fmt::format("glimmerfold-{}", ::geteuid());
  fs::create_directories(name.parent_path());
  fs::create_symlink(scratch / "nowhere", name);
  const auto dir = ensure_app_temp_dir();
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, scratch / "run" / "glimmerfold");
  EXPECT_TRUE(is_private_folder_of_mine(*dir));
  EXPECT_EQ(app_temp_dir(), *dir);
  EXPECT_TRUE(fs::is_symlink(name));  // refused, never used nor removed
}

// When the folder in its place is not ours either, nothing is made through it, no tool starts,
// and the user is told which folder and why.
TEST(AppTempDir, AStandInNotOursIsRefusedAndSaysWhy) {
  testing::DataFolder data;
  testing::ScratchDir scratch;
  testing::ScopedEnv env;
  fs::create_directories(scratch / "run");
  fs::create_directories(scratch / "elsewhere");
  ::chmod((scratch / "run").c_str(), 0700);
  ::chmod((scratch / "elsewhere").c_str(), 0755);
  env.set("TMPDIR", (scratch / "tmp").string()).set("XDG_RUNTIME_DIR", (scratch / "run").string());
  const fs::path name = scratch / "tmp" / fmt::format("glimmerfold-{}", ::geteuid());
  fs::create_directories(name.parent_path());
  fs::create_directory_symlink(scratch / "elsewhere", name);
  fs::create_directory_symlink(scratch / "elsewhere", scratch / "run" / "glimmerfold");
  const auto dir = ensure_app_temp_dir();
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error(), fmt::format("temporary folder {} is not a private folder of this user",
                                     (scratch / "run" / "glimmerfold").string()));
  // Nor does a tool start, rather than in the shared temporary folder.
  ChildrenInTheWorkFolder children;
  const fs::path mark = scratch / "ran";
  const auto ran = platform::run_process(
      {.program = "/bin/sh", .args = {"-c", "touch \"$1\"", "sh", mark.string()}});
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().kind, platform::ProcessError::Kind::temp_folder);
  EXPECT_EQ(ran.error().message, dir.error());
  EXPECT_FALSE(fs::exists(mark));
  struct stat st {};
  ASSERT_EQ(::stat((scratch / "elsewhere").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_TRUE(fs::is_empty(scratch / "elsewhere"));
}

TEST(AppTempDir, AFolderOfOurOwnIsUsedAsItIs) {
  testing::ScratchDir scratch;
  testing::ScopedEnv env;
  env.set("TMPDIR", scratch.path().string());
  const fs::path name = scratch / fmt::format("glimmerfold-{}", ::geteuid());
  const auto dir = ensure_app_temp_dir();
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, name);
  EXPECT_TRUE(is_private_folder_of_mine(name));
}

// A child's temporary folder lies in the run folder, which is all the run has in the system
// temporary folder, also when another user holds the work folder's name.
TEST(AppTempDir, HoldsEveryChildsPrivateFolder) {
  enum class Name { free, taken_by_a_link, taken_by_another_user };
  for (const Name taken : {Name::free, Name::taken_by_a_link, Name::taken_by_another_user}) {
    if (taken == Name::taken_by_another_user && ::geteuid() != 0) continue;  // only root can chown
    SCOPED_TRACE(static_cast<int>(taken));
    testing::DataFolder data;
    testing::ScratchDir scratch;
    testing::ScopedEnv env;
    const fs::path tmp = scratch / "tmp";
    env.set("TMPDIR", tmp.string()).set("XDG_RUNTIME_DIR", std::nullopt);
    const fs::path name = tmp / fmt::format("glimmerfold-{}", ::geteuid());
    fs::create_directories(scratch / "elsewhere");
    fs::create_directories(tmp);
    if (taken == Name::taken_by_a_link) fs::create_directory_symlink(scratch / "elsewhere", name);
    if (taken == Name::taken_by_another_user) {
      fs::create_directory(name);
      ASSERT_EQ(::chown(name.c_str(), 65534, 65534), 0);
    }
    ChildrenInTheWorkFolder children;

    // The child names its temporary folder and what the system temporary folder holds then.
    const auto ran = platform::run_process(
        {.program = "/bin/sh",
         .args = {"-c", "printf '%s\\n' \"$TMPDIR\"; ls -A \"$1\"", "sh", tmp.string()}});
    ASSERT_TRUE(ran) << ran.error().message;
    ASSERT_TRUE(ran->succeeded()) << ran->err;
    std::istringstream lines(ran->out);
    std::string own;
    std::getline(lines, own);
    std::set<std::string> beside;
    for (std::string line; std::getline(lines, line);) beside.insert(line);

    const fs::path run = app_temp_dir();
    EXPECT_EQ(fs::path(own).parent_path(), run);
    EXPECT_TRUE(fs::path(own).filename().string().starts_with(platform::kToolTempPrefix)) << own;
    EXPECT_TRUE(is_private_folder_of_mine(run));
    EXPECT_EQ(beside, (std::set<std::string>{name.filename().string(), run.filename().string()}));
    EXPECT_TRUE(fs::is_empty(run));  // the child's folder went with it
    EXPECT_TRUE(fs::is_empty(scratch / "elsewhere"));
  }
}

}  // namespace
}  // namespace glimmerfold::infra::work
