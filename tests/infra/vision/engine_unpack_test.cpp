/*
 * Checks how engine archives are unpacked and installed into the data folder. Plain name checks
 * settle where an entry may land and which version folder names are accepted. The Unpack tests
 * build real zip files, extract them and inspect the disk for file modes, links and size bounds.
 * The InstallFolders tests work one level higher, where the program must also be found among the
 * unpacked or copied files before the markers beside it are written.
 */
#include "infra/vision/engine_unpack.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/data_folder.hpp"
#include "support/scratch_dir.hpp"
#include "support/zip_archive.hpp"

namespace glimmerfold::infra::vision {
namespace {

namespace fs = std::filesystem;
using glimmerfold::testing::make_zip;
using glimmerfold::testing::read_bytes;
using glimmerfold::testing::ScratchDir;
using glimmerfold::testing::ZipEntry;

// A destination is a cleaned relative path. Backslashes count as separators, "." and empty parts
// drop out, and ".." takes back one part: a/../b gives b, while a/../../x would climb above the
// target and gives none. The skipped document and picture types go by lower-case extension, so
// README.md is left out and README.MD is kept. The name .md is kept too, since a leading dot does
// not begin an extension.
TEST(EntryDestination, RefusesOrSkipsByName) {
  struct Case {
    std::string name;
    std::optional<std::string> destination;  // none: not unpacked
  };
  const std::vector<Case> cases = {
      {"bin/tool", "bin/tool"},
      {"bin\\tool.dll", "bin/tool.dll"},
      {"./a/./b", "a/b"},
      {"a/../b", "b"},
      {"a//b", "a/b"},
      {"", std::nullopt},
      {std::string("a\0b", 3), std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"\\windows\\x", std::nullopt},
      {"\\\\server\\share\\x", std::nullopt},
      {"C:/x", std::nullopt},
      {"c:x", std::nullopt},
      {"../x", std::nullopt},
      {"..\\x", std::nullopt},
      {"a/../../x", std::nullopt},
      {"a\\..\\..\\x", std::nullopt},
      {"a/b/../../../x", std::nullopt},
      {"..", std::nullopt},
      {"__MACOSX/._tool", std::nullopt},
      {"__MACOSX\\x", std::nullopt},
      {"bin/__MACOSX/x", "bin/__MACOSX/x"},
      {"README.md", std::nullopt},
      {"docs/input.jpg", std::nullopt},
      {"sample.png", std::nullopt},
      {"demo.mp4", std::nullopt},
      {"photo.jpeg", std::nullopt},
      {"README.MD", "README.MD"},
      {"notes.txt", "notes.txt"},
      {".md", ".md"},
      {"a.b.png", std::nullopt},
      {"./", ""},
  };
  for (const auto& c : cases) {
    // PrintToString shows the NUL byte in a name as an escape, so the failing case can be
    // recognised.
    SCOPED_TRACE(::testing::PrintToString(c.name));
    auto got = entry_destination(c.name);
    // An empty path and none are different answers: "./" stands for the target itself and has a
    // value. The ASSERT also keeps *c.destination from being read when there is none.
    ASSERT_EQ(got.has_value(), c.destination.has_value());
    if (got) {
      EXPECT_EQ(got->generic_string(), *c.destination);
    }
  }
}

// lstat looks at the entry itself and does not follow a link. The result includes the file type
// bits, so callers mask out the permission bits they compare.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode;
}

class Unpack : public ::testing::Test {
 protected:
  ScratchDir dir;
  // These initialisers use dir, so it has to stay declared before them.
  fs::path archive = dir / "a.zip";
  // Lies two levels below dir, so an entry that climbs out by one level would land in out/, still
  // inside the scratch folder where a test can look for it.
  fs::path target = dir / "out" / "engine";
};

TEST_F(Unpack, WritesFilesAndFoldersInsideOnly) {
  make_zip(archive, {
                        {.name = "models/", .folder = true},
                        {.name = "deep/er/file.txt", .content = "deep"},
                        {.name = "tool.bin", .content = "x", .unix_mode = S_IFREG | 0755},
                        {.name = "plain.txt", .content = "p", .unix_mode = S_IFREG | 0600},
                        {.name = "realesrgan-ncnn-vulkan", .content = "#!"},
                        {.name = "win\\style\\lib.dll", .content = "dll"},
                        {.name = "../escape.txt", .content = "no"},
                        {.name = "a/../../escape2.txt", .content = "no"},
                        {.name = "/abs.txt", .content = "no"},
                        {.name = "README.md", .content = "no"},
                        {.name = "__MACOSX/._tool.bin", .content = "no"},
                        {.name = "link", .content = "/etc/passwd", .unix_mode = S_IFLNK | 0777},
                        {.name = "setuid", .content = "s", .unix_mode = S_IFREG | 04755},
                    });
  // Refused and skipped entries do not fail the archive; the others are still unpacked.
  ASSERT_TRUE(extract_engine_zip(archive, target));
  EXPECT_TRUE(fs::is_directory(target / "models"));
  EXPECT_EQ(read_bytes(target / "deep/er/file.txt"), "deep");
  EXPECT_EQ(read_bytes(target / "win/style/lib.dll"), "dll");
  // The modes in the archive are not copied as they stand. tool.bin keeps 0755, plain.txt goes
  // from 0600 to 0644, and setuid loses its special bit, 04755 becoming 0755. The engine program
  // is made executable although its entry states no mode.
  EXPECT_EQ(mode_of(target / "tool.bin") & 07777, 0755u);
  EXPECT_EQ(mode_of(target / "plain.txt") & 07777, 0644u);
  EXPECT_EQ(mode_of(target / "realesrgan-ncnn-vulkan") & 07777, 0755u);
  EXPECT_EQ(mode_of(target / "setuid") & 07777, 0755u);
  EXPECT_FALSE(fs::exists(target / "link"));
  // fs::exists follows links and would also be false for one that points nowhere, so the entry
  // itself is checked as well.
  EXPECT_FALSE(fs::is_symlink(target / "link"));
  EXPECT_FALSE(fs::exists(dir / "out" / "escape.txt"));
  EXPECT_FALSE(fs::exists(dir / "escape2.txt"));
  EXPECT_FALSE(fs::exists(target / "README.md"));
  EXPECT_FALSE(fs::exists(target / "__MACOSX"));
  // Nothing else was made: only what the archive may put there.
  std::vector<std::string> top;
  for (const auto& e : fs::directory_iterator(target)) top.push_back(e.path().filename());
  // A directory is listed in no fixed order, so the names are sorted before they are compared.
  std::sort(top.begin(), top.end());
  EXPECT_EQ(top, (std::vector<std::string>{"deep", "models", "plain.txt", "realesrgan-ncnn-vulkan",
                                           "setuid", "tool.bin", "win"}));
}

// Two links lead out of the target: file.txt is the last part of an entry's path, bin a folder on
// the way to one. Each gets an archive of its own, so that each refusal is seen separately, and
// the outside must stay as it was.
TEST_F(Unpack, NeverFollowsALinkAlreadyInTheTarget) {
  const fs::path outside = dir / "outside";
  fs::create_directories(outside);
  fs::create_directories(target);
  fs::create_directory_symlink(outside, target / "bin");
  const fs::path victim = dir.write("victim.txt", "keep");
  fs::create_symlink(victim, target / "file.txt");
  make_zip(archive, {{.name = "file.txt", .content = "new"}});
  EXPECT_FALSE(extract_engine_zip(archive, target));
  EXPECT_EQ(read_bytes(victim), "keep");
  make_zip(archive, {{.name = "bin/tool", .content = "new"}});
  EXPECT_FALSE(extract_engine_zip(archive, target));
  EXPECT_FALSE(fs::exists(outside / "tool"));
}

TEST_F(Unpack, OverwritesAnEarlierFile) {
  fs::create_directories(target);
  // The old text is the longer one: written over without being cut off, the file would read "new
  // old old".
  testing::write_bytes(target / "a.txt", "old old old");
  make_zip(archive, {{.name = "a.txt", .content = "new"}});
  ASSERT_TRUE(extract_engine_zip(archive, target));
  EXPECT_EQ(read_bytes(target / "a.txt"), "new");
}

TEST_F(Unpack, NotAZipLeavesAnEmptyTarget) {
  testing::write_bytes(archive, "this is not a zip archive");
  auto done = extract_engine_zip(archive, target);
  ASSERT_FALSE(done);
  EXPECT_NE(done.error().find("Not a zip archive"), std::string::npos) << done.error();
  // The target folder is there even after a failure, so its presence alone does not mean that an
  // engine was unpacked.
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_TRUE(fs::is_empty(target));
  auto missing = extract_engine_zip(dir / "absent.zip", target);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

// Sets the unpacked size that both headers of the archive's one entry declare.
void declare_size(const fs::path& archive, std::uint32_t size) {
  std::string bytes = read_bytes(archive);
  // The size stands in the entry's local header and again in the central directory, at a different
  // offset from each signature. Both are changed so that the two agree with each other.
  for (const auto& [signature, offset] :
       {std::pair<std::string_view, std::size_t>{"PK\x03\x04", 22}, {"PK\x01\x02", 24}}) {
    const auto at = bytes.find(signature);
    // A failed ASSERT leaves only this helper; the calling test would go on.
    ASSERT_NE(at, std::string::npos);
    // Written with the lowest byte first: a size of 10 becomes 0A 00 00 00.
    for (int i = 0; i < 4; ++i)
      bytes[at + offset + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  }
  testing::write_bytes(archive, bytes);
}

// The first case runs under the default limits, the others set one bound each. In the second,
// small.txt is within its bound and comes first, yet it is not written either, because the headers
// are judged before the first write. In the third, each file would pass alone but 4000 bytes
// exceed the total of 3000.
TEST_F(Unpack, RefusesAnArchivePastItsBoundsBeforeItFillsTheDisk) {
  struct Case {
    std::string name;
    std::vector<ZipEntry> entries;
    UnpackLimits limits;
    std::string error;
  };
  const std::vector<Case> cases = {
      // 24 MiB of zeros pack into some kilobytes: far more than such an archive should give.
      {"far more than the archive's own size",
       {{.name = "zeros.bin", .content = std::string(24u << 20, '\0')}},
       {},
       "the archive unpacks to more than "},
      {"one entry past its bound",
       {{.name = "small.txt", .content = "s"},
        {.name = "big.bin", .content = std::string(2000, 'b')}},
       {.max_entry = 1000},
       "the archive's entry big.bin unpacks to more than 1000 bytes"},
      {"all entries past the total",
       {{.name = "a.bin", .content = std::string(2000, 'a')},
        {.name = "b.bin", .content = std::string(2000, 'b')}},
       {.max_total = 3000},
       "the archive unpacks to more than 3000 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(target);
    make_zip(archive, c.entries);
    auto done = extract_engine_zip(archive, target, c.limits);
    ASSERT_FALSE(done);
    // Only the beginning is compared, as the first case leaves the default bound out of its
    // expected text.
    EXPECT_TRUE(done.error().starts_with(c.error)) << done.error();
    // Refused from the headers: nothing was written.
    EXPECT_TRUE(fs::is_empty(target));
  }
}

TEST_F(Unpack, AHeaderThatUnderstatesTheSizeIsCaughtWhileWriting) {
  make_zip(archive, {{.name = "liar.bin", .content = std::string(100'000, 'a')}});
  // The headers now claim 10 bytes for data that unpacks to 100,000, so a check of the headers
  // alone would let the entry through.
  declare_size(archive, 10);
  auto done = extract_engine_zip(archive, target);
  ASSERT_FALSE(done);
  // No more than the declared bytes stay, whichever check caught it first.
  std::error_code ec;
  const auto size = fs::file_size(target / "liar.bin", ec);
  // An error code here means that no file was left at all, which is accepted too.
  EXPECT_TRUE(ec || size <= 10) << size << " bytes left; " << done.error();
}

// The version becomes a single folder name, so both kinds of separator, a drive colon, a NUL byte
// and the two dot names are refused. Spaces and a leading dot are fine.
TEST(CheckVersionFolderName, OnePlainName) {
  for (std::string ok : {"1.2.0", "v2 beta", ".hidden"})
    EXPECT_TRUE(check_version_folder_name(ok)) << ok;
  for (const std::string& bad :
       std::vector<std::string>{"", ".", "..", "a/b", "a\\b", "C:", std::string("a\0b", 3)})
    EXPECT_FALSE(check_version_folder_name(bad)) << bad;
}

class InstallFolders : public ::testing::Test {
 protected:
  ScratchDir dir;
  fs::path data = dir / "data";
  fs::path archive = dir / "tmp" / "download.zip";
};

TEST_F(InstallFolders, DownloadedInferIsMarked) {
  const std::string digest(64, 'A');
  make_zip(archive, {{.name = "glimmerfold-infer", .content = "#!/bin/sh\n"},
                     {.name = "lib/libonnxruntime.so", .content = "so"}});
  auto exe = install_downloaded_infer(archive, data, "1.2.0", digest);
  ASSERT_TRUE(exe) << exe.error();
  const fs::path folder = data / "engines/infer/1.2.0";
  EXPECT_EQ(*exe, folder / "glimmerfold-infer");
  EXPECT_EQ(mode_of(*exe) & 0100, 0100u);
  EXPECT_EQ(read_bytes(folder / ".version"), "1.2.0");
  // The digest is stored as it was given: the capital letters come back unchanged.
  EXPECT_EQ(read_bytes(folder / ".sha256"), digest);
  EXPECT_TRUE(fs::exists(archive));  // the caller's to remove
}

// The markers are written only once the program has been found. The unpacked files stay, but
// without .version the folder does not claim to be 1.2.0.
TEST_F(InstallFolders, DownloadedInferWithoutTheProgramLeavesNoMarkers) {
  make_zip(archive, {{.name = "notes.txt", .content = "n"}});
  auto exe = install_downloaded_infer(archive, data, "1.2.0", "d");
  ASSERT_FALSE(exe);
  EXPECT_EQ(exe.error(), "extracted archive is missing glimmerfold-infer");
  EXPECT_TRUE(fs::exists(data / "engines/infer/1.2.0/notes.txt"));
  EXPECT_FALSE(fs::exists(data / "engines/infer/1.2.0/.version"));
  // Joined to engines/infer, this version would name engines/x, so it is refused before a folder
  // is made.
  EXPECT_FALSE(install_downloaded_infer(archive, data, "../x", "d"));
  EXPECT_FALSE(fs::exists(data / "engines/x"));
}

TEST_F(InstallFolders, RealesrganReplacesTheFolder) {
  const fs::path folder = data / "engines/realesrgan/20220424";
  testing::write_bytes(folder / "stale.txt", "old");
  make_zip(
      archive,
      {{.name = "realesrgan-ncnn-vulkan-20220424-ubuntu/realesrgan-ncnn-vulkan", .content = "#!"},
       {.name = "realesrgan-ncnn-vulkan-20220424-ubuntu/models/x.param", .content = "p"}});
  auto exe = install_downloaded_realesrgan(archive, data);
  ASSERT_TRUE(exe) << exe.error();
  // The program lies in a folder that the archive brings along, so its path comes from a search
  // and not from a fixed place.
  EXPECT_EQ(*exe, folder / "realesrgan-ncnn-vulkan-20220424-ubuntu/realesrgan-ncnn-vulkan");
  EXPECT_FALSE(fs::exists(folder / "stale.txt"));
  EXPECT_EQ(read_bytes(folder / ".version"), "20220424");

  make_zip(archive, {{.name = "readme.txt", .content = "r"}});
  auto missing = install_downloaded_realesrgan(archive, data);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "extracted archive is missing realesrgan-ncnn-vulkan");
  // The old folder is cleared before the new archive proves to hold the program, so a failed
  // install also takes away the engine that was there.
  EXPECT_FALSE(fs::exists(*exe));
}

// Which libraries come along is decided by name, and letter case matters: the two with a
// lower-case onnxruntime are copied, OnnxRuntime.so is not.
TEST_F(InstallFolders, LocalInferIsCopiedWithItsRuntime) {
  const fs::path build = dir.script("build/glimmerfold-infer", "exit 0");
  dir.write("build/libonnxruntime.so.1", "rt");
  dir.write("build/onnxruntime_providers_shared.so", "rt2");
  dir.write("build/OnnxRuntime.so", "no");
  auto exe = install_local_infer(build, data);
  ASSERT_TRUE(exe) << exe.error();
  const fs::path folder = data / "engines/infer/0.1.0";
  EXPECT_EQ(*exe, folder / "glimmerfold-infer");
  EXPECT_EQ(mode_of(*exe) & 0100, 0100u);
  EXPECT_TRUE(fs::exists(folder / "libonnxruntime.so.1"));
  EXPECT_TRUE(fs::exists(folder / "onnxruntime_providers_shared.so"));
  EXPECT_FALSE(fs::exists(folder / "OnnxRuntime.so"));
  EXPECT_EQ(read_bytes(folder / ".version"), "0.1.0");
  // Given the installed program itself: nothing is copied, the marker is written again.
  fs::remove(folder / ".version");
  auto again = install_local_infer(*exe, data);
  ASSERT_TRUE(again) << again.error();
  // Source and destination are the same file here, so a copy that empties its destination first
  // would destroy the program.
  EXPECT_EQ(read_bytes(*again), read_bytes(build));
  EXPECT_EQ(read_bytes(folder / ".version"), "0.1.0");

  auto absent = install_local_infer(dir / "none/glimmerfold-infer", data);
  ASSERT_FALSE(absent);
  EXPECT_TRUE(absent.error().starts_with("copy infer sidecar failed: ")) << absent.error();
}

}  // namespace
}  // namespace glimmerfold::infra::vision
