// Path rules of the watch folders.
#include "infra/watcher/watch_paths.hpp"

#include <gtest/gtest.h>

#include "support/scratch_dir.hpp"

namespace glimmerfold::infra::watcher {
namespace {
namespace fs = std::filesystem;

TEST(IsWatchedExtension, FourteenKindsInAnyCase) {
  // The extension runs from the last dot and is compared without case, so "x.tar.Heic" counts as
  // heic. A leading dot starts no extension: ".png" is all stem and is refused.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"/a/photo.TIFF", true}, {"/a/photo.tif", false}, {"/a/photo", false}, {"/a/.png", false},
      {"/a/x.tar.Heic", true}, {"/a/x.jpeg", true},     {"/a/x.webp", true}, {"/a/x.txt", false}};
  for (const auto& [path, watched] : cases) EXPECT_EQ(is_watched_extension(path), watched) << path;
}

TEST(IsJobWorkFile, OnlyTheJobsWorkNames) {
  // The mark has to be in the file name itself; a folder called "glimmerfold-tmp" does not make
  // "p.png" a work file.
  EXPECT_TRUE(
      is_job_work_file("/a/p-32x0.glimmerfold-tmp-417a28f5-e8d3-4b73-a9b7-aa38bd878cbf.webp"));
  EXPECT_TRUE(is_job_work_file("/a/p.sharpen-tmp.png"));
  EXPECT_TRUE(is_job_work_file("/a/p.wm-tmp.jpg"));
  EXPECT_FALSE(is_job_work_file("/a/glimmerfold-tmp/p.png"));
  EXPECT_FALSE(is_job_work_file("/a/p.png"));
}

TEST(IsComponentPrefix, WholeComponentsOnly) {
  EXPECT_TRUE(is_component_prefix("/a", "/a/b.png"));
  // A trailing slash must not count as one more component to match.
  EXPECT_TRUE(is_component_prefix("/a/", "/a/b.png"));
  EXPECT_TRUE(is_component_prefix("/a", "/a"));
  // A plain text prefix would match here, but the first component is "ab.png", not "a".
  EXPECT_FALSE(is_component_prefix("/a", "/ab.png"));
  EXPECT_FALSE(is_component_prefix("/a/b", "/a"));
}

TEST(NormalizeWatchPath, ResolvesLinksAndMissingFiles) {
  testing::ScratchDir scratch;
  fs::create_directories(scratch / "real");
  fs::create_directory_symlink(scratch / "real", scratch / "link");
  auto real = fs::canonical(scratch / "real");
  EXPECT_EQ(normalize_watch_path(scratch / "link"), real);
  // The file does not exist yet, so its folder is resolved and the name put back on.
  EXPECT_EQ(normalize_watch_path(scratch / "link" / "new.png"), real / "new.png");
  EXPECT_EQ(normalize_watch_path("/no/such/dir/x.png"), fs::path("/no/such/dir/x.png"));
}

TEST(PurgeRecentOutputs, DropsEntriesOfTheWindowOrOlder) {
  auto now = Clock::now();
  // An age of exactly the window is already too old: 30 s goes, 29999 ms stays.
  RecentOutputMap map{{"/old", now - std::chrono::seconds(30)},
                      {"/young", now - std::chrono::milliseconds(29999)}};
  purge_recent_outputs(map, now, std::chrono::seconds(30));
  EXPECT_EQ(map.size(), 1u);
  EXPECT_TRUE(map.contains("/young"));
}

}  // namespace
}  // namespace glimmerfold::infra::watcher
