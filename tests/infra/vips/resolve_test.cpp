/*
 * Exercises how a vips executable is found: a configured file first, then a copy unpacked from a
 * bundled ZIP archive, then PATH. Folders lays out scratch data and app folders, make_zip fills
 * the archive, and ensure_resource_vips or resolve_vips is called on the result. The marker file
 * .vips-version in the unpack folder links one call to the next: its text, together with the
 * presence of bin/vips, decides whether a later call unpacks again. Failures are checked through
 * captured log lines, because the functions answer them with an empty optional.
 */
#include "infra/vips/resolve.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "support/log_capture.hpp"
#include "support/scratch_dir.hpp"

namespace glimmerfold::infra::vips {
namespace {

namespace fs = std::filesystem;
using glimmerfold::testing::LogCapture;
using glimmerfold::testing::ScratchDir;

constexpr std::string_view kTarget = "glimmerfold_lib::infra::vips";

// An empty unix_mode means the test sets no mode for the entry; a value is stored in the archive
// as Unix permission bits.
struct Entry {
  std::string name;  // ends with "/" for a folder
  std::string content;
  std::optional<mode_t> unix_mode;
};

// Writes a ZIP archive with the entries in order.
void make_zip(const fs::path& path, const std::vector<Entry>& entries) {
  fs::create_directories(path.parent_path());
  int error = 0;
  // ZIP_TRUNCATE discards an archive already at this path, so a test can write a second one under
  // the same name.
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(z, nullptr);
  for (const auto& e : entries) {
    zip_int64_t index;
    if (e.name.ends_with('/')) {
      index = zip_dir_add(z, e.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      // The last argument, 0, leaves the bytes owned by the caller, and libzip reads them in
      // zip_close, not here. The entries must therefore stay alive until the archive is closed.
      zip_source_t* src = zip_source_buffer(z, e.content.data(), e.content.size(), 0);
      index = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
    }
    ASSERT_GE(index, 0) << e.name << ": " << zip_strerror(z);
    // ZIP keeps Unix modes in the upper 16 bits of the external attributes: 0755 with S_IFREG is
    // 0x81ED, stored as 0x81ED0000.
    if (e.unix_mode)
      zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(S_IFREG | *e.unix_mode) << 16);
  }
  ASSERT_EQ(zip_close(z), 0);
}

// An empty optional means the file could not be opened, which keeps a missing file apart from an
// empty one.
std::optional<std::string> read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sets an environment variable for one test and puts the old value back.
class EnvVar {
 public:
  // The old value is copied before setenv runs, since the pointer from getenv may not survive the
  // change. The name is kept as a bare pointer and must outlive the object, as a string literal
  // does. The environment belongs to the whole process, so no other thread may read it while it
  // changes.
  EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
  }
  ~EnvVar() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

const std::string kFakeVips = "#!/bin/sh\necho vips-from-archive\n";

// Members are initialised in the order they are declared, so dir has to stand before where, which
// is built from it.
struct Folders {
  ScratchDir dir;
  VipsLocations where{dir / "data", dir / "app", "vips-test.zip"};
  fs::path archive() const { return dir / "app" / "vips-test.zip"; }
  fs::path target() const { return dir / "data" / "vips"; }
};

TEST(ResourceArchive, UnpacksSafeEntriesAndWritesTheMarker) {
  Folders f;
  // Names are judged after their dots are resolved: lib/./ok/../kept ends as lib/kept and is
  // unpacked, while lib/../../escaped2 climbs out of the target to data/escaped2 and is skipped.
  // The absolute, drive-letter and backslash entries are skipped as well. The test sets no mode
  // for bin/vips, yet it must end up executable.
  make_zip(f.archive(), {
                            {"VERSION", "8.14.1-gf\n", {}},
                            {"bin/", "", {}},
                            {"bin/vips", kFakeVips, {}},
                            {"lib/libvips.so", "elf", 0644},
                            {"share/tool", "x", 0755},
                            {"__MACOSX/bin/._vips", "junk", {}},
                            {"../escaped", "bad", {}},
                            {"lib/../../escaped2", "bad", {}},
                            {"/abs", "bad", {}},
                            {"C:/drive", "bad", {}},
                            {"..\\win-escaped", "bad", {}},
                            {"lib/./ok/../kept", "kept", {}},
                        });
  LogCapture logs;
  auto exe = ensure_resource_vips(f.where);
  ASSERT_EQ(exe, f.target() / "bin/vips");
  EXPECT_EQ(read_text(f.target() / ".vips-version"), "8.14.1-gf\n");
  EXPECT_EQ(read_text(f.target() / "lib/libvips.so"), "elf");
  EXPECT_EQ(read_text(f.target() / "lib/kept"), "kept");
  EXPECT_FALSE(fs::exists(f.target() / "__MACOSX"));
  for (auto bad : {"escaped", "data/escaped", "escaped2", "data/escaped2", "win-escaped"})
    EXPECT_FALSE(fs::exists(f.dir / bad)) << bad;
  EXPECT_FALSE(fs::exists(f.target() / "abs"));
  EXPECT_FALSE(fs::exists(f.target() / "C:"));
  // The unpacked tool runs; the archive's own execute bits are kept, others are not added.
  auto run = platform::run_process({.program = *exe});
  ASSERT_TRUE(run.has_value()) << run.error().message;
  EXPECT_EQ(run->out, "vips-from-archive\n");
  EXPECT_NE(fs::status(f.target() / "share/tool").permissions() & fs::perms::owner_exec,
            fs::perms::none);
  EXPECT_EQ(fs::status(f.target() / "lib/libvips.so").permissions() & fs::perms::owner_exec,
            fs::perms::none);
  // Skipped entries leave no log line, and the call still succeeds.
  EXPECT_TRUE(logs.lines().empty());
}

TEST(ResourceArchive, UnpacksAgainOnlyWhenTheMarkerDiffers) {
  Folders f;
  make_zip(f.archive(), {{"VERSION", "1.0", {}}, {"bin/vips", kFakeVips, {}}});
  ASSERT_TRUE(ensure_resource_vips(f.where));
  // The temporary stream closes at the end of the statement, so the altered text is on disk before
  // the next call looks at it.
  std::ofstream(f.target() / "bin/vips") << "changed";
  // Up to date: nothing rewritten.
  ASSERT_TRUE(ensure_resource_vips(f.where));
  EXPECT_EQ(read_text(f.target() / "bin/vips"), "changed");
  // A marker that differs by a trailing line end is not the same version.
  std::ofstream(f.target() / ".vips-version") << "1.0\n";
  ASSERT_TRUE(ensure_resource_vips(f.where));
  EXPECT_EQ(read_text(f.target() / "bin/vips"), kFakeVips);
  EXPECT_EQ(read_text(f.target() / ".vips-version"), "1.0");
  // A missing executable also unpacks again.
  fs::remove(f.target() / "bin/vips");
  EXPECT_EQ(ensure_resource_vips(f.where), f.target() / "bin/vips");
}

TEST(ResourceArchive, VersionTextRules) {
  ScratchDir dir;
  struct Case {
    std::string name;
    std::vector<Entry> entries;
    std::string want;
  };
  // VERSION wins over bin/pkg.json even when it comes later in the archive, and its text is kept
  // untrimmed. A VERSION under a top folder does not count.
  const std::vector<Case> cases = {
      {"VERSION first", {{"bin/pkg.json", "{}", {}}, {"VERSION", " 2.0 ", {}}}, " 2.0 "},
      {"pkg.json", {{"bin/pkg.json", "{\"v\":1}", {}}}, "{\"v\":1}"},
      {"below a top folder", {{"top/VERSION", "3", {}}}, "unknown"},
      {"not UTF-8", {{"VERSION", "\xff\xfe", {}}}, "unknown"},
      {"neither", {{"bin/vips", "x", {}}}, "unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make_zip(dir / "a.zip", c.entries);
    EXPECT_EQ(read_archive_version(dir / "a.zip"), c.want);
  }
  EXPECT_EQ(read_archive_version(dir.write("b.zip", "not a zip")), "unknown");
  EXPECT_EQ(read_archive_version(dir / "missing.zip"), "unknown");
}

// Markers are compared as text, and "unknown" equals "unknown": the second archive has other
// content but is not unpacked, so the altered file stays.
TEST(ResourceArchive, UnknownVersionIsUnpackedOnce) {
  Folders f;
  make_zip(f.archive(), {{"top/VERSION", "3", {}}, {"bin/vips", kFakeVips, {}}});
  ASSERT_TRUE(ensure_resource_vips(f.where));
  EXPECT_EQ(read_text(f.target() / ".vips-version"), "unknown");
  std::ofstream(f.target() / "bin/vips") << "changed";
  make_zip(f.archive(), {{"bin/vips", "other", {}}});  // another archive without a version
  ASSERT_TRUE(ensure_resource_vips(f.where));
  EXPECT_EQ(read_text(f.target() / "bin/vips"), "changed");
}

TEST(ResourceArchive, FailuresAreLoggedAndGiveNothing) {
  {
    Folders f;
    make_zip(f.archive(), {{"VERSION", "1", {}}, {"lib/x", "x", {}}});
    LogCapture logs;
    EXPECT_EQ(ensure_resource_vips(f.where), std::nullopt);
    // The marker is written even when bin/vips is absent, so a matching marker alone does not make
    // an unpack usable.
    EXPECT_EQ(read_text(f.target() / ".vips-version"), "1");
    // Still missing: the next resolution unpacks (and complains) again.
    EXPECT_EQ(ensure_resource_vips(f.where), std::nullopt);
    EXPECT_EQ(logs.messages(kTarget, spdlog::level::err),
              (std::vector<std::string>{"bundled vips extracted but bin/vips missing",
                                        "bundled vips extracted but bin/vips missing"}));
  }
  {
    Folders f;
    f.dir.write("app/vips-test.zip", "not a zip");
    LogCapture logs;
    EXPECT_EQ(ensure_resource_vips(f.where), std::nullopt);
    EXPECT_EQ(logs.messages(kTarget, spdlog::level::err),
              (std::vector<std::string>{"failed to extract bundled vips: Not a zip archive"}));
    EXPECT_FALSE(fs::exists(f.target() / ".vips-version"));
  }
  {
    // A file where a folder must go stops the unpack; the marker is left alone.
    Folders f;
    // This entry needs bin/vips to be a folder, while the next line puts a file there.
    make_zip(f.archive(), {{"VERSION", "1", {}}, {"bin/vips/x", "x", {}}});
    f.dir.write("data/vips/bin/vips", "a file");
    LogCapture logs;
    EXPECT_EQ(ensure_resource_vips(f.where), std::nullopt);
    auto errors = logs.messages(kTarget, spdlog::level::err);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].starts_with("failed to extract bundled vips: ")) << errors[0];
    EXPECT_FALSE(fs::exists(f.target() / ".vips-version"));
  }
}

TEST(ResourceArchive, WhereTheArchiveIsLookedFor) {
  Folders f;
  make_zip(f.dir / "app/resources/vips-test.zip", {{"VERSION", "res", {}}, {"bin/vips", "", {}}});
  make_zip(f.archive(), {{"VERSION", "root", {}}, {"bin/vips", "", {}}});
  // Both archives are complete, so the marker text tells which one was used: the resources folder
  // comes before the app folder itself.
  ASSERT_TRUE(ensure_resource_vips(f.where));
  EXPECT_EQ(read_text(f.target() / ".vips-version"), "res");

  // Without any archive an earlier complete unpack is not used.
  fs::remove(f.dir / "app/resources/vips-test.zip");
  fs::remove(f.archive());
  EXPECT_EQ(ensure_resource_vips(f.where), std::nullopt);
  EXPECT_EQ(ensure_resource_vips({f.dir / "data", std::nullopt, "vips-test.zip"}), std::nullopt);
  EXPECT_EQ(ensure_resource_vips({std::nullopt, f.dir / "app", "vips-test.zip"}), std::nullopt);
}

TEST(ResolveVips, ConfiguredThenArchiveThenPath) {
  Folders f;
  auto on_path = f.dir.script("path/vips", "exit 0");
  // PATH holds the scratch folder alone, so a vips installed on the machine cannot be picked up.
  EnvVar path("PATH", (f.dir / "path").string());
  config::AppConfig settings;
  LogCapture logs;

  // Nothing configured, no archive: PATH.
  EXPECT_EQ(resolve_vips(settings, f.where), on_path);
  EXPECT_TRUE(logs.lines().empty());

  // A configured file is taken as it is, whatever it holds.
  settings.libvips_cmd_path = f.dir.write("custom/notvips.txt", "text").string();
  EXPECT_EQ(resolve_vips(settings, f.where), f.dir / "custom/notvips.txt");

  // A configured folder or missing file is reported and passed over; the archive comes next.
  make_zip(f.archive(), {{"VERSION", "1", {}}, {"bin/vips", kFakeVips, {}}});
  // The custom folder exists because the file above was written into it; gone/vips does not exist.
  // The first pass unpacks the archive, and the second finds the marker and the executable in
  // place.
  for (auto configured : {f.dir / "custom", f.dir / "gone/vips"}) {
    settings.libvips_cmd_path = configured.string();
    EXPECT_EQ(resolve_vips(settings, f.where), f.target() / "bin/vips");
    EXPECT_TRUE(logs.contains(kTarget, spdlog::level::warn,
                              "configured libvips_cmd_path not found: " + configured.string()));
  }
}

}  // namespace
}  // namespace glimmerfold::infra::vips
