// Work files beside the user's files: unique names, kept permission bits, leftovers of a crash
// removed at the next start, and never taken for a source.

#include "infra/processor/work_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "infra/processor/drop_paths.hpp"
#include "infra/processor/queue.hpp"
#include "support/scratch_dir.hpp"

namespace glimmerfold::infra::processor {
namespace {
namespace fs = std::filesystem;

constexpr std::string_view kUuid = "417a28f5-e8d3-4b73-a9b7-aa38bd878cbf";

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(WorkFiles, NamesAreFreshAndAReplacedFileKeepsItsMode) {
  testing::ScratchDir dir;
  const fs::path out = dir.write("photo.webp", "old");
  ::chmod(out.c_str(), 0640);
  const auto a = create_work_file(out), b = create_work_file(out);
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(a->extension(), ".webp");
  EXPECT_TRUE(is_work_file_name(a->filename().native()));
  std::ofstream(*a) << "new";
  ASSERT_TRUE(move_into_place(*a, out));
  EXPECT_EQ(mode_of(out), 0640u);
  fs::remove(*b);
  // A link of the user's where the result goes stays, and the file it names gets the result.
  const fs::path target = dir.write("sub/target.png", "old");
  fs::create_symlink(target, dir / "linked.png");
  ASSERT_TRUE(copy_into_place(out, dir / "linked.png"));
  EXPECT_TRUE(fs::is_symlink(dir / "linked.png"));
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "sub"), fs::directory_iterator()), 1);
}

TEST(WorkFiles, ALinkAnotherUserPlantedIsNeverWrittenThrough) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a link to another user";
  testing::ScratchDir dir;
  const fs::path victim = dir.write("victim", "keep");
  const fs::path planted = dir / "planted.png";
  fs::create_symlink(victim, planted);
  ASSERT_EQ(::lchown(planted.c_str(), 65534, 65534), 0);
  const fs::path from = dir.write("from.png", "new");
  const auto refused = copy_into_place(from, planted);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), planted.string() + " is a link of another user to " +
                                 victim.string() + "; it is not written through");
  EXPECT_TRUE(fs::is_symlink(planted));
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
}

TEST(WorkFiles, LeftoversOfACrashGoAtTheNextStartAndAreNoSources) {
  testing::ScratchDir dir;
  const fs::path journal = dir / "data" / "work-folders.journal";
  fs::create_directories(journal.parent_path());
  set_work_journal(journal);
  const fs::path folder = dir / "photos";
  const fs::path user = dir.write("photos/p.jpg", "mine");
  const fs::path look_alike = dir.write("photos/p.glimmerfold-tmp-mine.jpg", "mine too");
  const auto left = create_work_file(user);
  ASSERT_TRUE(left);
  set_work_journal(std::nullopt);  // the program died here

  // The next start's drop and enqueue pass over the leftover.
  const auto dropped = expand_drop_paths({folder.string()});
  EXPECT_EQ(std::ranges::count(dropped.files, left->string()), 0);
  EXPECT_EQ(std::ranges::count(dropped.files, user.string()), 1);
  EXPECT_FALSE(prepare_queue_item(
      {.id = "1", .name = "p", .ext = "jpg", .preview = left->string(), .mime = "image/jpeg"}));

  sweep_journaled_work_files(journal);
  EXPECT_FALSE(fs::exists(*left));
  EXPECT_TRUE(fs::exists(user));
  EXPECT_TRUE(fs::exists(look_alike));
  EXPECT_FALSE(fs::exists(journal));
  EXPECT_TRUE(is_work_file_name(std::string("a.glimmerfold-tmp-") + std::string(kUuid) + ".png"));
  EXPECT_FALSE(is_work_file_name("a.glimmerfold-tmp-.png"));
}

}  // namespace
}  // namespace glimmerfold::infra::processor
