/*
 * Runs the version, install and path pick commands for vips and Ghostscript against scripted
 * dialogs and a bench that holds both live settings and a settings file. A command changes the
 * live settings and then saves them to disk, so the tests look at the two places separately.
 * Errors come back as plain text in std::unexpected, and the exact wording is part of what is
 * checked. Dialog answers must be scripted before the pick that uses them, and they are handed out
 * in order.
 */
#include "commands/engines.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "commands/dialog_pick.hpp"
#include "commands/ghostscript.hpp"
#include "commands/vips.hpp"
#include "guarded.hpp"
#include "infra/config/settings_store.hpp"
#include "support/engine_bench.hpp"
#include "support/headless_shell.hpp"
#include "support/poisoned.hpp"

namespace glimmerfold::commands {
namespace {

namespace fs = std::filesystem;
using infra::config::AppConfig;
using testing::EngineBench;

// Only an empty optional drops its key. A plain false or an empty string is still printed, so
// bundled set to false gives "bundled":false, while nullopt gives no bundled key at all.
TEST(EngineRecords, CompactJsonLeavesAbsentKeysOut) {
  EXPECT_EQ(commands::answer_json(EngineVersionInfo{}).dump(), R"({"found":false})");
  EXPECT_EQ(commands::answer_json(EngineVersionInfo{true, "8.14.1", "/usr/bin/vips", std::nullopt})
                .dump(),
            R"({"found":true,"version":"8.14.1","path":"/usr/bin/vips"})");
  EXPECT_EQ(
      commands::answer_json(EngineVersionInfo{false, std::nullopt, std::nullopt, false}).dump(),
      R"({"found":false,"bundled":false})");
  // A failed install carries its reason in code, and method stays in the output as an empty
  // string.
  EXPECT_EQ(commands::answer_json(install_failed(kCodeBundleMissing)).dump(),
            R"({"ok":false,"method":"","code":"bundle_missing"})");
  EXPECT_EQ(
      commands::answer_json(EngineInstallResult{true, "download", "/x", "1", std::nullopt, "d"})
          .dump(),
      R"({"ok":true,"method":"download","path":"/x","version":"1","detail":"d"})");
}

TEST(EngineCommands, SettingsThatCannotBeWrittenRejectTheInstallAndKeepThePath) {
  EngineBench bench;
  bench.link_tool("vips");
  bench.link_tool("gs");
  // The data folder is a plain file, so settings.json cannot be made.
  testing::write_bytes(bench.data.data(), "x");
  const auto vips = vips::install_vips_engine(bench.live, bench.where);
  ASSERT_FALSE(vips.has_value());
  EXPECT_TRUE(vips.error().starts_with("IO error: ")) << vips.error();
  const auto gs = ghostscript::install_ghostscript_engine(bench.live);
  ASSERT_FALSE(gs.has_value());
  EXPECT_TRUE(gs.error().starts_with("IO error: ")) << gs.error();
  // The failed save does not roll back the live settings: the path found by the install stays
  // usable in memory although the command answered with an error.
  EXPECT_EQ(bench.settings().libvips_cmd_path, (bench.dir / "bin" / "vips").string());
  EXPECT_EQ(bench.settings().ghostscript_cmd_path, (bench.dir / "bin" / "gs").string());
}

TEST(EngineCommands, PoisonedSettingsRejectEveryCommandButTheFolderPick) {
  EngineBench bench;
  bench.link_tool("vips");
  bench.link_tool("gs");
  testing::poison(bench.live);
  // Checked first because the error expectations below mean nothing unless the lock really is
  // poisoned.
  ASSERT_TRUE(bench.live.poisoned());
  platform::HeadlessShell shell;
  // Each entry reduces its command to the error text, so commands with different result types can
  // share one loop.
  const std::vector<std::function<std::string()>> commands = {
      [&] { return vips::check_vips_version(bench.live, bench.where).error(); },
      [&] { return vips::install_vips_engine(bench.live, bench.where).error(); },
      [&] { return ghostscript::check_ghostscript_version(bench.live).error(); },
      [&] { return ghostscript::install_ghostscript_engine(bench.live).error(); },
      [&] {
        shell.script_dialog(std::vector<std::string>{"/x"});
        return vips::pick_vips_path_dialog(shell, bench.live).error();
      },
      [&] {
        shell.script_dialog(std::nullopt);  // also when the user cancelled
        return ghostscript::pick_ghostscript_path_dialog(shell, bench.live).error();
      },
  };
  for (const auto& command : commands) EXPECT_EQ(command(), kPoisonedLock);
  // No command may reach the save step once the lock is poisoned, so the file must never appear.
  EXPECT_FALSE(fs::exists(bench.settings_file()));
  // The folder pick takes no settings, so the poisoned lock cannot affect it. Getting "/out" also
  // shows that the two picks above used up their own scripted answers; a leftover "/x" would come
  // out first.
  shell.script_dialog(std::vector<std::string>{"/out"});
  EXPECT_EQ(dialog_pick::pick_out_dir_dialog(shell), "/out");
}

// One tool's pick command paired with the AppConfig member it must fill. The field is a pointer to
// member, so the same test body can read either path with .*c.field.
struct PickCase {
  const char* name;
  ToolPathField field;
  std::function<std::expected<std::string, std::string>(platform::Dialogs&, Guarded<AppConfig>&)>
      pick;
};

class PathPick : public ::testing::TestWithParam<PickCase> {};

// The steps build on each other: the first cancel needs an unset path, and the second needs the
// choice stored in between.
TEST_P(PathPick, ChoiceIsStoredUnprobedCancelKeepsTheValueAndADroppedDialogIsChannelClosed) {
  EngineBench bench;
  platform::HeadlessShell shell;
  const auto& c = GetParam();
  // Cancelled before anything was set: the empty text, nothing written.
  shell.script_dialog(std::nullopt);
  EXPECT_EQ(c.pick(shell, bench.live), "");
  EXPECT_FALSE(fs::exists(bench.settings_file()));
  // Any file is accepted.
  const auto chosen = bench.dir.write("some file.txt", "not a tool");
  shell.script_dialog(std::vector<std::string>{chosen.string()});
  EXPECT_EQ(c.pick(shell, bench.live), chosen.string());
  // The choice must reach both the live settings and the file, which load_settings reads afresh.
  EXPECT_EQ(bench.settings().*c.field, chosen.string());
  EXPECT_EQ(infra::config::load_settings().*c.field, chosen.string());
  // Cancelled later: the earlier choice, the file left alone.
  fs::remove(bench.settings_file());
  shell.script_dialog(std::nullopt);
  EXPECT_EQ(c.pick(shell, bench.live), chosen.string());
  // The file was deleted just before this pick, so its absence proves that a cancel saves nothing,
  // not even an unchanged value.
  EXPECT_FALSE(fs::exists(bench.settings_file()));
  // Nothing scripted: the shell drops the dialog unanswered.
  EXPECT_EQ(c.pick(shell, bench.live), std::unexpected(std::string("channel closed")));
  // Covers all the dialogs shown above, including the cancelled and the dropped ones.
  for (const auto& request : shell.dialog_requests()) {
    EXPECT_EQ(request.kind, platform::DialogKind::open_file);
    EXPECT_TRUE(request.title.empty());
    EXPECT_TRUE(request.filters.empty());
  }
}

// The last argument turns name into the test's suffix, so names must be unique and limited to
// characters GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(Tools, PathPick,
                         ::testing::Values(PickCase{"vips", &AppConfig::libvips_cmd_path,
                                                    vips::pick_vips_path_dialog},
                                           PickCase{"ghostscript", &AppConfig::ghostscript_cmd_path,
                                                    ghostscript::pick_ghostscript_path_dialog}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EngineCommands, PathPickThatCannotSaveRejectsAndKeepsTheChoice) {
  EngineBench bench;
  testing::write_bytes(bench.data.data(), "x");
  platform::HeadlessShell shell;
  shell.script_dialog(std::vector<std::string>{"/opt/vips"});
  const auto answer = vips::pick_vips_path_dialog(shell, bench.live);
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(answer.error().starts_with("IO error: ")) << answer.error();
  // As with the installs, the live value is set before the save is tried and survives its failure.
  EXPECT_EQ(bench.settings().libvips_cmd_path, "/opt/vips");
}

}  // namespace
}  // namespace glimmerfold::commands
