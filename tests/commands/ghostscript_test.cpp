/*
 * Runs the Ghostscript version check and the install command on a bench in three states: no gs, a
 * broken configured path beside a working gs, and a gs that fails its probe. Both commands work on
 * the bench's live settings, and install may also write the settings file.
 */
#include "commands/ghostscript.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/engine_bench.hpp"
#include "support/log_capture.hpp"

namespace glimmerfold::commands {
namespace {

namespace fs = std::filesystem;
using infra::config::AppConfig;
using testing::EngineBench;
using testing::LogCapture;

TEST(GhostscriptEngineCommands, NoGhostscriptAnswersDownloadRequired) {
  EngineBench bench;
  EXPECT_EQ(commands::answer_json(*ghostscript::check_ghostscript_version(bench.live)).dump(),
            R"({"found":false})");
  EXPECT_EQ(commands::answer_json(*ghostscript::install_ghostscript_engine(bench.live)).dump(),
            R"({"ok":false,"method":"","code":"download_required"})");
  // An install that finds nothing must not leave a settings file behind.
  EXPECT_FALSE(fs::exists(bench.settings_file()));
}

TEST(GhostscriptEngineCommands, UnusableConfiguredPathIsReplacedByTheRealGhostscript) {
  EngineBench bench;
  bench.link_tool("gs");
  const std::string gs = (bench.dir / "bin" / "gs").string();
  // This script exits with 1, so the check has to pass over the configured path and report the
  // linked gs.
  const auto fake = bench.dir.script("fake-gs", "exit 1");
  bench.configure([&](AppConfig& s) { s.ghostscript_cmd_path = fake.string(); });
  const auto check = ghostscript::check_ghostscript_version(bench.live);
  ASSERT_TRUE(check.has_value());
  EXPECT_TRUE(check->found);
  EXPECT_TRUE(check->version.value_or("").contains("Ghostscript")) << *check->version;
  EXPECT_EQ(check->path, gs);

  const auto installed = ghostscript::install_ghostscript_engine(bench.live);
  ASSERT_TRUE(installed.has_value());
  EXPECT_EQ(*installed, (EngineInstallResult{true, "discovered", gs, check->version, std::nullopt,
                                             std::nullopt}));
  // Install replaces the configured path both in the settings and in the file on disk.
  EXPECT_EQ(bench.settings().ghostscript_cmd_path, gs);
  EXPECT_TRUE(testing::read_bytes(bench.settings_file()).contains(gs));
}

TEST(GhostscriptEngineCommands, GhostscriptOnPathThatFailsItsProbe) {
  EngineBench bench;
  const auto fake = bench.dir.script("bin/gs", "echo 'no such thing' >&2\nexit 2");
  LogCapture logs;
  const auto check = ghostscript::check_ghostscript_version(bench.live);
  EXPECT_EQ(*check, (EngineVersionInfo{false, std::nullopt, fake.string(), std::nullopt}));
  // Counted before install runs, so the one warning belongs to the check.
  EXPECT_EQ(logs.messages(ghostscript::kLogTarget, spdlog::level::warn).size(), 1u);
  // Install still answers ok for a gs that exits with 2, and the answer simply has no version key.
  EXPECT_EQ(commands::answer_json(*ghostscript::install_ghostscript_engine(bench.live)).dump(),
            R"({"ok":true,"method":"discovered","path":")" + fake.string() + R"("})");
}

}  // namespace
}  // namespace glimmerfold::commands
