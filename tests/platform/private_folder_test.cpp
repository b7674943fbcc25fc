#include "platform/private_folder.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <set>
#include <string>

#include "support/scratch_dir.hpp"
#include "support/second_user.hpp"

namespace glimmerfold::platform {
namespace {

namespace fs = std::filesystem;
using Kind = PrivateFolderError::Kind;

struct Info {
  mode_t mode;
  uid_t owner;
};
std::optional<Info> folder_info(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return Info{st.st_mode & 07777, st.st_uid};
}

// What the name held before, and what each way of taking it gives: a made or taken folder is
// 0700 and ours whatever the umask; what someone else put at the name is refused and left as it
// was (a link's target untouched), and so is any existing name for a folder that must be new.
TEST(PrivateFolder, IsMadeOrTakenOnlyAsAFolderOfOurOwnWithMode0700) {
  enum class Before { nothing, own_open_folder, link_to_folder, file, folder_of_another };
  struct Case {
    Before before;
    ExistingFolder existing;
    std::optional<Kind> refused;  // none: the folder is ours now
  };
  const Case cases[] = {
      {Before::nothing, ExistingFolder::refuse, std::nullopt},
      {Before::nothing, ExistingFolder::take_own, std::nullopt},
      {Before::own_open_folder, ExistingFolder::refuse, Kind::make},
      {Before::own_open_folder, ExistingFolder::take_own, std::nullopt},
      {Before::link_to_folder, ExistingFolder::refuse, Kind::make},
      {Before::link_to_folder, ExistingFolder::take_own, Kind::foreign},
      {Before::file, ExistingFolder::take_own, Kind::foreign},
      {Before::folder_of_another, ExistingFolder::refuse, Kind::make},
      {Before::folder_of_another, ExistingFolder::take_own, Kind::foreign},
  };
  for (const mode_t umask : {mode_t{0}, mode_t{0277}}) {
    for (const auto& c : cases) {
      if (c.before == Before::folder_of_another && ::geteuid() != 0) continue;  // needs chown
      SCOPED_TRACE(::testing::Message() << "case " << static_cast<int>(c.before) << "/"
                                        << static_cast<int>(c.existing) << " umask " << umask);
      testing::ScratchDir scratch;
      const fs::path name = scratch / "private";
      const fs::path target = scratch / "target";
      fs::create_directory(target);
      ::chmod(target.c_str(), 0755);
      switch (c.before) {
        case Before::nothing:
          break;
        case Before::own_open_folder:
          fs::create_directory(name);
          ::chmod(name.c_str(), 02755);
          break;
        case Before::link_to_folder:
          fs::create_directory_symlink(target, name);
          break;
        case Before::file:
          scratch.write("private", "bytes");
          break;
        case Before::folder_of_another:
          fs::create_directory(name);
          ::chmod(name.c_str(), 0755);
          ASSERT_EQ(::chown(name.c_str(), 65534, 65534), 0);
          break;
      }
      const mode_t old_umask = ::umask(umask);
      const auto made = make_private_folder(AT_FDCWD, name, c.existing);
      ::umask(old_umask);
      if (!c.refused) {
        ASSERT_TRUE(made) << made.error().code;
        EXPECT_GE(made->get(), 0);
        const auto info = folder_info(name);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->mode, 0700u);
        EXPECT_EQ(info->owner, ::geteuid());
        // The handle is of that folder: it can hold the lock the sweeps look for.
        struct stat by_handle {};
        struct stat by_name {};
        ASSERT_EQ(::fstat(made->get(), &by_handle), 0);
        ASSERT_EQ(::stat(name.c_str(), &by_name), 0);
        EXPECT_EQ(by_handle.st_ino, by_name.st_ino);
      } else {
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error().kind, *c.refused);
        if (*c.refused == Kind::make) {
          EXPECT_EQ(made.error().code, EEXIST);
        }
        const auto kept_target = folder_info(target);
        ASSERT_TRUE(kept_target);
        EXPECT_EQ(kept_target->mode, 0755u);
        if (c.before == Before::folder_of_another) {
          const auto theirs = folder_info(name);
          ASSERT_TRUE(theirs);  // never removed by the one who refused it
          EXPECT_EQ(theirs->mode, 0755u);
        }
        EXPECT_TRUE(fs::exists(fs::symlink_status(name)));
      }
    }
  }
}

// Someone else's folder that they closed cannot even be opened by us: it is still refused as
// theirs, so that the work folder's owner turns to a folder in its place.
TEST(PrivateFolder, AFolderAnotherUserClosedIsRefusedAsTheirs) {
  const auto other = testing::second_user();
  if (!other) GTEST_SKIP() << other.error();
  testing::ScratchDir scratch;
  ::chmod(scratch.path().c_str(), 0711);
  const fs::path theirs = scratch / "theirs";
  fs::create_directory(theirs);
  ::chmod(theirs.c_str(), 0700);  // root's, as another user's is to the second user
  // Asked as the second user, in a child that only makes system calls before it ends.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(other->gid, other->gid, other->gid) != 0 ||
        ::setresuid(other->uid, other->uid, other->uid) != 0)
      ::_exit(99);
    const auto made = make_private_folder(AT_FDCWD, theirs, ExistingFolder::take_own);
    ::_exit(made ? 98 : static_cast<int>(made.error().kind));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(Kind::foreign));
  const auto kept = folder_info(theirs);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->mode, 0700u);
  EXPECT_EQ(kept->owner, ::geteuid());
}

TEST(PrivateFolder, AFreshOneHasANewUnforetoldNameEachTime) {
  testing::ScratchDir scratch;
  std::set<std::string> names;
  for (int i = 0; i < 3; ++i) {
    const auto fresh = make_fresh_private_folder(scratch.path(), "tool-");
    ASSERT_TRUE(fresh) << fresh.error().code;
    EXPECT_EQ(fresh->path.parent_path(), scratch.path());
    const std::string name = fresh->path.filename().string();
    EXPECT_TRUE(name.starts_with("tool-") && name.size() == 11) << name;
    EXPECT_TRUE(names.insert(name).second);
    const auto info = folder_info(fresh->path);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->mode, 0700u);
  }
  const auto missing = make_fresh_private_folder(scratch / "missing", "tool-");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, Kind::make);
  EXPECT_EQ(missing.error().code, ENOENT);
}

}  // namespace
}  // namespace glimmerfold::platform
