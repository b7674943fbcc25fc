// Work files beside the user's files: unique names, kept permission bits, leftovers of a crash
// removed at the next start, and never taken for a source.

#include "infra/processor/work_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "infra/processor/drop_paths.hpp"
#include "infra/processor/queue.hpp"
#include "support/data_folder.hpp"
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
}

TEST(WorkFiles, OnlyTheSourcesOwnLinkIsWrittenThrough) {
  testing::ScratchDir dir;
  const fs::path result = dir.write("result.png", "new");
  // The user's source is a link and the output is the source: the link stays, the file it
  // names gets the result.
  const fs::path target = dir.write("sub/target.png", "old");
  const fs::path source = dir / "linked.png";
  fs::create_symlink(target, source);
  ASSERT_TRUE(copy_into_place(result, source, source));
  EXPECT_TRUE(fs::is_symlink(source));
  EXPECT_EQ(testing::read_bytes(target), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "sub"), fs::directory_iterator()), 1);
  EXPECT_EQ(written_file(source, source), fs::canonical(target));

  // Any other link, one to the source included, is replaced by the output.
  const fs::path original = dir.write("in/p.png", "mine");
  ::chmod(original.c_str(), 0600);
  for (const fs::path& pointed : {original, fs::path("../in/p.png")}) {
    const fs::path out = dir / "out" / "p.png";
    fs::create_directories(out.parent_path());
    fs::remove(out);
    fs::create_symlink(pointed, out);
    EXPECT_EQ(written_file(out, original), fs::canonical(dir / "out") / "p.png");
    ASSERT_TRUE(copy_into_place(result, out, original)) << pointed;
    EXPECT_FALSE(fs::is_symlink(out)) << pointed;
    EXPECT_EQ(testing::read_bytes(out), "new") << pointed;
    EXPECT_EQ(testing::read_bytes(original), "mine") << pointed;
    EXPECT_EQ(mode_of(original), 0600u);
  }
}

TEST(WorkFiles, ALinkAnotherUserPlantedIsNeverWrittenThrough) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a link to another user";
  testing::ScratchDir dir;
  const fs::path victim = dir.write("victim", "keep");
  const fs::path planted = dir / "planted.png";
  fs::create_symlink(victim, planted);
  ASSERT_EQ(::lchown(planted.c_str(), 65534, 65534), 0);
  const fs::path from = dir.write("from.png", "new");
  // Planted where the user's source is (a link elsewhere is replaced, never followed).
  const auto refused = copy_into_place(from, planted, planted);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), planted.string() + " is a link of another user to " + victim.string() +
                                 "; it is not written through");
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
