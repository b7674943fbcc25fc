/*
 * Checks how starting at login is switched on and off through a desktop entry file, and how that
 * state is brought in line with a setting. The XdgAutostart tests redirect the configuration
 * folder to a scratch directory and look at the real file. The sync_autostart test replaces the
 * file with a fake that returns prepared results and records the calls made, and it captures the
 * log to compare the warnings.
 */
#include "infra/autostart/autostart.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/log_capture.hpp"
#include "support/scoped_env.hpp"
#include "support/scratch_dir.hpp"

namespace glimmerfold::infra::autostart {
namespace {

namespace fs = std::filesystem;
using glimmerfold::testing::LogCapture;
using glimmerfold::testing::ScopedEnv;
using glimmerfold::testing::ScratchDir;

std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(XdgAutostart, EnableWritesTheEntryAndDisableRemovesIt) {
  ScratchDir scratch;
  ScopedEnv env;
  env.set("XDG_CONFIG_HOME", (scratch / "config").string());
  // The entry belongs in the autostart folder below XDG_CONFIG_HOME, which the test does not
  // create itself; enable has to succeed without it.
  const fs::path entry = scratch / "config/autostart/com.vesk.glimmerfold.desktop";
  XdgAutostart autostart("/opt/Glimmer fold/glimmerfold");

  EXPECT_EQ(autostart.is_enabled(), false);
  ASSERT_TRUE(autostart.enable().has_value());
  EXPECT_EQ(read_text(entry),
            "[Desktop Entry]\nType=Application\nName=Glimmerfold\n"
            "Exec=\"/opt/Glimmer fold/glimmerfold\"\nTerminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  EXPECT_EQ(autostart.is_enabled(), true);

  ASSERT_TRUE(autostart.disable().has_value());
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(autostart.is_enabled(), false);
  EXPECT_TRUE(autostart.disable().has_value());  // nothing left to remove
}

TEST(XdgAutostart, AHiddenEntryIsNotEnabled) {
  ScratchDir scratch;
  ScopedEnv env;
  // With XDG_CONFIG_HOME unset, the entry is looked up in .config below HOME.
  env.set("XDG_CONFIG_HOME", std::nullopt).set("HOME", scratch.path().string());
  scratch.write(".config/autostart/com.vesk.glimmerfold.desktop",
                "[Desktop Entry]\nExec=glimmerfold\nHidden = true\n");
  XdgAutostart autostart("/usr/bin/glimmerfold");
  // The file exists, but its Hidden key switches it off, even with blanks around the equals sign.
  // Enabling has to undo that, so an existing file is no reason for enable to do nothing.
  EXPECT_EQ(autostart.is_enabled(), false);
  ASSERT_TRUE(autostart.enable().has_value());
  EXPECT_EQ(autostart.is_enabled(), true);
}

TEST(XdgAutostart, ExecQuotesThePathByTheDesktopEntryRules) {
  struct Case {
    std::string program;
    std::string exec;
  };
  // Two layers of escaping apply. Quoting the argument turns $ into \$, and the string rules of
  // the file then double the backslash, giving \\$. A backslash in the path is doubled twice and
  // ends as four. A percent sign becomes %%, since a single one starts a field code.
  const Case cases[] = {
      {"/usr/bin/glimmerfold", R"(Exec="/usr/bin/glimmerfold")"},
      {"/home/a/$HOME/x", R"(Exec="/home/a/\\$HOME/x")"},
      {"/home/a/\"q\"/x", R"(Exec="/home/a/\\"q\\"/x")"},
      {"/home/a/back\\slash", R"(Exec="/home/a/back\\\\slash")"},
      {"/home/a/100%/x", R"(Exec="/home/a/100%%/x")"},
  };
  // The line breaks on both sides make the search match the whole Exec line, not just a part of
  // it.
  for (const auto& c : cases)
    EXPECT_NE(autostart_entry_text(c.program).find("\n" + c.exec + "\n"), std::string::npos)
        << autostart_entry_text(c.program);
}

// Stands in for the desktop entry: the test sets what the query and the change return, and the
// fake notes which change was requested.
class FakeAutostart : public Autostart {
 public:
  std::expected<bool, std::string> state;
  std::vector<std::string> calls;
  std::expected<void, std::string> apply_result;
  std::expected<bool, std::string> is_enabled() override { return state; }
  std::expected<void, std::string> enable() override {
    calls.push_back("enable");
    return apply_result;
  }
  std::expected<void, std::string> disable() override {
    calls.push_back("disable");
    return apply_result;
  }
};

TEST(SyncAutostart, WritesOnlyWhenTheStateDiffers) {
  struct Case {
    std::expected<bool, std::string> state;
    bool desired;
    std::expected<void, std::string> apply_result;
    std::vector<std::string> calls;
    std::vector<std::string> warnings;
  };
  const std::unexpected<std::string> broken("broken");
  // An empty apply_result is a success. When the state cannot be read, the wanted value is set
  // anyway and the failed query only gives a warning. The single error object fits both result
  // types.
  const Case cases[] = {
      {true, true, {}, {}, {}},
      {false, false, {}, {}, {}},
      {false, true, {}, {"enable"}, {}},
      {true, false, {}, {"disable"}, {}},
      {broken,
       true,
       {},
       {"enable"},
       {"autostart is_enabled failed: broken; falling back to direct set"}},
      {false, true, broken, {"enable"}, {"autostart apply failed: broken"}},
  };
  for (const auto& c : cases) {
    FakeAutostart fake;
    fake.state = c.state;
    fake.apply_result = c.apply_result;
    LogCapture logs;
    const auto synced = sync_autostart(fake, c.desired);
    // Only a failed change is the caller's failure; its reason is the change's own.
    EXPECT_EQ(synced, c.apply_result);
    EXPECT_EQ(fake.calls, c.calls);
    EXPECT_EQ(logs.messages("glimmerfold_lib::infra::autostart", spdlog::level::warn), c.warnings);
    // The line above compares warnings of one logger only; the total count makes sure that nothing
    // else was logged.
    EXPECT_EQ(logs.lines().size(), c.warnings.size());
  }
}

}  // namespace
}  // namespace glimmerfold::infra::autostart
