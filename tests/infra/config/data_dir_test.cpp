/*
 * Checks which folder the environment selects for the data, which one for the legacy data, and how
 * configuration errors read as text. Each folder test walks a table of environments, puts the
 * row's five variables in place and only then calls the function, so a result depends on the row
 * and not on the machine. The error test sends each kind of error through three ways of formatting
 * and expects the same text from all.
 */
#include "infra/config/data_dir.hpp"

#include <gtest/gtest.h>

#include "support/data_folder.hpp"

namespace glimmerfold::infra::config {
namespace {

using testing::ScopedEnv;
using Env = std::optional<std::string>;

struct Environment {
  Env data_dir, xdg_data, xdg_config, appdata, home;
};

// Sets the five variables of one case for its lifetime.
struct ScopedEnvironment {
  explicit ScopedEnvironment(const Environment& e) {
    // All five are set for every case, even those a function should ignore, so that no value of
    // the host's session can decide a result.
    env.set("GLIMMERFOLD_DATA_DIR", e.data_dir)
        .set("XDG_DATA_HOME", e.xdg_data)
        .set("XDG_CONFIG_HOME", e.xdg_config)
        .set("APPDATA", e.appdata)
        .set("HOME", e.home);
  }
  ScopedEnv env;
};

TEST(DataDir, FollowsOverrideThenXdgThenHome) {
  struct Case {
    Environment env;
    std::string expected;  // the path, or the error's text
  };
  // An empty override counts as absent, so the third row moves on to /xdg. A relative override is
  // taken as it stands, but a relative XDG_DATA_HOME is passed over in favour of HOME.
  const std::vector<Case> cases = {
      {{"/srv/gf", "/xdg", {}, {}, "/home/u"}, "/srv/gf"},
      {{"relative/dir", {}, {}, {}, "/home/u"}, "relative/dir"},
      {{"", "/xdg", {}, {}, "/home/u"}, "/xdg/com.vesk.glimmerfold"},
      {{{}, {}, {}, {}, "/home/u"}, "/home/u/.local/share/com.vesk.glimmerfold"},
      {{{}, "", {}, {}, "/home/u"}, "/home/u/.local/share/com.vesk.glimmerfold"},
      {{{}, "not/absolute", {}, {}, "/home/u"}, "/home/u/.local/share/com.vesk.glimmerfold"},
      {{{}, {}, {}, {}, {}}, "Path resolution failed: unknown path"},
      {{{}, {}, {}, {}, ""}, "Path resolution failed: unknown path"},
  };
  for (const auto& c : cases) {
    // The variables hold only while this object lives, so it needs a name and must still exist
    // when the function reads them.
    ScopedEnvironment env(c.env);
    auto dir = data_dir();
    EXPECT_EQ(dir ? dir->string() : config_error_to_string(dir.error()), c.expected) << c.expected;
  }
}

TEST(LegacyDataDir, FollowsAppdataThenXdgConfigAndIsNeverTheDataFolder) {
  struct Case {
    Environment env;
    std::optional<std::string> expected;
  };
  // A candidate equal to the data folder gives nothing, and the comparison is not by plain text:
  // /roaming/./Glimmerfold/ still matches /roaming/Glimmerfold. In the last row both lie under
  // /home/u/.config but end in different names, so the legacy folder stands.
  const std::vector<Case> cases = {
      {{"/d", {}, "/cfg", "/roaming", "/home/u"}, "/roaming/Glimmerfold"},
      {{"/d", {}, "/cfg", {}, "/home/u"}, "/cfg/Glimmerfold"},
      {{"/d", {}, "", "", "/home/u"}, "/home/u/.config/Glimmerfold"},
      {{"/d", {}, {}, {}, {}}, std::nullopt},
      {{"/roaming/Glimmerfold", {}, {}, "/roaming", {}}, std::nullopt},
      {{"/roaming/./Glimmerfold/", {}, {}, "/roaming", {}}, std::nullopt},
      {{{}, "/home/u/.config", {}, {}, "/home/u"}, "/home/u/.config/Glimmerfold"},
  };
  for (const auto& c : cases) {
    ScopedEnvironment env(c.env);
    auto dir = legacy_data_dir();
    EXPECT_EQ(dir ? std::optional(dir->string()) : std::nullopt, c.expected)
        << c.expected.value_or("none");
  }
}

TEST(ConfigError, ShowsEachKindWithItsPrefix) {
  struct Case {
    ConfigError error;
    std::string text;
  };
  const std::vector<Case> cases = {
      {ConfigError::from_io(std::make_error_code(std::errc::permission_denied)),
       "IO error: Permission denied"},
      {ConfigError::json("bad"), "JSON error: bad"},
      {ConfigError::path_resolution("unknown path"), "Path resolution failed: unknown path"},
      {ConfigError::validation("port"), "Validation failed: port"},
      {ConfigError::other("plain"), "plain"},
  };
  for (const auto& c : cases) {
    // Text already in the sink shows that the formatter appends and does not overwrite.
    std::string sink = "> ";
    fmt_config_error(c.error, sink);
    EXPECT_EQ(sink, "> " + c.text);
    EXPECT_EQ(fmt::format("{}", c.error), c.text);
    EXPECT_EQ(config_error_to_string(c.error), c.text);
  }
}

}  // namespace
}  // namespace glimmerfold::infra::config
