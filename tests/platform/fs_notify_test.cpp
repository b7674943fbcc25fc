// The inotify notifier on real folders.
#include "platform/fs_notify.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>

#include "support/scratch_dir.hpp"

namespace glimmerfold::platform {
namespace {
namespace fs = std::filesystem;

// Collects reported paths; the test waits until the ones it wants are there.
struct Collector {
  std::mutex mutex;  // guards `paths` and `gone`; the notifier thread adds, the test reads
  std::condition_variable changed;
  std::set<fs::path> paths;
  std::vector<fs::path> gone;  // watched folders said gone, in order, each time it was said

  // The notifier's thread.
  void add(const std::expected<FsChange, std::string>& change) {
    if (!change || change->kind == FsChangeKind::remove || change->kind == FsChangeKind::other)
      return;
    {
      std::lock_guard lock(mutex);
      if (change->kind == FsChangeKind::root_gone) {
        gone.insert(gone.end(), change->paths.begin(), change->paths.end());
      } else {
        paths.insert(change->paths.begin(), change->paths.end());
      }
    }
    changed.notify_all();
  }
  bool wait_for(const std::vector<fs::path>& wanted) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] {
      for (const auto& p : wanted) {
        if (!paths.contains(p)) return false;
      }
      return true;
    });
  }
  bool wait_for_gone(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return gone.size() >= count; });
  }
};

TEST(FsNotifier, ReportsFilesInExistingAndNewSubFolders) {
  testing::ScratchDir scratch;
  fs::create_directories(scratch / "w" / "old");
  Collector collector;
  auto notifier = FsNotifier::create([&](auto change) { collector.add(change); });
  ASSERT_TRUE(notifier);
  ASSERT_TRUE((*notifier)->watch_recursive(scratch / "w"));

  auto in_old = scratch.write("w/old/a.png", "x");
  // Files written at once into a new nested folder may land before its watch exists.
  auto nested = scratch.write("w/new/deeper/b.png", "y");
  auto beside = scratch.write("w/new/c.png", "z");
  EXPECT_TRUE(collector.wait_for({in_old, nested, beside}));
}

TEST(FsNotifier, RescanReportsRecentFilesAndWatchesNewFolders) {
  testing::ScratchDir scratch;
  // Written before the watch, as changes lost with an overflowed queue would be.
  auto recent = scratch.write("w/sub/x.png", "x");
  auto old = scratch.write("w/old.png", "o");
  auto now = fs::file_time_type::clock::now();
  fs::last_write_time(old, now - std::chrono::hours(1));
  Collector collector;
  auto notifier = FsNotifier::create([&](auto change) { collector.add(change); });
  ASSERT_TRUE(notifier);
  ASSERT_TRUE((*notifier)->watch_recursive(scratch / "w"));
  (*notifier)->rescan(now - std::chrono::minutes(1));
  EXPECT_TRUE(collector.wait_for({recent}));
  // A file written into the sub-folder afterwards still arrives: its watch exists.
  auto later = scratch.write("w/sub/later.png", "l");
  EXPECT_TRUE(collector.wait_for({later}));
  std::lock_guard lock(collector.mutex);
  EXPECT_FALSE(collector.paths.contains(old));
}

// A watched folder that is removed or moved away is said gone once, and nothing below it is
// reported afterwards; a sub-folder that goes is no end of the watch.
TEST(FsNotifier, AWatchedFolderThatGoesIsSaidGoneOnce) {
  struct Way {
    const char* name;
    void (*go)(const fs::path& root, const fs::path& elsewhere);
  };
  const Way ways[] = {
      {"removed", [](const fs::path& root, const fs::path&) { fs::remove_all(root); }},
      {"moved away", [](const fs::path& root, const fs::path& to) { fs::rename(root, to); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    testing::ScratchDir scratch;
    const auto root = scratch / "w";
    fs::create_directories(root / "sub");
    fs::create_directories(scratch / "other");
    Collector collector;
    auto notifier = FsNotifier::create([&](auto change) { collector.add(change); });
    ASSERT_TRUE(notifier);
    ASSERT_TRUE((*notifier)->watch_recursive(root));
    ASSERT_TRUE((*notifier)->watch_recursive(scratch / "other"));

    fs::remove(root / "sub");
    auto after_sub = scratch.write("w/after-sub.png", "x");
    ASSERT_TRUE(collector.wait_for({after_sub}));

    way.go(root, scratch / "elsewhere");
    ASSERT_TRUE(collector.wait_for_gone(1));
    // Written where the folder now is, then beside it: the second arriving shows that the
    // first was passed over (one queue, in order).
    fs::create_directories(scratch / "elsewhere");
    auto moved = scratch.write("elsewhere/late.png", "m");
    auto beside = scratch.write("other/beside.png", "b");
    ASSERT_TRUE(collector.wait_for({beside}));
    std::lock_guard lock(collector.mutex);
    EXPECT_EQ(collector.gone, std::vector<fs::path>{root});
    EXPECT_FALSE(collector.paths.contains(moved));
    EXPECT_FALSE(collector.paths.contains(scratch / "w" / "late.png"));
  }
}

TEST(FsNotifier, MissingFolderFailsWithTheSystemText) {
  auto notifier = FsNotifier::create([](auto) {});
  ASSERT_TRUE(notifier);
  auto r = (*notifier)->watch_recursive("/no/such/folder");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace glimmerfold::platform
