/*
 * Checks where an output is placed and named, when an encoded result gives way to its source, and
 * how a queued file is copied to its output without conversion. The folder, path and revert tests
 * compare return values against expected ones and touch no files. The copy tests work on real
 * files in a scratch folder, where each queue item brings a freshly written backup holding the
 * bytes to copy. They check the folder's contents as well as the returned value, since a failed
 * copy must leave neither a changed source nor a stray file behind.
 */
#include "infra/processor/naming.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "support/log_capture.hpp"
#include "support/scoped_env.hpp"
#include "support/scratch_dir.hpp"

namespace glimmerfold::infra::processor {
namespace {

namespace fs = std::filesystem;
using glimmerfold::testing::LogCapture;
using glimmerfold::testing::ScopedEnv;
using glimmerfold::testing::ScratchDir;

// The other settings keep their defaults, so overwriting is off and prefix and suffix are unset
// until a test changes them.
config::AppConfig settings_with_root(std::string root) {
  config::AppConfig s;
  s.default_out_dir = std::move(root);
  return s;
}

// A file that cannot be opened reads as an empty string, so a missing output shows as a mismatch
// with the expected bytes and not as an exception.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(OutputDirectory, KeepsTheTreeBelowTheBestBaseDirectory) {
  struct Case {
    std::string source;
    std::vector<std::string> bases;
    std::string expected;
  };
  // The empty entry must be dropped before the bases are counted: /d/in is then the single base
  // and the result is /out, where a count of two would give /out/in. Pairs listed in both orders
  // show that the order of the bases does not change the folder.
  const Case cases[] = {
      {"/d/shoot/day1/a.png", {"/d/shoot", "/e/misc"}, "/out/shoot/day1"},
      {"/d/shoot/day1/a.png", {"/d/shoot"}, "/out/day1"},
      {"/d/in/a.png", {"", "/d/in"}, "/out"},             // empty entries do not count
      {"/d/in/x/p.png", {"/d/in", "/d/in/x"}, "/out/x"},  // the longer entry wins
      {"/d/in/x/p.png", {"/d/in/x", "/d/in"}, "/out/x"},
      {"/d/in/x/p.png", {"/d/in/", "/d//in"}, "/out/in/x"},  // equally long: the later one
      {"/d/in/x/p.png", {"/d//in", "/d/in/"}, "/out/in/x"},
      {"/elsewhere/p.png", {"/d/in"}, "/out"},       // outside every base: the root
      {"/d/Photos/x/p.png", {"/d/photos"}, "/out"},  // components compared exactly
      {"/d/inx/p.png", {"/d/in"}, "/out"},           // whole components only
      {"/d/in\\x/p.png", {"/d/in"}, "/out"},         // a backslash is no separator
      {"/d/a\\b/c/p.png", {"/d/a\\b", "/z"}, "/out/a\\b/c"},
      {"/d/in/p.png", {"/", "/z"}, "/out/d/in"},  // the root has no last component
      {"/d/in/p.png", {}, "/out"},
      {"p.png", {"."}, "/out"},
  };
  const auto settings = settings_with_root("/out");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(output_directory(settings, c.source, c.bases), fs::path(c.expected));
  }
}

TEST(OutputDirectory, OverwriteAndDefaultRoot) {
  config::AppConfig overwrite = settings_with_root("/out");
  overwrite.overwrite_target = true;
  // In place, the source's own folder is the answer, and neither the output root nor the bases
  // have a say.
  EXPECT_EQ(output_directory(overwrite, "/d/a/b.png", {"/x", "/d"}), fs::path("/d/a"));
  // A bare file name has an empty parent path, which is given as the current folder.
  EXPECT_EQ(output_directory(overwrite, "b.png", {}), fs::path("."));

  ScopedEnv env;
  env.set("HOME", "/home/u");
  EXPECT_EQ(output_directory(config::AppConfig{}, "/d/a.png", {}), fs::path("/home/u/Glimmerfold"));
  env.set("HOME", std::nullopt);
  // Paths compare element by element without being normalized, so this expects exactly "./", which
  // is not equal to the "." of the bare file name above.
  EXPECT_EQ(output_directory(config::AppConfig{}, "/d/a.png", {}), fs::path("./"));
}

// The size tag brings its own dash and stands between stem and suffix: s_ + photo + -800x0 + _m +
// .webp. Without a tag the dash goes as well.
TEST(OutputFilePath, JoinsPrefixStemTagSuffixAndExtension) {
  auto s = settings_with_root("/out");
  s.prefix = "s_";
  s.suffix = "_m";
  EXPECT_EQ(output_file_path(s, "photo", "webp", "800x0", "/d/photo.jpg", {}),
            fs::path("/out/s_photo-800x0_m.webp"));
  EXPECT_EQ(output_file_path(s, "photo", "webp", std::nullopt, "/d/photo.jpg", {}),
            fs::path("/out/s_photo_m.webp"));
  s.overwrite_target = true;
  s.prefix = s.suffix = "";
  EXPECT_EQ(output_file_path(s, "photo", "jpg", std::nullopt, "/d/photo.jpg", {}),
            fs::path("/d/photo.jpg"));  // the source itself
}

// The marker goes before the last extension, so the work file still ends in the extension of its
// format: a.b.png becomes a.b.wm-tmp.png. A path with no extension ends in a bare dot.
TEST(WorkFiles, SitBesideTheirPath) {
  EXPECT_EQ(sharpen_temp_path("/out/photo-800x0.webp"),
            fs::path("/out/photo-800x0.sharpen-tmp.webp"));
  EXPECT_EQ(wm_temp_path("/out/a.b.png"), fs::path("/out/a.b.wm-tmp.png"));
  EXPECT_EQ(wm_temp_path("noext"), fs::path("noext.wm-tmp."));
}

// With a target size the distance to it decides, and the source wins only when strictly nearer: at
// 500, a result of 400 is 100 away and a source of 520 only 20, so the source comes back. Without
// a target the source wins only when the result is strictly larger and the source's extension
// names the same format, whatever its case or spelling.
TEST(ShouldRevert, KeepsTheResultUnlessTheSourceIsBetter) {
  config::TargetSizeConfig off;
  off.enabled = false;
  config::TargetSizeConfig target;
  target.enabled = true;
  target.bytes = 500;
  config::TargetSizeConfig zero = target;
  zero.bytes = 0;
  struct Case {
    const config::TargetSizeConfig* target;
    std::uint64_t result, source;
    std::string path, format;
    bool upscaled, revert;
  };
  const Case cases[] = {
      {&target, 450, 600, "/a.png", "png", false, false},
      {&target, 400, 520, "/a.png", "png", false, true},
      {&target, 450, 550, "/a.png", "png", false, false},  // equally far: keep
      {&target, 700, 520, "/a.png", "webp", false, true},  // farther, even in another format
      {&target, 400, 520, "/a.png", "png", true, false},   // never after an upscale
      {&off, 950, 900, "/photo.JPG", "jpg", false, true},
      {&off, 950, 900, "/photo.jpeg", "jpg", false, true},  // one format, two spellings
      {&off, 950, 900, "/photo.tif", "tiff", false, true},
      {&off, 950, 900, "/photo.JPG", "jpeg", false, true},
      {&off, 900, 900, "/photo.jpg", "jpg", false, false},
      {&off, 950, 900, "/photo", "jpg", false, false},
      {&zero, 950, 900, "/photo.jpg", "jpg", false, true},  // a zero target is no target
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.result) + "/" + std::to_string(c.source));
    EXPECT_EQ(should_revert(*c.target, c.result, c.source, c.path, c.format, c.upscaled), c.revert);
  }
}

class PassThroughTest : public ::testing::Test {
 protected:
  // The backup is written anew on each call and its six bytes match the item's size. The source
  // path is only named, not created, so a test that needs the source must write it and set the
  // path itself.
  work::QueueItem item(std::string ext) {
    return {.id = "row1",
            .name = "pic",
            .ext = std::move(ext),
            .format = config::InputFormat::named("png"),
            .source_path = dir_ / "in" / "pic.PNG",
            .backup_path = dir_.write("backup", "bytes!"),
            .size = 6};
  }
  ScratchDir dir_;
};

TEST_F(PassThroughTest, CopiesTheBackupAndGivesTheCopy) {
  const auto settings = settings_with_root((dir_ / "out\\root").string());
  // The backslash belongs to the folder's name and must not split it, and the item's extension PNG
  // comes out in lower case.
  const auto out = dir_ / "out\\root" / "pic.png";
  EXPECT_EQ(copy_source_to_output(settings, item("PNG"), {}),
            (FileCopied{.output = out, .size = 6}));
  EXPECT_EQ(read_file(out), "bytes!");
  // Nothing but the output is left in its folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(out.parent_path()), fs::directory_iterator()), 1);
}

// In place, the output path is the source's own path, so the copy replaces the old source with the
// backup's bytes.
TEST_F(PassThroughTest, ReplacesTheSourceInPlace) {
  auto settings = settings_with_root("/unused");
  settings.overwrite_target = true;
  auto it = item("png");
  it.source_path = dir_.write("in/pic.png", "old ok");  // as long as the item says
  ASSERT_TRUE(copy_source_to_output(settings, it, {}).has_value());
  EXPECT_EQ(read_file(it.source_path), "bytes!");
}

TEST_F(PassThroughTest, FailuresLeaveTheOutputAlone) {
  dir_.write("blocked", "a file where a folder should be");
  auto settings = settings_with_root((dir_ / "blocked" / "sub").string());
  auto failed = copy_source_to_output(settings, item("png"), {});
  ASSERT_FALSE(failed.has_value());
  EXPECT_THAT(failed.error(), ::testing::EndsWith("(os error 20)"));  // not a directory

  // With overwriting on, the blocked output root no longer matters, and the missing backup is the
  // only thing left to fail.
  settings.overwrite_target = true;
  auto it = item("png");
  it.source_path = dir_.write("in/pic.png", "old");
  it.backup_path = dir_ / "gone";
  failed = copy_source_to_output(settings, it, {});
  // The failure names the file it concerns.
  EXPECT_EQ(failed, std::unexpected("copy original failed: read " + it.backup_path.string() +
                                    " failed: No such file or directory (os error 2)"));
  EXPECT_EQ(read_file(it.source_path), "old");
  // The source is the folder's single entry, so the failed copy left no partial file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "in"), fs::directory_iterator()), 1);
}

// A backup that is already gone must not stop the caller: the failure is only a debug message,
// with the path and the system's error text.
TEST(TempFiles, BackupRemovalLogsItsFailure) {
  ScratchDir dir;
  LogCapture logs;
  work::QueueItem item{.id = "",
                       .name = "",
                       .ext = "",
                       .format = {},
                       .source_path = "",
                       .backup_path = dir / "backup",
                       .size = 0};
  remove_temp_file(item);
  const std::string target(kLogTarget);
  EXPECT_THAT(logs.messages(target, spdlog::level::debug),
              ::testing::ElementsAre("temp file cleanup failed (" + (dir / "backup").string() +
                                     "): No such file or directory (os error 2)"));
}

}  // namespace
}  // namespace glimmerfold::infra::processor
