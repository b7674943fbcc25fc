/*
 * Runs the vips check and install functions directly against an EngineBench, which supplies the
 * folders, the live settings and the tools. The cases are no vips at all, one on the path, one in
 * a shipped archive and one named in the settings. The check reports what it finds; a successful
 * install stores the path in the settings. Each test builds its own bench, so no stored path
 * carries over.
 */
#include "commands/vips.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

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

// Writes the archive with one stand-in "bin/vips" that answers -v.
void ship_archive(const fs::path& archive, const std::string& script) {
  fs::create_directories(archive.parent_path());
  int error = 0;
  zip_t* z = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(z, nullptr);
  // The last argument leaves the buffer with the caller, and libzip reads it when the archive is
  // closed, so script must live until zip_close returns.
  zip_source_t* src = zip_source_buffer(z, script.data(), script.size(), 0);
  const auto index = zip_file_add(z, "bin/vips", src, ZIP_FL_ENC_UTF_8);
  ASSERT_GE(index, 0);
  // The upper 16 bits hold the Unix mode: S_IFREG | 0755 is 0x81ED, stored as 0x81ED0000. It marks
  // the entry as an executable file.
  zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                   static_cast<zip_uint32_t>(S_IFREG | 0755) << 16);
  ASSERT_EQ(zip_close(z), 0);
}

TEST(VipsEngineCommands, NoVipsAnywhereAnswersNotFoundAndWritesNothing) {
  EngineBench bench;
  // No archive ships either: the interface offers no built-in engine.
  EXPECT_EQ(commands::answer_json(*vips::check_vips_version(bench.live, bench.where)).dump(),
            R"({"found":false,"bundled":false})");
  EXPECT_EQ(commands::answer_json(*vips::install_vips_engine(bench.live, bench.where)).dump(),
            R"({"ok":false,"method":"","code":"bundle_missing"})");
  EXPECT_FALSE(fs::exists(bench.settings_file()));
}

// Needs a real vips on the machine. Only the start of its version is compared, as the rest depends
// on the installed release.
TEST(VipsEngineCommands, RealVipsOnPathIsCheckedAndInstalled) {
  EngineBench bench;
  bench.link_tool("vips");
  const std::string vips = (bench.dir / "bin" / "vips").string();
  const auto check = vips::check_vips_version(bench.live, bench.where);
  ASSERT_TRUE(check.has_value());
  EXPECT_TRUE(check->found);
  EXPECT_TRUE(check->version.value_or("").starts_with("vips-8.")) << *check->version;
  EXPECT_EQ(check->path, vips);
  EXPECT_EQ(check->bundled, false);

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
  // The check alone already answers with the unpacked path and the version that the script prints,
  // so unpacking does not wait for the install.
  EXPECT_EQ(*vips::check_vips_version(bench.live, bench.where),
            (EngineVersionInfo{true, "vips-8.99-test", unpacked, true}));
  const auto installed = vips::install_vips_engine(bench.live, bench.where);
  ASSERT_TRUE(installed.has_value());
  EXPECT_EQ(commands::answer_json(*installed).dump(),
            R"({"ok":true,"method":"discovered","path":")" + unpacked +
                R"(","version":"vips-8.99-test"})");
  EXPECT_EQ(bench.settings().libvips_cmd_path, unpacked);
}

// The check runs the file, which exits with 3, so it answers not found but still names the path.
// The install accepts the same file and leaves the version out of its answer.
TEST(VipsEngineCommands, ConfiguredFileThatIsNoVipsFailsTheCheckButInstalls) {
  EngineBench bench;
  const auto fake = bench.dir.script("not-vips", "echo broken >&2\nexit 3");
  bench.configure([&](AppConfig& s) { s.libvips_cmd_path = fake.string(); });
  LogCapture logs;
  EXPECT_EQ(*vips::check_vips_version(bench.live, bench.where),
            (EngineVersionInfo{false, std::nullopt, fake.string(), false}));
  EXPECT_TRUE(logs.contains(vips::kLogTarget, spdlog::level::warn,
                            "vips -v failed for " + fake.string() + ": broken"));
  EXPECT_EQ(commands::answer_json(*vips::install_vips_engine(bench.live, bench.where)).dump(),
            R"({"ok":true,"method":"discovered","path":")" + fake.string() + R"("})");
}

}  // namespace
}  // namespace glimmerfold::commands
