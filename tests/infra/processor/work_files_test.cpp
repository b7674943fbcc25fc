// Work files beside the user's files: unique names, private until they are outputs, permission
// bits no more open than the source's, leftovers of a crash removed at the next start, and never
// taken for a source.

#include "infra/processor/work_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <set>

#include "infra/processor/drop_paths.hpp"
#include "infra/processor/queue.hpp"
#include "infra/temp_cleanup/own_files.hpp"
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

// The source as a queue describes it once its backup copy is read.
SourceFile as_queued(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return {.path = p,
          .identity = work::SourceIdentity{.device = st.st_dev,
                                           .inode = st.st_ino,
                                           .size = static_cast<std::uint64_t>(st.st_size),
                                           .mtime_ns = st.st_mtim.tv_sec * 1'000'000'000LL +
                                                       st.st_mtim.tv_nsec},
          .size = static_cast<std::uint64_t>(st.st_size)};
}

// Every entry below `folder`, links included.
std::set<std::string> files_in(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec))
    names.insert(e.path().lexically_relative(folder).string());
  return names;
}

TEST(WorkFiles, NamesAreFreshAndAReplacedFileKeepsItsMode) {
  testing::ScratchDir dir;
  const fs::path out = dir.write("photo.webp", "old");
  ::chmod(out.c_str(), 0640);
  auto a = create_work_file(out), b = create_work_file(out);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->path(), b->path());
  EXPECT_EQ(a->path().extension(), ".webp");
  EXPECT_TRUE(is_work_file_name(a->path().filename().native()));
  std::ofstream(a->path()) << "new";
  ASSERT_TRUE(move_into_place(*a, out));
  EXPECT_EQ(mode_of(out), 0640u);
  EXPECT_EQ(testing::read_bytes(out), "new");
  // One that is dropped unused goes with it.
  const fs::path unused = b->path();
  b = std::unexpected(std::string());
  EXPECT_FALSE(fs::exists(unused));
  EXPECT_EQ(files_in(dir.path()), std::set<std::string>{"photo.webp"});
}

// A work file and whatever a tool makes beside it are the user's alone until the rename; the
// output then takes the source's permission bits within the umask, and a file it replaces keeps
// its own, an earlier output none that the source lacks.
TEST(WorkFiles, AWorkFileIsTheUsersAloneUntilItIsTheOutputAndNoOutputIsMoreOpenThanItsSource) {
  struct Case {
    mode_t source;
    mode_t umask;
    std::optional<mode_t> earlier;  // an output of an earlier run at the name
    mode_t want;
  };
  const Case cases[] = {{0600, 022, std::nullopt, 0600}, {0644, 022, std::nullopt, 0644},
                        {0664, 022, std::nullopt, 0644}, {0666, 0, std::nullopt, 0666},
                        {0640, 077, std::nullopt, 0600}, {0755, 022, std::nullopt, 0755},
                        {0600, 022, 0644, 0600},         {0644, 022, 0640, 0640}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::oct << "source " << c.source << " umask " << c.umask
                                      << " earlier " << c.earlier.value_or(0));
    testing::ScratchDir dir;
    const fs::path out = dir / "out" / "photo.jpg";
    if (c.earlier) {
      dir.write("out/photo.jpg", "earlier");
      ::chmod(out.c_str(), *c.earlier);
    }
    const mode_t before = ::umask(c.umask);
    auto work = create_work_file(out);
    ASSERT_TRUE(work) << work.error();
    const fs::path own = work->path().parent_path();
    EXPECT_EQ(own.parent_path(), out.parent_path());
    EXPECT_TRUE(is_work_file_name(own.filename().native()));
    EXPECT_EQ(mode_of(own), 0700u);
    EXPECT_EQ(mode_of(work->path()), 0600u);
    // A tool that makes its files itself, with modes of its own, makes them in there.
    std::ofstream(work->path()) << "new";
    std::ofstream(own / "beside.tmp") << "x";
    ::chmod(work->path().c_str(), 0644);
    ::chmod((own / "beside.tmp").c_str(), 0644);
    const auto moved = move_into_place(*work, out, {.mode = c.source});
    ::umask(before);
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(mode_of(out), c.want);
    EXPECT_EQ(testing::read_bytes(out), "new");
    EXPECT_EQ(files_in(dir / "out"), std::set<std::string>{"photo.jpg"});
  }
  // The source's bits come from its queued copy.
  testing::ScratchDir dir;
  const fs::path source = dir.write("in/p.jpg", "mine");
  ::chmod(source.c_str(), 0640);
  auto item =
      prepare_queue_item({.id = "1", .name = "p", .ext = "jpg", .preview = source.string()});
  ASSERT_TRUE(item) << item.error();
  EXPECT_EQ(source_file(*item).mode, 0640u);
  fs::remove(item->backup_path);
}

TEST(WorkFiles, OnlyTheSourcesOwnLinkIsWrittenThrough) {
  testing::ScratchDir dir;
  const fs::path result = dir.write("result.png", "new");
  // The user's source is a link and the output is the source: the link stays, the file it
  // names gets the result.
  const fs::path target = dir.write("sub/target.png", "old");
  const fs::path source = dir / "linked.png";
  fs::create_symlink(target, source);
  ASSERT_TRUE(copy_into_place(result, source, as_queued(source)));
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
    ASSERT_TRUE(copy_into_place(result, out, as_queued(original))) << pointed;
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
  const auto refused = copy_into_place(from, planted, {.path = planted});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), planted.string() + " is a link of another user to " + victim.string() +
                                 "; it is not written through");
  EXPECT_TRUE(fs::is_symlink(planted));
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
}

TEST(WorkFiles, ASourceChangedOrDeletedSinceItsCopyWasReadIsLeftAsItIs) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> edit;
    const char* failure;  // the end of the text, after the source's path; none: replaced
    std::optional<std::string> left;  // the bytes the source holds after; none: no file
  };
  const Case cases[] = {
      {"unchanged", [](const fs::path&) {}, nullptr, "result"},
      {"appended", [](const fs::path& p) { std::ofstream(p, std::ios::app) << " and more"; },
       " changed while it was converted; it is left as it is", "mine and more"},
      {"rewritten, same size", [](const fs::path& p) { std::ofstream(p) << "MINE"; },
       " changed while it was converted; it is left as it is", "MINE"},
      {"saved anew by renaming",
       [](const fs::path& p) {
         std::ofstream(p.string() + ".new") << "edit";
         fs::rename(p.string() + ".new", p);
       },
       " changed while it was converted; it is left as it is", "edit"},
      {"deleted", [](const fs::path& p) { fs::remove(p); },
       " was deleted while it was converted; it is not written again", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScratchDir dir;
    const fs::path result = dir.write("result", "result");
    const fs::path source = dir.write("in/p.png", "mine");
    // An old file: an edit gives it a new time whatever the clock's grain.
    fs::last_write_time(source, fs::last_write_time(source) - std::chrono::hours(1));
    const SourceFile queued = as_queued(source);
    c.edit(source);
    const auto copied = copy_into_place(result, source, queued);
    if (c.failure)
      EXPECT_EQ(copied, std::unexpected(source.string() + c.failure));
    else
      EXPECT_TRUE(copied) << copied.error();
    EXPECT_EQ(fs::exists(source), c.left.has_value());
    if (c.left) {
      EXPECT_EQ(testing::read_bytes(source), *c.left);
    }
    EXPECT_EQ(files_in(dir / "in"),
              c.left ? std::set<std::string>{"p.png"} : std::set<std::string>{});
  }

  // A caller without the identity still has the size compared.
  testing::ScratchDir dir;
  const fs::path source = dir.write("p.png", "mine, edited");
  EXPECT_FALSE(copy_into_place(dir.write("result", "r"), source, {.path = source, .size = 4}));
  EXPECT_EQ(testing::read_bytes(source), "mine, edited");
}

TEST(WorkFiles, AWorkFileFitsWheneverItsOutputsNameDoes) {
  testing::ScratchDir dir;
  // 250 bytes of stem, most of it characters of three bytes, and a name of 255 bytes in all: the
  // cut that makes the work name fit falls inside a character.
  std::string stem = "a";
  for (int i = 0; i < 83; ++i) stem += "\xe5\x9b\xbe";  // 图
  ASSERT_EQ(stem.size(), 250u);
  const fs::path out = dir / "out" / (stem + ".webp");
  ASSERT_EQ(out.filename().native().size(), 255u);
  auto work = create_work_file(out);
  ASSERT_TRUE(work) << work.error();
  const std::string name = work->path().filename().native();
  EXPECT_LE(name.size(), 255u);
  EXPECT_TRUE(is_work_file_name(name)) << name;
  EXPECT_TRUE(temp_cleanup::is_valid_utf8(name)) << name;
  EXPECT_EQ(work->path().extension(), ".webp");
  // A work file of a work file (the watermark's, beside the encode's) fits as well.
  auto inner = create_work_file(work->path());
  ASSERT_TRUE(inner) << inner.error();
  std::ofstream(inner->path()) << "marked";
  ASSERT_TRUE(move_into_place(*inner, work->path()));
  ASSERT_TRUE(move_into_place(*work, out));
  EXPECT_EQ(testing::read_bytes(out), "marked");
  EXPECT_EQ(files_in(dir / "out"), std::set<std::string>{out.filename().string()});

  // An output whose own name is too long fails before anything is written, naming that file.
  const fs::path too_long = dir / "out" / (stem + "x.webp");
  EXPECT_EQ(create_work_file(too_long).error(),
            "write " + too_long.string() + " failed: File name too long (os error 36)");
  EXPECT_EQ(files_in(dir / "out"), std::set<std::string>{out.filename().string()});
}

TEST(WorkFiles, AFolderMovedAwayKeepsNoWorkFileAndTheFailureNamesIt) {
  for (const bool before_the_tool : {false, true}) {
    for (const bool step_failed : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "moved before the tool wrote: " << before_the_tool
                                        << ", a later step failed: " << step_failed);
      testing::ScratchDir dir;
      const fs::path out = dir / "out" / "p.webp";
      auto work = create_work_file(out);
      ASSERT_TRUE(work) << work.error();
      const auto move_away = [&] {
        fs::rename(dir / "out", dir / "moved");
        fs::create_directories(dir / "elsewhere");
        fs::create_symlink(dir / "elsewhere", dir / "out");
      };
      // The tool writes by path, into wherever the path leads when it runs.
      if (before_the_tool) move_away();
      std::ofstream(work->path()) << "finished";
      if (!before_the_tool) move_away();
      const std::string moved = out.string() + " was not written: its folder " +
                                (dir / "out").string() +
                                " was moved or replaced while it was converted";
      if (step_failed)
        EXPECT_EQ(work->discard("No such file or directory (os error 2)"), moved);
      else
        EXPECT_EQ(move_into_place(*work, out), std::unexpected(moved));
      EXPECT_EQ(files_in(dir / "moved"), std::set<std::string>{});
      EXPECT_EQ(files_in(dir / "elsewhere"), std::set<std::string>{});
    }
  }
}

TEST(WorkFiles, LeftoversOfACrashGoAtTheNextStartAndAreNoSources) {
  testing::ScratchDir dir;
  const fs::path journal = dir / "data" / "work-folders.journal";
  fs::create_directories(journal.parent_path());
  set_work_journal(journal);
  const fs::path folder = dir / "photos";
  const fs::path user = dir.write("photos/p.jpg", "mine");
  const fs::path look_alike = dir.write("photos/p.glimmerfold-tmp-mine.jpg", "mine too");
  // A process that dies with its work file made.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const auto made = create_work_file(user);
    std::_Exit(made ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  set_work_journal(std::nullopt);
  fs::path left;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file() && is_work_file_name(e.path().filename().native())) left = e.path();
  ASSERT_FALSE(left.empty());

  // The next start's drop and enqueue pass over the leftover.
  const auto dropped = expand_drop_paths({folder.string()});
  EXPECT_EQ(std::ranges::count(dropped.files, left.string()), 0);
  EXPECT_EQ(std::ranges::count(dropped.files, user.string()), 1);
  EXPECT_FALSE(
      prepare_queue_item({.id = "1", .name = "p", .ext = "jpg", .preview = left.string()}));

  sweep_journaled_work_files(journal);
  EXPECT_FALSE(fs::exists(left));
  EXPECT_FALSE(fs::exists(left.parent_path()));
  EXPECT_TRUE(fs::exists(user));
  EXPECT_TRUE(fs::exists(look_alike));
  EXPECT_FALSE(fs::exists(journal));
  EXPECT_TRUE(is_work_file_name(std::string("a.glimmerfold-tmp-") + std::string(kUuid) + ".png"));
  EXPECT_TRUE(is_work_file_name(std::string(".glimmerfold-tmp-") + std::string(kUuid) + ".png"));
  EXPECT_FALSE(is_work_file_name("a.glimmerfold-tmp-.png"));
}

}  // namespace
}  // namespace glimmerfold::infra::processor
