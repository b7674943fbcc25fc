/*
 * Tries the file helpers on real files: replacing a file whole with given modes, reading text and
 * raw bytes, copying a regular file, and checking UTF-8. The first three suites are one fixture
 * under different names, which makes a fresh temporary folder before each test and removes it
 * afterwards. Several failure cases look at the folder as well as the error, to see that a refused
 * call left the old content and no extra names.
 */
#include "platform/fs.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/data_folder.hpp"
#include "support/file_size_limit.hpp"
#include "support/odd_files.hpp"

namespace glimmerfold::platform {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::write_bytes;

class TempRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "gf-fs-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters in the buffer itself, so the pattern
    // has to be a writable string.
    root = ::mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(root); }
  // Names in `dir`, to see that no temporary file stays behind.
  static std::vector<std::string> names(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    // A directory iterator promises no order; sorting lets a test compare the whole list.
    std::sort(out.begin(), out.end());
    return out;
  }
  // Permission bits alone: the mask drops the file type and the set-id and sticky bits. A link is
  // followed, so the answer is its target's mode.
  static unsigned mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
  }
  fs::path root;
};

using ReplaceFile = TempRoot;

TEST_F(ReplaceFile, CreatesPrivateFoldersAndFileAndReplacesWhole) {
  // Under umask 022 a folder made with the usual 0777 would come out as 0755, so finding 0700
  // below shows that the requested folder mode was applied.
  const auto old_mask = ::umask(022);
  auto path = root / "a" / "b" / "settings.json";
  ASSERT_TRUE(replace_file(path, "first, and longer", 0600, 0700));
  // Shorter than the first text on purpose: written over it without cutting the file, it would
  // leave "second and longer".
  ASSERT_TRUE(replace_file(path, "second", 0600, 0700));
  ::umask(old_mask);
  EXPECT_EQ(read_bytes(path), "second");
  EXPECT_EQ(mode_of(root / "a"), 0700u);
  EXPECT_EQ(mode_of(root / "a" / "b"), 0700u);
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(names(root / "a" / "b"), std::vector<std::string>{"settings.json"});
}

TEST_F(ReplaceFile, WiderModeOfAnOldFileIsNotKept) {
  auto path = root / "settings.json";
  write_bytes(path, "old");
  // Set outright, so that the old mode is wider than 0600 whatever umask the test runs under.
  fs::permissions(path, fs::perms(0644));
  ASSERT_TRUE(replace_file(path, "new", 0600, 0700));
  EXPECT_EQ(mode_of(path), 0600u);
}

// A write that fails midway (here: the file-size limit stops it after a few bytes) leaves the
// old file whole and no temporary file behind.
TEST_F(ReplaceFile, WriteFailingMidwayKeepsTheOldFile) {
  auto path = root / "stats.json";
  write_bytes(path, "old content");
  auto result = [&] {
    // The limit object ends with the lambda, before the checks run. The 4096 bytes asked for are
    // far more than the 4 it is given.
    testing::FileSizeLimit limit(4);
    return replace_file(path, std::string(4096, 'x'), 0600, 0700);
  }();

  ASSERT_FALSE(result);
  // Comparing with std::errc goes through the portable error condition, so the code may come from
  // the system category.
  EXPECT_EQ(result.error(), std::errc::file_too_large);
  EXPECT_EQ(read_bytes(path), "old content");
  EXPECT_EQ(names(root), std::vector<std::string>{"stats.json"});
}

TEST_F(ReplaceFile, FolderInThePlaceOfTheFileIsAnError) {
  // The inner folder makes the obstacle non-empty, and its survival shows that nothing was cleared
  // to make room.
  fs::create_directories(root / "settings.json" / "inner");
  auto result = replace_file(root / "settings.json", "x", 0600, 0700);
  ASSERT_FALSE(result);
  EXPECT_TRUE(fs::is_directory(root / "settings.json" / "inner"));
  EXPECT_EQ(names(root), std::vector<std::string>{"settings.json"});
}

TEST_F(ReplaceFile, FileInThePlaceOfAParentFolderIsAnError) {
  write_bytes(root / "data", "a file");
  EXPECT_EQ(replace_file(root / "data" / "stats.json", "x", 0600, 0700).error(),
            std::errc::not_a_directory);
}

using ReadFile = TempRoot;

TEST_F(ReadFile, TellsMissingFromUnreadable) {
  write_bytes(root / "good.json", "{\"é\": 1}");
  // The length is given because the text holds null bytes, and a plain literal would end at the
  // first. The bytes ff and fe occur nowhere in valid UTF-8, so the text read fails while
  // read_file still returns all 6 bytes.
  write_bytes(root / "utf16.json", std::string("\xff\xfe{\0}\0", 6));
  fs::create_directories(root / "folder.json");

  EXPECT_EQ(read_text_file(root / "good.json").value(), "{\"é\": 1}");
  // The parent folder is missing too, which must also count as not found.
  auto missing = read_text_file(root / "none" / "x.json");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(is_not_found(missing.error()));

  auto folder = read_text_file(root / "folder.json");
  ASSERT_FALSE(folder);
  EXPECT_FALSE(is_not_found(folder.error()));
  EXPECT_EQ(folder.error(), std::errc::is_a_directory);

  auto utf16 = read_text_file(root / "utf16.json");
  ASSERT_FALSE(utf16);
  EXPECT_FALSE(is_not_found(utf16.error()));
  EXPECT_EQ(utf16.error().message(), "stream did not contain valid UTF-8");
  EXPECT_EQ(read_file(root / "utf16.json").value().size(), 6u);
}

using CopyFileBytes = TempRoot;

TEST_F(CopyFileBytes, CopiesARegularFileThroughALinkAndTellsWhichFileItRead) {
  write_bytes(root / "photo.jpg", "0123456789");
  // The entries are access and modification time. Nanoseconds are set so that a rounded result
  // would fail: 1,700,000,000 seconds and 123,456,789 nanoseconds make the single number expected
  // below.
  const struct timespec times[2] = {{1'700'000'000, 123'456'789}, {1'700'000'000, 123'456'789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (root / "photo.jpg").c_str(), times, 0), 0);
  fs::create_symlink(root / "photo.jpg", root / "link.jpg");
  struct stat target {};
  ASSERT_EQ(::stat((root / "photo.jpg").c_str(), &target), 0);

  // The second round copies over the file left by the first. Both must report the device and inode
  // of photo.jpg, not those of the link itself.
  for (const char* from : {"photo.jpg", "link.jpg"}) {
    SCOPED_TRACE(from);
    const auto copied = copy_file_bytes(root / from, root / "copy");
    ASSERT_TRUE(copied) << copied.error().code.message();
    EXPECT_EQ(read_bytes(root / "copy"), "0123456789");
    EXPECT_EQ(copied->device, static_cast<std::uint64_t>(target.st_dev));
    EXPECT_EQ(copied->inode, static_cast<std::uint64_t>(target.st_ino));
    EXPECT_EQ(copied->size, 10u);
    EXPECT_EQ(copied->mtime_ns, 1'700'000'000'123'456'789);
  }
}

// Neither a FIFO (whose open would wait for a writer) nor a device (whose reads never end) is
// copied, whatever link leads to it; the call comes back at once and writes nothing.
TEST_F(CopyFileBytes, RefusesWhatIsNoRegularFileWithoutWaiting) {
  const auto odd = testing::make_odd_files(root / "drop");
  fs::create_symlink(odd.fifo, root / "drop" / "to-pipe.jpg");
  fs::create_directory(root / "drop" / "folder.jpg");
  for (const fs::path& from : {odd.fifo, odd.zero, root / "drop" / "to-pipe.jpg",
                               fs::path("/dev/null"), root / "drop" / "folder.jpg"}) {
    SCOPED_TRACE(from.string());
    const auto copied = copy_file_bytes(from, root / "copy");
    ASSERT_FALSE(copied);
    EXPECT_FALSE(copied.error().writing);
    EXPECT_EQ(copied.error().code, make_error_code(FsErrc::not_regular_file));
    EXPECT_EQ(copied.error().code.message(), "not a regular file");
    // The rounds share one target name, so a file left by any refusal would show here.
    EXPECT_FALSE(fs::exists(root / "copy"));
  }
}

// The kernel's own files are regular files whose reads give more than the size they show (0):
// the copy takes no more than that size, as it would of a file that grows while it is copied.
TEST_F(CopyFileBytes, TakesNoMoreThanTheSizeTheFileHadWhenOpened) {
  // Shows first that the source does give bytes when read, so the empty copy below comes from its
  // size of 0 and not from an empty source.
  ASSERT_FALSE(read_file("/proc/self/status").value().empty());
  const auto copied = copy_file_bytes("/proc/self/status", root / "copy");
  ASSERT_TRUE(copied) << copied.error().code.message();
  EXPECT_EQ(copied->size, 0u);
  EXPECT_EQ(read_bytes(root / "copy"), "");
}

TEST(Utf8, AcceptsWellFormedTextOnly) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  // Refused texts lie close to accepted ones: f4 8f bf bf is the last code point, while f4 90 80
  // 80 would be U+110000. The overlong c0 af spells the slash, 2f, in two bytes, and ed a0 80
  // would be U+D800, the first surrogate.
  const std::vector<Case> cases = {
      {"", true},
      {"plain", true},
      {"\xc3\xa9", true},                  // é
      {"\xe9\xbb\x98\xe8\xae\xa4", true},  // 默认
      {"\xf0\x9f\x98\x80", true},          // U+1F600
      {"\xf4\x8f\xbf\xbf", true},          // U+10FFFF
      {"\xc3", false},                     // cut short
      {"\xc0\xaf", false},                 // overlong
      {"\xe0\x80\xaf", false},             // overlong
      {"\xed\xa0\x80", false},             // surrogate
      {"\xf4\x90\x80\x80", false},         // above U+10FFFF
      {"\x80", false},                     // lone continuation
      {"\xe9\xbbx", false},                // bad continuation
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

}  // namespace
}  // namespace glimmerfold::platform
