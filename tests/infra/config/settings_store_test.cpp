/*
 * Checks how settings are loaded from and saved to a data folder on disk, through the returned
 * record, the bytes left in the files and the logged lines. Loading gives a usable record in each
 * case tested: what was read, an imported legacy file, or the defaults when nothing can be read.
 * The tests therefore look mainly at what happens around it, such as whether a backup was made,
 * whether the file was rewritten and what was logged. The fixture supplies the folders and
 * captures the log; the process environment and the current folder are shared state that tests
 * must put back.
 */
#include "infra/config/settings_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>

#include "infra/config/builtin_plans.hpp"
#include "infra/config/fields.hpp"
#include "infra/json/record_writer.hpp"
#include "support/data_folder.hpp"
#include "support/file_size_limit.hpp"
#include "support/log_capture.hpp"

namespace glimmerfold::infra::config {
namespace {

namespace fs = std::filesystem;
using glimmerfold::testing::DataFolder;
using glimmerfold::testing::FileSizeLimit;
using glimmerfold::testing::LogCapture;
using glimmerfold::testing::read_bytes;
using glimmerfold::testing::ScopedEnv;
using glimmerfold::testing::write_bytes;
using spdlog::level::info;
using spdlog::level::warn;
using Lines = std::vector<std::string>;

constexpr std::string_view kTarget = "glimmerfold_lib::infra::config";
constexpr std::string_view kMigrations = "glimmerfold_lib::infra::migrations";

std::string pretty(const AppConfig& config) {
  std::string text;
  text += infra::json::write_json_pretty(config);
  return text;
}

// Keeps just the permission bits, since st_mode also carries the file type. The struct starts
// zeroed so that a failed stat does not leave random bits to compare.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

class SettingsStore : public ::testing::Test {
 protected:
  fs::path settings() const { return folder.data() / "settings.json"; }
  fs::path backup() const { return folder.data() / "settings.json.bak"; }
  void legacy(std::string_view text) const { write_bytes(folder.legacy() / "conf.json", text); }
  DataFolder folder;
  LogCapture capture;
};

// Loading alone must leave no trace: no folder, no file, no log line. The first save then creates
// both, open to the owner only, and the saved bytes equal the indented writer's text.
TEST_F(SettingsStore, FirstStartUsesDefaultsAndTheFirstSaveCreatesPrivateFiles) {
  EXPECT_EQ(load_settings(), build_default_config());
  EXPECT_FALSE(fs::exists(folder.data()));
  EXPECT_TRUE(capture.lines().empty());

  auto config = build_default_config();
  config.mcp.token = "secret";
  ASSERT_TRUE(save_settings(config));
  EXPECT_EQ(read_bytes(settings()), pretty(config));
  EXPECT_EQ(mode_of(folder.data()), 0700u);
  EXPECT_EQ(mode_of(settings()), 0600u);
  EXPECT_EQ(load_settings(), config);
}

// The legacy plan has an empty id and is still taken over unchanged, without the built-in plans
// being added. The record gets the current version 3, which the legacy text lacks, and is written
// to settings.json during the load.
TEST_F(SettingsStore, FirstStartImportsLegacyPlansAsTheyAre) {
  legacy(
      R"({"prefix":"old-","plans":[{"id":"","name":"Default","isDefault":true,"enable":true}]})");
  auto config = load_settings();
  EXPECT_EQ(config.prefix, "old-");
  ASSERT_EQ(config.plans.size(), 1u);
  EXPECT_EQ(config.plans[0].name, "Default");
  EXPECT_EQ(config.plans[0].id, "");
  EXPECT_EQ(config.version, 3);
  EXPECT_EQ(read_bytes(settings()), pretty(config));
  EXPECT_EQ(capture.messages(kTarget, info),
            Lines{"imported legacy Glimmerfold 1.x conf.json into settings"});

  // The second load finds settings.json in place, so it gives the same record without importing or
  // logging again.
  LogCapture second;
  EXPECT_EQ(load_settings(), config);
  EXPECT_TRUE(second.lines().empty());
}

// Text that cannot be parsed is copied aside, and loading leaves settings.json itself as it was.
// Positions in the warning come from the parser: in {"version": 3,} the comma is character 14, so
// the brace that makes it a trailing comma is at column 15.
TEST_F(SettingsStore, CorruptFileIsCopiedToTheBackupAndDefaultsAreUsed) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"", "EOF while parsing a value at line 1 column 1"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{\"version\": 3,}", "trailing comma at line 1 column 15"},
  };
  for (const auto& c : cases) {
    LogCapture lines;
    // A backup already in place shows that the new copy replaces it.
    write_bytes(backup(), "an older backup");
    write_bytes(settings(), c.text);
    EXPECT_EQ(load_settings(), build_default_config()) << c.text;
    EXPECT_EQ(read_bytes(backup()), c.text);
    EXPECT_EQ(read_bytes(settings()), c.text);
    EXPECT_EQ(lines.messages(kTarget, warn),
              Lines{"settings.json corrupted, backed up to " + backup().string() + ": " + c.error});
  }
}

TEST_F(SettingsStore, ACorruptFileWhoseBackupFailsIsNotSaidBackedUpAndStays) {
  struct Case {
    std::string name;
    std::function<void()> block;  // makes the copy fail
    // Undoes block, so that the checks and cleanup that follow find a normal folder again.
    std::function<void()> unblock;
  };
  const std::vector<Case> cases = {
      {"a folder in the backup's place", [&] { fs::create_directories(backup() / "inner"); },
       [&] { fs::remove_all(backup()); }},
      {"a read-only data folder", [&] { ::chmod(folder.data().c_str(), 0500); },
       [&] { ::chmod(folder.data().c_str(), 0700); }},
  };
  for (const auto& c : cases) {
    // Permission bits do not hold back the superuser, so for root the copy would succeed and the
    // expected warning would not appear.
    if (c.name == "a read-only data folder" && ::geteuid() == 0) continue;  // root writes anyway
    LogCapture lines;
    write_bytes(settings(), "{\"version\": 3,}");
    // Must come after the settings file is written, because the block may also stop files from
    // being created in the folder.
    c.block();
    EXPECT_EQ(load_settings(), build_default_config()) << c.name;
    EXPECT_EQ(lines.messages(kTarget, warn),
              Lines{"settings.json corrupted, not backed up: trailing comma at line 1 column 15"})
        << c.name;
    // The checks before this one are EXPECT, not ASSERT: a failed ASSERT would return at once and
    // leave the folder blocked.
    c.unblock();
    EXPECT_EQ(read_bytes(settings()), "{\"version\": 3,}") << c.name;
    EXPECT_FALSE(fs::is_regular_file(backup())) << c.name;
  }
}

// Failing to read the file as text is logged as an IO error, not as corruption. A regular file is
// still copied to the backup, while a folder in its place leaves nothing to copy.
TEST_F(SettingsStore, UnreadableFileIsAnIoErrorAndAFileIsKeptAsTheBackup) {
  // The text {} in little-endian UTF-16 with its byte order mark. The length is passed because the
  // zero bytes would otherwise cut the string short.
  const std::string utf16("\xff\xfe{\0}\0", 6);
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
    std::string error;
    std::optional<std::string> kept;  // the backup's bytes; none: no backup
  };
  const std::vector<Case> cases = {
      {"utf16", [&](const fs::path& p) { write_bytes(p, utf16); },
       "IO error: stream did not contain valid UTF-8", utf16},
      {"folder", [](const fs::path& p) { fs::create_directories(p / "inner"); },
       "IO error: Is a directory", std::nullopt},
  };
  for (const auto& c : cases) {
    LogCapture lines;
    // Clears the previous case's file and backup; a leftover file would keep the folder case from
    // being set up, and a leftover backup would fail its last check.
    fs::remove_all(folder.data());
    c.make(settings());
    EXPECT_EQ(load_settings(), build_default_config()) << c.name;
    const std::string saved = c.kept ? ", backed up to " + backup().string() : "";
    EXPECT_EQ(lines.messages(kTarget, warn),
              Lines{"failed to load settings from " + settings().string() + ": " + c.error + saved})
        << c.name;
    if (c.kept) {
      // The defaults' next save replaces the file; the user's bytes stay in the backup.
      ASSERT_TRUE(save_settings(build_default_config())) << c.name;
      EXPECT_EQ(read_bytes(backup()), *c.kept) << c.name;
    } else {
      EXPECT_FALSE(fs::exists(backup())) << c.name;
    }
  }
  EXPECT_TRUE(fs::is_directory(settings() / "inner"));
}

// An older version is raised to 3, its empty plan list filled with the built-ins, and the result
// saved at once. For a current file the built-ins are filled in too, but the file stays untouched.
TEST_F(SettingsStore, OlderVersionIsMigratedAndWrittenBackCurrentOneNever) {
  write_bytes(settings(), R"({"version": 2, "prefix": "p", "plans": []})");
  auto migrated = load_settings();
  EXPECT_EQ(migrated.version, 3);
  EXPECT_EQ(migrated.prefix, "p");
  EXPECT_EQ(migrated.plans, build_builtin_plans());
  EXPECT_EQ(read_bytes(settings()), pretty(migrated));
  EXPECT_EQ(capture.messages(kMigrations, info),
            (Lines{"migrating app config from version 2 to 3"}));

  // A current file with an empty plan list gets the built-ins in memory only.
  const std::string current = R"({"version": 3, "plans": [], "prefix": "q"})";
  // Key order and spacing here differ from what the writer produces, so even a rewrite with equal
  // values would show in the byte comparison.
  write_bytes(settings(), current);
  auto loaded = load_settings();
  EXPECT_EQ(loaded.plans, build_builtin_plans());
  EXPECT_EQ(loaded.prefix, "q");
  EXPECT_EQ(read_bytes(settings()), current);
}

// A failed write-back must not swap the user's settings for defaults: the next save would
// then overwrite them on disk.
TEST_F(SettingsStore, FailedWriteBackKeepsTheRecordThatWasRead) {
  const std::string old = R"({"version": 1, "prefix": "mine", "mcp": {"token": "t0ken"}})";
  write_bytes(settings(), old);
  // The limit lives only inside the lambda, so it hits the write-back during loading but neither
  // the setup before it nor the checks after it.
  const auto config = [] {
    FileSizeLimit limit(16);
    return load_settings();
  }();
  EXPECT_EQ(config.prefix, "mine");
  EXPECT_EQ(config.mcp.token, "t0ken");
  // The migration still took effect in memory, although the file on disk keeps version 1.
  EXPECT_EQ(config.version, 3);
  EXPECT_EQ(read_bytes(settings()), old);
  EXPECT_EQ(
      capture.messages(kTarget, warn),
      Lines{"failed to load settings from " + settings().string() + ": IO error: File too large"});
}

// The import is logged before its write fails, so both lines appear. No partial settings.json may
// remain, since a later load would find that instead of the legacy file.
TEST_F(SettingsStore, FailedWriteAfterLegacyImportKeepsTheImportedRecord) {
  legacy(R"({"prefix":"legacy-"})");
  const auto config = [] {
    FileSizeLimit limit(16);
    return load_settings();
  }();
  EXPECT_EQ(config.prefix, "legacy-");
  EXPECT_FALSE(fs::exists(settings()));
  EXPECT_EQ(capture.messages(kTarget, info),
            Lines{"imported legacy Glimmerfold 1.x conf.json into settings"});
  EXPECT_EQ(
      capture.messages(kTarget, warn),
      Lines{"failed to load settings from " + settings().string() + ": IO error: File too large"});
}

TEST_F(SettingsStore, RelativeDataFolderStaysRelativeToTheCurrentFolder) {
  const auto cwd = fs::current_path();
  fs::current_path(folder.root());
  ScopedEnv env;
  env.set("GLIMMERFOLD_DATA_DIR", "rel/data");
  auto config = build_default_config();
  config.suffix = "-rel";
  auto saved = save_settings(config);
  auto loaded = load_settings();
  // The current folder belongs to the whole process, so it is restored before the first ASSERT,
  // which could leave the test early.
  fs::current_path(cwd);
  ASSERT_TRUE(saved);
  EXPECT_EQ(loaded, config);
  EXPECT_EQ(read_bytes(folder.root() / "rel" / "data" / "settings.json"), pretty(config));
}

// When none of the three variables leads to a folder, loading logs a warning and falls back to the
// defaults, while saving has no fallback and returns the error.
TEST_F(SettingsStore, UnresolvableDataFolder) {
  ScopedEnv env;
  env.set("GLIMMERFOLD_DATA_DIR", "").set("XDG_DATA_HOME", std::nullopt).set("HOME", std::nullopt);
  EXPECT_EQ(load_settings(), build_default_config());
  EXPECT_EQ(capture.messages(kTarget, warn),
            Lines{"settings path resolution failed: Path resolution failed: unknown path"});
  EXPECT_EQ(config_error_to_string(save_settings(build_default_config()).error()),
            "Path resolution failed: unknown path");
}

// Follows one guarded record through a good save, a failed save and a lock that can no longer be
// used, comparing memory with disk along the way.
TEST_F(SettingsStore, SaveVipsPathSetting) {
  Guarded<AppConfig> live(build_default_config());
  EXPECT_EQ(save_vips_path_setting(live, "/opt/vips/bin/vips").value(), "/opt/vips/bin/vips");
  EXPECT_EQ(load_settings().libvips_cmd_path, "/opt/vips/bin/vips");

  // A failed save keeps the new path in memory and reports the store's text.
  {
    FileSizeLimit limit(16);
    EXPECT_EQ(save_vips_path_setting(live, std::string("/x/\xff/vips")).error(),
              "IO error: File too large");
  }
  // The invalid byte was turned into U+FFFD, three bytes in UTF-8, before the path was stored in
  // memory.
  EXPECT_EQ(live.with([](AppConfig& c) { return c.libvips_cmd_path; }).value(),
            "/x/\xEF\xBF\xBD/vips");

  // The exception reaches the caller, but it also marks the lock as poisoned, so the next save is
  // refused with an error instead of working on a record that may be half changed.
  EXPECT_THROW(live.with([](AppConfig&) -> int { throw std::runtime_error("task failed"); }),
               std::runtime_error);
  EXPECT_EQ(save_vips_path_setting(live, "/other/vips").error(),
            "poisoned lock: another task failed inside");
  // Neither the failed nor the refused save reached the disk, which still has the first path.
  EXPECT_EQ(load_settings().libvips_cmd_path, "/opt/vips/bin/vips");
}

}  // namespace
}  // namespace glimmerfold::infra::config
