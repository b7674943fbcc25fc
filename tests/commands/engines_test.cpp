#include "commands/engines.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/dialog_pick.hpp"
#include "commands/ghostscript.hpp"
#include "commands/vips.hpp"
#include "guarded.hpp"
#include "infra/config/settings_store.hpp"
#include "infra/vips/probes.hpp"
#include "support/data_folder.hpp"
#include "support/headless_shell.hpp"
#include "support/log_capture.hpp"
#include "support/poisoned.hpp"
#include "support/scoped_env.hpp"
#include "support/scratch_dir.hpp"

namespace glimmerfold::commands {
namespace {

namespace fs = std::filesystem;
using infra::config::AppConfig;
using testing::DataFolder;
using testing::LogCapture;
using testing::ScopedEnv;
using testing::ScratchDir;

// A temporary data folder, a PATH holding only the tools a test links in, and no archive.
struct EngineBench {
  DataFolder data;
  ScratchDir dir;
  ScopedEnv env;
  Guarded<AppConfig> live{AppConfig{}};
  infra::vips::VipsLocations where{data.data(), dir / "resources", "vips-test.zip"};

  EngineBench() {
    fs::create_directories(dir / "bin");
    env.set("PATH", (dir / "bin").string());
  }
  // Puts a real tool on PATH under its own name.
  void link_tool(const std::string& name) {
    fs::create_symlink("/usr/bin/" + name, dir / "bin" / name);
  }
  fs::path settings_file() const { return data.data() / "settings.json"; }
  AppConfig settings() {
    return *live.with([](AppConfig& s) { return s; });
  }
  void configure(std::function<void(AppConfig&)> change) { (void)live.with(change); }
};

// Writes the archive with one stand-in "bin/vips" that answers -v.
void ship_archive(const fs::path& archive, const std::string& script) {
  fs::create_directories(archive.parent_path());
  int error = 0;
  zip_t* z = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(z, nullptr);
  zip_source_t* src = zip_source_buffer(z, script.data(), script.size(), 0);
  const auto index = zip_file_add(z, "bin/vips", src, ZIP_FL_ENC_UTF_8);
  ASSERT_GE(index, 0);
  zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                   static_cast<zip_uint32_t>(S_IFREG | 0755) << 16);
  ASSERT_EQ(zip_close(z), 0);
}

TEST(EngineRecords, CompactJsonLeavesAbsentKeysOut) {
  EXPECT_EQ(to_json(EngineVersionInfo{}).dump(), R"({"found":false})");
  EXPECT_EQ(to_json(EngineVersionInfo{true, "8.14.1", "/usr/bin/vips"}).dump(),
            R"({"found":true,"version":"8.14.1","path":"/usr/bin/vips"})");
  EXPECT_EQ(to_json(install_failed(kCodeBundleMissing)).dump(),
            R"({"ok":false,"method":"","code":"bundle_missing"})");
  EXPECT_EQ(to_json(EngineInstallResult{true, "download", "/x", "1", std::nullopt, "d"}).dump(),
            R"({"ok":true,"method":"download","path":"/x","version":"1","detail":"d"})");
}

TEST(VipsEngineCommands, NoVipsAnywhereAnswersNotFoundAndWritesNothing) {
  EngineBench bench;
  EXPECT_EQ(to_json(*vips::check_vips_version(bench.live, bench.where)).dump(),
            R"({"found":false})");
  EXPECT_EQ(to_json(*vips::install_vips_engine(bench.live, bench.where)).dump(),
            R"({"ok":false,"method":"","code":"bundle_missing"})");
  EXPECT_FALSE(fs::exists(bench.settings_file()));
}

TEST(VipsEngineCommands, RealVipsOnPathIsCheckedAndInstalled) {
  EngineBench bench;
  bench.link_tool("vips");
  const std::string vips = (bench.dir / "bin" / "vips").string();
  const auto check = vips::check_vips_version(bench.live, bench.where);
  ASSERT_TRUE(check.has_value());
  EXPECT_TRUE(check->found);
  EXPECT_TRUE(check->version.value_or("").starts_with("vips-8.")) << *check->version;
  EXPECT_EQ(check->path, vips);

  const auto installed = vips::install_vips_engine(bench.live, bench.where);
  ASSERT_TRUE(installed.has_value());
  EXPECT_EQ(*installed, (EngineInstallResult{true, "discovered", vips, check->version, std::nullopt,
                                             std::nullopt}));
  EXPECT_EQ(bench.settings().libvips_cmd_path, vips);
  EXPECT_TRUE(testing::read_bytes(bench.settings_file()).contains(vips));
  // A second install finds the configured path again and rewrites the same value.
  fs::remove(bench.settings_file());
  EXPECT_EQ(vips::install_vips_engine(bench.live, bench.where)->method, "discovered");
  EXPECT_TRUE(testing::read_bytes(bench.settings_file()).contains(vips));
}

TEST(VipsEngineCommands, ArchiveThatShipsIsUnpackedAndStored) {
  EngineBench bench;
  ship_archive(bench.dir / "resources" / "vips-test.zip", "#!/bin/sh\necho vips-8.99-test\n");
  const std::string unpacked = (bench.data.data() / "vips" / "bin" / "vips").string();
  EXPECT_EQ(*vips::check_vips_version(bench.live, bench.where),
            (EngineVersionInfo{true, "vips-8.99-test", unpacked}));
  const auto installed = vips::install_vips_engine(bench.live, bench.where);
  ASSERT_TRUE(installed.has_value());
  EXPECT_EQ(to_json(*installed).dump(), R"({"ok":true,"method":"discovered","path":")" + unpacked +
                                            R"(","version":"vips-8.99-test"})");
  EXPECT_EQ(bench.settings().libvips_cmd_path, unpacked);
}

TEST(VipsEngineCommands, ConfiguredFileThatIsNoVipsFailsTheCheckButInstalls) {
  EngineBench bench;
  const auto fake = bench.dir.script("not-vips", "echo broken >&2\nexit 3");
  bench.configure([&](AppConfig& s) { s.libvips_cmd_path = fake.string(); });
  LogCapture logs;
  EXPECT_EQ(*vips::check_vips_version(bench.live, bench.where),
            (EngineVersionInfo{false, std::nullopt, fake.string()}));
  EXPECT_TRUE(logs.contains(vips::kLogTarget, spdlog::level::warn,
                            "vips -v failed for " + fake.string() + ": broken"));
  EXPECT_EQ(to_json(*vips::install_vips_engine(bench.live, bench.where)).dump(),
            R"({"ok":true,"method":"discovered","path":")" + fake.string() + R"("})");
}

TEST(VipsEngineCommands, VersionProbeOfAProgramThatNeverExitsEndsAtItsLimit) {
  ScratchDir dir;
  const auto stuck = dir.script("stuck", "exec sleep 60");
  const auto answer = infra::vips::probe_vips_version(stuck, std::chrono::milliseconds(200));
  EXPECT_EQ(answer, std::unexpected(std::string("vips -v did not answer within 200 ms")));
}

TEST(GhostscriptEngineCommands, NoGhostscriptAnswersDownloadRequired) {
  EngineBench bench;
  EXPECT_EQ(to_json(*ghostscript::check_ghostscript_version(bench.live)).dump(),
            R"({"found":false})");
  EXPECT_EQ(to_json(*ghostscript::install_ghostscript_engine(bench.live)).dump(),
            R"({"ok":false,"method":"","code":"download_required"})");
  EXPECT_FALSE(fs::exists(bench.settings_file()));
}

TEST(GhostscriptEngineCommands, UnusableConfiguredPathIsReplacedByTheRealGhostscript) {
  EngineBench bench;
  bench.link_tool("gs");
  const std::string gs = (bench.dir / "bin" / "gs").string();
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
  EXPECT_EQ(bench.settings().ghostscript_cmd_path, gs);
  EXPECT_TRUE(testing::read_bytes(bench.settings_file()).contains(gs));
}

TEST(GhostscriptEngineCommands, GhostscriptOnPathThatFailsItsProbe) {
  EngineBench bench;
  const auto fake = bench.dir.script("bin/gs", "echo 'no such thing' >&2\nexit 2");
  LogCapture logs;
  const auto check = ghostscript::check_ghostscript_version(bench.live);
  EXPECT_EQ(*check, (EngineVersionInfo{false, std::nullopt, fake.string()}));
  EXPECT_EQ(logs.messages(ghostscript::kLogTarget, spdlog::level::warn).size(), 1u);
  EXPECT_EQ(to_json(*ghostscript::install_ghostscript_engine(bench.live)).dump(),
            R"({"ok":true,"method":"discovered","path":")" + fake.string() + R"("})");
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
  EXPECT_EQ(bench.settings().libvips_cmd_path, (bench.dir / "bin" / "vips").string());
  EXPECT_EQ(bench.settings().ghostscript_cmd_path, (bench.dir / "bin" / "gs").string());
}

TEST(EngineCommands, PoisonedSettingsRejectEveryCommandButTheFolderPick) {
  EngineBench bench;
  bench.link_tool("vips");
  bench.link_tool("gs");
  testing::poison(bench.live);
  ASSERT_TRUE(bench.live.poisoned());
  platform::HeadlessShell shell;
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
  EXPECT_FALSE(fs::exists(bench.settings_file()));
  shell.script_dialog(std::vector<std::string>{"/out"});
  EXPECT_EQ(dialog_pick::pick_out_dir_dialog(shell), "/out");
}

struct PickCase {
  const char* name;
  ToolPathField field;
  std::function<std::expected<std::string, std::string>(platform::Dialogs&, Guarded<AppConfig>&)>
      pick;
};

class PathPick : public ::testing::TestWithParam<PickCase> {};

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
  EXPECT_EQ(bench.settings().*c.field, chosen.string());
  EXPECT_EQ(infra::config::load_settings().*c.field, chosen.string());
  // Cancelled later: the earlier choice, the file left alone.
  fs::remove(bench.settings_file());
  shell.script_dialog(std::nullopt);
  EXPECT_EQ(c.pick(shell, bench.live), chosen.string());
  EXPECT_FALSE(fs::exists(bench.settings_file()));
  // Nothing scripted: the shell drops the dialog unanswered.
  EXPECT_EQ(c.pick(shell, bench.live), std::unexpected(std::string("channel closed")));
  for (const auto& request : shell.dialog_requests()) {
    EXPECT_EQ(request.kind, platform::DialogKind::open_file);
    EXPECT_TRUE(request.title.empty());
    EXPECT_TRUE(request.filters.empty());
  }
}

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
  EXPECT_EQ(bench.settings().libvips_cmd_path, "/opt/vips");
}

}  // namespace
}  // namespace glimmerfold::commands
