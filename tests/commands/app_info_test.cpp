/*
 * Checks the command that answers the default output folder, Glimmerfold under HOME, by calling it
 * through a headless app. The fixture redirects HOME, so the tests change the process environment
 * and must not run beside other code in the same process that reads it.
 */
#include "commands/app_info.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "support/headless_app.hpp"

namespace glimmerfold {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Points HOME at a fresh folder for one test and puts the old value back afterwards.
class DefaultOutDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied, because the pointer from getenv may not survive the setenv below. An unset HOME
    // leaves saved_home empty, and TearDown then unsets it again.
    if (const char* home = std::getenv("HOME")) saved_home = home;
    home = fs::path(GLIMMERFOLD_BINARY_DIR) / "info-tests" /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Clears what an interrupted earlier run may have left.
    fs::remove_all(home);
    fs::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
  }
  void TearDown() override {
    if (saved_home)
      ::setenv("HOME", saved_home->c_str(), 1);
    else
      ::unsetenv("HOME");
    fs::remove_all(home);
  }

  std::string answer() {
    // The answer is JSON text, so the path is decoded from its quoted form.
    auto outcome = h.call("get_default_out_dir");
    EXPECT_TRUE(outcome.value) << outcome.value.error();
    return outcome.value ? json::parse(*outcome.value).get<std::string>() : "";
  }

  std::optional<std::string> saved_home;
  fs::path home;
  // Built before SetUp changes HOME, so the command has to read HOME when it is called.
  testing::HeadlessApp h;
};

TEST_F(DefaultOutDirTest, CreatesAMissingFolderWithItsParents) {
  fs::path nested = home / "a" / "b";
  ::setenv("HOME", nested.c_str(), 1);
  EXPECT_EQ(answer(), (nested / "Glimmerfold").string());
  EXPECT_TRUE(fs::is_directory(nested / "Glimmerfold"));
}

TEST_F(DefaultOutDirTest, LeavesWhatExists) {
  fs::create_directories(home / "Glimmerfold" / "kept");
  EXPECT_EQ(answer(), (home / "Glimmerfold").string());
  EXPECT_TRUE(fs::exists(home / "Glimmerfold" / "kept"));

  // A plain file of that name counts as existing and is answered as it is.
  fs::remove_all(home / "Glimmerfold");
  std::ofstream(home / "Glimmerfold") << "x";
  EXPECT_EQ(answer(), (home / "Glimmerfold").string());
  EXPECT_TRUE(fs::is_regular_file(home / "Glimmerfold"));
}

TEST_F(DefaultOutDirTest, WithoutHomeAnswersTheWorkingFolder) {
  ::unsetenv("HOME");
  EXPECT_EQ(answer(), "./");
}

TEST_F(DefaultOutDirTest, AFolderThatCannotBeMadeIsTheOsError) {
  // HOME names a plain file here, so no folder can be made beneath it; Linux reports that as error
  // 20.
  std::ofstream(home / "file") << "x";
  ::setenv("HOME", (home / "file").c_str(), 1);
  auto outcome = h.call("get_default_out_dir");
  ASSERT_FALSE(outcome.value);
  EXPECT_EQ(outcome.value.error(), "Not a directory (os error 20)");
}

}  // namespace
}  // namespace glimmerfold
