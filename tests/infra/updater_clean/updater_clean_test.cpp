/*
 * Runs the temp folder cleanup against scratch directories and checks both what is left on disk
 * and what was logged. Each test plants entries first, then starts the log capture where it needs
 * one, then calls the cleanup with a fixed day. Between them they cover which names match, links,
 * folders owned by someone else, and a folder that cannot be read.
 */
#include "infra/updater_clean/updater_clean.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/log_capture.hpp"
#include "support/scratch_dir.hpp"

namespace glimmerfold::infra::updater_clean {
namespace {

namespace fs = std::filesystem;
using glimmerfold::testing::LogCapture;
using glimmerfold::testing::ScratchDir;

constexpr std::string_view kTarget = "glimmerfold_lib::infra::updater_clean";
// Passed in instead of read from the clock, so the entry named for this day stays "today's"
// whenever the test runs.
constexpr std::string_view kToday = "20261215";

TEST(CleanUpdaterTemp, RemovesEarlierUpdateLeftoversOnly) {
  struct Case {
    std::string name;
    bool folder;
    bool removed;
  };
  const Case cases[] = {
      {"Glimmerfold-updater-20261201", true, true},
      {"Glimmerfold_updater.log", false, true},
      {"GlimmerfoldSetup-updater", false, true},
      {"Glimmerfold-updater-20261215", true, false},  // today's
      {"glimmerfold-updater-20261201", true, false},  // lower case
      {"Glimmerfold-cache", true, false},
      {"other-updater", false, false},
  };
  ScratchDir temp;
  for (const auto& c : cases) {
    if (c.folder) {
      // The nested file makes the folder non-empty, so removing it has to work recursively.
      temp.write(c.name + "/nested/file.bin", "x");
    } else {
      temp.write(c.name, "x");
    }
  }
  LogCapture logs;
  clean_updater_temp_in(temp.path(), kToday);
  std::vector<std::string> expected_lines;
  for (const auto& c : cases) {
    EXPECT_EQ(!fs::exists(temp / c.name), c.removed) << c.name;
    if (c.removed) expected_lines.push_back("updater clean: removed " + (temp / c.name).string());
  }
  auto lines = logs.messages(kTarget, spdlog::level::info);
  // The order in which a directory is listed is unspecified, so both lists are sorted before the
  // comparison.
  std::sort(lines.begin(), lines.end());
  std::sort(expected_lines.begin(), expected_lines.end());
  EXPECT_EQ(lines, expected_lines);
}

TEST(CleanUpdaterTemp, NeverFollowsLinks) {
  ScratchDir temp;
  const fs::path victim = temp.write("victim/precious", "x");
  // A linked leftover is not ours to remove, and a link inside a leftover is not entered.
  fs::create_directory_symlink(temp / "victim", temp / "Glimmerfold-updater-link");
  temp.write("Glimmerfold-updater-old/own.bin", "x");
  fs::create_directory_symlink(temp / "victim", temp / "Glimmerfold-updater-old/inner");
  LogCapture logs;
  clean_updater_temp_in(temp.path(), kToday);
  EXPECT_TRUE(fs::exists(victim));
  EXPECT_TRUE(fs::is_symlink(temp / "Glimmerfold-updater-link"));
  EXPECT_FALSE(fs::exists(temp / "Glimmerfold-updater-old/own.bin"));
  // The inner link is left in place, so its folder cannot be emptied and stays too. That is the
  // single warning expected below, while own.bin beside the link is still deleted.
  EXPECT_TRUE(fs::is_symlink(temp / "Glimmerfold-updater-old/inner"));
  const auto warnings = logs.messages(kTarget, spdlog::level::warn);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("updater clean: failed to remove " +
                                      (temp / "Glimmerfold-updater-old").string() + ": "));
}

TEST(CleanUpdaterTemp, LeavesWhatAnotherUserPlanted) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  ScratchDir temp;
  const fs::path planted = temp.write("Glimmerfold-updater-x/file", "x");
  // Only the folder changes owner, not the file in it, so the folder's ownership alone must be
  // enough to keep both.
  ASSERT_EQ(::chown((temp / "Glimmerfold-updater-x").c_str(), 65534, 65534), 0);
  clean_updater_temp_in(temp.path(), kToday);
  EXPECT_TRUE(fs::exists(planted));
}

TEST(CleanUpdaterTemp, AnUnreadableTempFolderIsLogged) {
  ScratchDir temp;
  LogCapture logs;
  // A missing folder must end in a warning; an exception escaping the call would fail the test.
  clean_updater_temp_in(temp / "missing", kToday);
  EXPECT_EQ(logs.messages(kTarget, spdlog::level::warn),
            std::vector<std::string>{"updater clean: failed to read temp dir " +
                                     (temp / "missing").string() +
                                     ": No such file or directory (os error 2)"});
}

}  // namespace
}  // namespace glimmerfold::infra::updater_clean
