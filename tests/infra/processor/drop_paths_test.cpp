#include "infra/processor/drop_paths.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "support/log_capture.hpp"
#include "support/odd_files.hpp"
#include "support/scratch_dir.hpp"

namespace glimmerfold::infra::processor {
namespace {
namespace fs = std::filesystem;

void touch(const fs::path& p) {
  std::ofstream(p) << "x";
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::ranges::sort(v);
  return v;
}

TEST(DropPaths, KeepsSupportedFilesOnceThroughLinkLoops) {
  testing::ScratchDir tmp;
  const fs::path root = tmp.path() / "drop";
  fs::create_directories(root / "sub" / "deep");
  for (const char* name : {"a.JPG", "b.Png", "c.tif", "d", ".png", "e.", "notes.txt"})
    touch(root / name);
  touch(root / "sub" / "f.webp");
  touch(root / "sub" / "deep" / "g.pdf");
  // Links back up the tree and to a sibling: the walk must end and list each file once.
  fs::create_directory_symlink(root, root / "sub" / "deep" / "up");
  fs::create_directory_symlink(root / "sub", root / "again");
  fs::create_symlink(root / "a.JPG", root / "sub" / "link.jpg");

  const auto got = expand_drop_paths({root.string()});
  EXPECT_EQ(got.directories, std::vector<std::string>{root.string()});
  // Which of two routes to a folder is walked follows the listing order; each file comes once.
  std::vector<std::string> names;
  for (const auto& f : got.files) {
    EXPECT_TRUE(f.starts_with(root.string() + "/")) << f;
    names.push_back(fs::path(f).filename().string());
  }
  EXPECT_EQ(sorted(names), sorted({"a.JPG", "b.Png", "f.webp", "g.pdf", "link.jpg"}));
}

TEST(DropPaths, StopsTwentyLevelsBelowTheDroppedFolder) {
  testing::ScratchDir tmp;
  fs::path dir = tmp.path() / "l0";
  fs::create_directories(dir);
  for (int level = 0; level < 25; ++level) {
    touch(dir / ("p" + std::to_string(level) + ".jpg"));
    dir /= "l" + std::to_string(level + 1);
    fs::create_directory(dir);
  }
  std::vector<std::string> files;
  collect_dropped_files(tmp.path() / "l0", 0, files);
  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(fs::path(f).filename().string());
  std::vector<std::string> want;
  for (int level = 0; level <= 20; ++level) want.push_back("p" + std::to_string(level) + ".jpg");
  EXPECT_EQ(sorted(names), sorted(want));
}

TEST(DropPaths, NonFoldersPassUnchangedAndKeepDropOrder) {
  testing::ScratchDir tmp;
  const fs::path folder = tmp.path() / "D";
  fs::create_directories(folder / "empty");
  touch(folder / "in.png");
  touch(tmp.path() / "notes.txt");
  const std::string missing = (tmp.path() / "missing\\name.jpg").string();

  const auto got = expand_drop_paths(
      {folder.string(), (tmp.path() / "notes.txt").string(), missing, (folder / "empty").string()});
  EXPECT_EQ(got.directories,
            (std::vector<std::string>{folder.string(), (folder / "empty").string()}));
  EXPECT_EQ(got.files, (std::vector<std::string>{(folder / "in.png").string(),
                                                 (tmp.path() / "notes.txt").string(), missing}));
}

// A FIFO, a link to a device and a link to nothing, named like photos, hold no picture: only
// regular files (a link to one included) are listed, from a folder and dropped alone. A path
// that does not exist still passes as dropped.
TEST(DropPaths, ListsRegularFilesOnly) {
  testing::ScratchDir tmp;
  const fs::path folder = tmp.path() / "D";
  const auto odd = testing::make_odd_files(folder);
  touch(folder / "real.png");
  fs::create_symlink(folder / "real.png", folder / "link.jpg");
  fs::create_symlink(tmp.path() / "gone.jpg", folder / "dangling.jpg");
  fs::create_symlink(odd.fifo, folder / "to-pipe.webp");
  const std::string missing = (tmp.path() / "missing.jpg").string();

  testing::LogCapture logs;
  const auto got = expand_drop_paths(
      {folder.string(), odd.fifo.string(), odd.zero.string(), "/dev/null", missing});
  EXPECT_EQ(got.directories, std::vector<std::string>{folder.string()});
  EXPECT_EQ(sorted(got.files),
            sorted({(folder / "real.png").string(), (folder / "link.jpg").string(), missing}));
  // Each one left out is said once, in the walk or as dropped.
  EXPECT_EQ(logs.messages("glimmerfold_lib::commands::optimize", spdlog::level::info).size(), 6u);
}

TEST(DropPaths, NamesThatAreNotUtf8AreListedWithReplacementCharacters) {
  testing::ScratchDir tmp;
  const fs::path folder = tmp.path() / "D";
  fs::create_directories(folder);
  touch(folder / "caf\xe9.png");
  touch(folder / "\xff\xfe.jpg");
  const auto got = expand_drop_paths({folder.string()});
  EXPECT_EQ(sorted(got.files),
            sorted({(folder / "caf\uFFFD.png").string(), (folder / "\uFFFD\uFFFD.jpg").string()}));
}

}  // namespace
}  // namespace glimmerfold::infra::processor
