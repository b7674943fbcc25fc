/*
 * Runs the program's setup in a headless app with a prepared data folder and checks what follows:
 * the main window's visibility, the registered state, the log folder and a command that answers. A
 * second test asks for the folder paths and checks that the data folder is still missing
 * afterwards. Both point GLIMMERFOLD_DATA_DIR at a folder under the build tree before they make
 * the app, and restore it later.
 */
#include "setup.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "app_state.hpp"
#include "support/headless_app.hpp"

namespace glimmerfold {
namespace {

namespace fs = std::filesystem;

// The window is hidden just when both settings are true; a minimized start before onboarding is
// completed still shows it.
struct StartCase {
  bool start_minimized;
  bool onboarding_completed;
  bool hidden;
};

// A data folder of its own for each case, through the data-folder environment variable.
class SetupTest : public ::testing::TestWithParam<StartCase> {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("GLIMMERFOLD_DATA_DIR")) saved = old;
    // Named after the case, so that cases run in parallel processes never share a folder.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // A parameterized test's name ends in a slash and its index, as in /0, which would make a
    // nested folder.
    std::replace(name.begin(), name.end(), '/', '-');
    data = fs::path(GLIMMERFOLD_BINARY_DIR) / "setup-tests" / name;
    fs::remove_all(data);
    fs::create_directories(data);
    ::setenv("GLIMMERFOLD_DATA_DIR", data.c_str(), 1);
  }
  void TearDown() override {
    if (saved)
      ::setenv("GLIMMERFOLD_DATA_DIR", saved->c_str(), 1);
    else
      ::unsetenv("GLIMMERFOLD_DATA_DIR");
  }

  std::optional<std::string> saved;
  fs::path data;
};

TEST_P(SetupTest, LoadsTheSettingsPreparesTheWindowAndRegistersTheState) {
  const StartCase c = GetParam();
  std::ofstream(data / "settings.json") << nlohmann::json{
      {"language", "de"},
      {"start_minimized", c.start_minimized},
      {"onboarding_completed",
       c.onboarding_completed}}.dump();
  testing::HeadlessApp h;
  // The window is visible and no state exists yet, so the checks below show what setup_app itself
  // changed.
  ASSERT_TRUE(h.shell.window("main")->visible);
  EXPECT_EQ(h.app.state(), nullptr);

  std::expected<void, std::string> result;
  // setup_app runs as a posted task and its result goes into a local by reference, so wait_idle
  // must come back before result is read.
  h.shell.post([&] { result = setup_app(h.app); });
  h.shell.wait_idle();
  ASSERT_TRUE(result) << result.error();

  EXPECT_EQ(h.shell.window("main")->visible, !c.hidden);
  auto state = h.app.state();
  ASSERT_NE(state, nullptr);
  auto language = state->app_config.with([](auto& config) { return config.language; });
  ASSERT_TRUE(language);
  EXPECT_EQ(*language, "de");
  EXPECT_EQ(logs_dir(), data / "logs");

  // Commands now find the state.
  auto outcome = h.call("get_settings");
  ASSERT_TRUE(outcome.value) << outcome.value.error();
  EXPECT_NE(outcome.value->find(R"("language":"de")"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(StartMinimized, SetupTest,
                         ::testing::Values(StartCase{false, false, false},
                                           StartCase{true, false, false},
                                           StartCase{false, true, false},
                                           StartCase{true, true, true}));

TEST(PathInfo, NamesTheFoldersWithoutMakingThem) {
  std::optional<std::string> saved;
  if (const char* old = std::getenv("GLIMMERFOLD_DATA_DIR")) saved = old;
  fs::path data = fs::path(GLIMMERFOLD_BINARY_DIR) / "path-info-test" / "data";
  fs::remove_all(data.parent_path());
  ::setenv("GLIMMERFOLD_DATA_DIR", data.c_str(), 1);
  testing::HeadlessApp h;
  auto outcome = h.call("get_path_info");
  // The environment is restored before the ASSERT, which would leave the test early on failure.
  if (saved)
    ::setenv("GLIMMERFOLD_DATA_DIR", saved->c_str(), 1);
  else
    ::unsetenv("GLIMMERFOLD_DATA_DIR");
  ASSERT_TRUE(outcome.value) << outcome.value.error();
  auto info = nlohmann::ordered_json::parse(*outcome.value);
  EXPECT_EQ(info["appDataDir"], data.string());
  EXPECT_EQ(info["logDir"], (data / "logs").string());
  EXPECT_EQ(fs::path(info["tempDir"].get<std::string>()).parent_path(), fs::temp_directory_path());
  EXPECT_EQ(info["os"], "linux");
  // The answer was parsed as ordered_json, which keeps the order of the text, so the order of the
  // keys is checked too.
  EXPECT_EQ(std::vector<std::string>({"appDataDir", "logDir", "tempDir", "os"}), [&] {
    std::vector<std::string> keys;
    for (auto& [k, v] : info.items()) keys.push_back(k);
    return keys;
  }());
  EXPECT_FALSE(fs::exists(data));
}

}  // namespace
}  // namespace glimmerfold
