/*
 * Builds small log folders in scratch directories, exports each with export_logs_zip and reads the
 * result back through libzip, so the checks rest on what a separate reader finds in the archive.
 * The export time is fixed at kNow, which lets archive_name predict the file name and makes two
 * exports within a test aim at the same file. archive_name and dos_epoch_local work in local time,
 * so the expectations follow the time zone of the machine. Failures are compared by their exact
 * error text, and where an export breaks off midway the archive left behind is opened as well.
 */
#include "infra/log_export/log_export.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include "support/log_capture.hpp"
#include "support/scratch_dir.hpp"

namespace glimmerfold::infra::log_export {
namespace {

namespace fs = std::filesystem;
using glimmerfold::testing::LogCapture;
using glimmerfold::testing::ScratchDir;

constexpr std::time_t kNow = 1'741'356'309;  // some moment of 2025-03-07

struct ZipEntry {
  std::string name;
  std::string content;
  std::uint16_t method;
  std::time_t mtime;
  std::uint8_t opsys;
  std::uint32_t attributes;
};

// ZIP_CHECKCONS makes libzip compare the archive's redundant records, so a damaged file fails to
// open instead of yielding odd entries. A failed open returns an empty list, just as a valid empty
// archive does; the recorded EXPECT failure is what tells the two apart.
std::vector<ZipEntry> read_zip(const fs::path& path) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  EXPECT_NE(archive, nullptr) << "libzip error " << error;
  if (archive == nullptr) return {};
  std::vector<ZipEntry> out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(archive, i, 0, &st);
    // The content string gets its full uncompressed size up front because zip_fread writes
    // straight into it; an empty log gives size 0.
    ZipEntry entry{st.name, std::string(st.size, '\0'), st.comp_method, st.mtime, 0, 0};
    // zip_stat_t does not carry the external attributes, so they need this second query, which
    // fills the two fields that start at 0.
    zip_file_get_external_attributes(archive, i, 0, &entry.opsys, &entry.attributes);
    zip_file_t* file = zip_fopen_index(archive, i, 0);
    zip_fread(file, entry.content.data(), entry.content.size());
    zip_fclose(file);
    out.push_back(entry);
  }
  zip_close(archive);
  return out;
}

std::string archive_name(std::time_t when) {
  std::tm local{};
  ::localtime_r(&when, &local);
  // With the machine on UTC, kNow gives logs_20250307_140509.zip; another zone shifts the digits.
  return fmt::format("logs_{:%Y%m%d_%H%M%S}.zip", local);
}

// ZIP entries store zone-less DOS times that begin at 1980-01-01, and libzip turns them back into
// a time_t as local time, so the expected value has to be built with mktime too. tm_year counts
// from 1900, and tm_mon stays 0 for January.
std::time_t dos_epoch_local() {
  std::tm tm{};
  tm.tm_year = 80;
  tm.tm_mday = 1;
  // A negative value lets mktime work out whether daylight saving applied, instead of assuming
  // that it did not.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// Each stray file tests one selection rule: the extension in another letter case, another
// extension, a directory named like a log, an earlier archive and a symlink that leads out of the
// folder.
TEST(ExportLogsZip, PacksTheLogFilesSortedByName) {
  ScratchDir scratch;
  const fs::path logs = scratch / "logs";
  scratch.write("logs/panic.log", "panic block\n");
  scratch.write("logs/B.log", "upper first");
  scratch.write("logs/a.log", "");
  scratch.write("logs/upper.LOG", "wrong case");
  scratch.write("logs/notes.txt", "not a log");
  scratch.write("logs/sub.log/inner.log", "in a folder");
  scratch.write("logs/logs_20200101_000000.zip", "earlier archive");
  scratch.write("outside.log", "secret");
  fs::create_symlink(scratch / "outside.log", logs / "linked.log");

  LogCapture logs_seen;
  auto path = export_logs_zip(logs, kNow);
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_EQ(*path, logs / archive_name(kNow));

  const auto entries = read_zip(*path);
  std::vector<std::string> names;
  for (const auto& e : entries) {
    names.push_back(e.name);
    EXPECT_EQ(e.method, ZIP_CM_DEFLATE) << e.name;
    EXPECT_EQ(e.mtime, dos_epoch_local()) << e.name;
    EXPECT_EQ(e.opsys, ZIP_OPSYS_UNIX) << e.name;
    // The high 16 bits hold the Unix mode: octal 0100644 is a regular file that its owner may
    // write and everyone may read.
    EXPECT_EQ(e.attributes >> 16, 0100644u) << e.name;
  }
  // The order is by byte value: 'B' is 0x42 and 'a' is 0x61, so the upper-case name comes first.
  EXPECT_EQ(names, (std::vector<std::string>{"B.log", "a.log", "panic.log"}));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].content, "upper first");
  EXPECT_EQ(entries[2].content, "panic block\n");
  EXPECT_TRUE(logs_seen.contains("glimmerfold_lib::infra::log_export", spdlog::level::info,
                                 "[LogExport] exported logs to \"" + path->string() + "\""));
}

TEST(ExportLogsZip, NoLogFilesGiveAValidEmptyArchive) {
  ScratchDir scratch;
  scratch.write("logs/readme.txt", "x");
  auto path = export_logs_zip(scratch / "logs", kNow);
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_TRUE(read_zip(*path).empty());
  // The archive carries the user's paths.
  EXPECT_EQ(std::filesystem::status(*path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(ExportLogsZip, AnExportInTheSameSecondReplacesTheArchive) {
  ScratchDir scratch;
  scratch.write("logs/panic.log", "first");
  ASSERT_TRUE(export_logs_zip(scratch / "logs", kNow).has_value());
  scratch.write("logs/panic.log", "second, longer");
  auto path = export_logs_zip(scratch / "logs", kNow);
  ASSERT_TRUE(path.has_value());
  const auto entries = read_zip(*path);
  // A single entry shows that the second export started the archive afresh; adding to the old one
  // would leave two.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].content, "second, longer");
}

TEST(ExportLogsZip, Failures) {
  ScratchDir scratch;
  EXPECT_EQ(export_logs_zip(scratch / "missing", kNow).error(),
            "log dir does not exist: " + (scratch / "missing").string());
  // The failed export must not create the missing folder as a side effect.
  EXPECT_FALSE(fs::exists(scratch / "missing"));

  fs::create_directories(scratch / "logs" / archive_name(kNow));  // the name is taken
  EXPECT_EQ(export_logs_zip(scratch / "logs", kNow).error(),
            "failed to create zip: Is a directory (os error 21)");
}

// Logs are packed in name order, so a.log is already in the archive when b.log cannot be opened.
// The error is returned, yet the archive is still closed properly and can be read.
TEST(ExportLogsZip, AnUnreadableLogFailsAndKeepsTheEntriesBeforeIt) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  ScratchDir scratch;
  scratch.write("logs/a.log", "readable");
  const fs::path locked = scratch.write("logs/b.log", "locked");
  fs::permissions(locked, fs::perms::none);
  auto path = export_logs_zip(scratch / "logs", kNow);
  ASSERT_FALSE(path.has_value());
  EXPECT_EQ(path.error(),
            "failed to read " + locked.string() + ": Permission denied (os error 13)");
  const auto entries = read_zip(scratch / "logs" / archive_name(kNow));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "a.log");
}

}  // namespace
}  // namespace glimmerfold::infra::log_export
