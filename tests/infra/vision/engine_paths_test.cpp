/*
 * Checks how the engine programs are found on disk, which of several builds is chosen, and which
 * models folder goes with a run. The plain tests build small trees in a scratch folder and search
 * them directly. The ResolveTest cases lay out a data folder and go through the resolve functions,
 * which try the configured path first and fall back to the installed builds. The program files
 * hold just "x", because what the cases vary is name, place, file type, marker and modification
 * time. Version markers help to decide between builds, so their reader is checked here too.
 */
#include "infra/vision/engine_paths.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "infra/vision/version_marker.hpp"
#include "support/data_folder.hpp"
#include "support/scoped_env.hpp"
#include "support/scratch_dir.hpp"

namespace glimmerfold::infra::vision {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;
using testing::write_bytes;

// Returns the path so that a test can create a file and name it in one expression. The cases pass
// nested paths without making the folders first, so this relies on write_bytes to create missing
// parents.
fs::path touch(const fs::path& p) {
  write_bytes(p, "x");
  return p;
}

struct SearchCase {
  std::string label;
  std::vector<std::string> files;    // below the engine folder
  std::optional<std::string> found;  // relative to the engine folder
};

// Depth is counted in folders below the start: a/b/c/ is three and still searched, a/b/c/d/ is
// four and not. A folder's own files come before those of its sub-folders, so in the last case the
// top file wins although a/ and 0/ hold one as well.
TEST(FindRealesrganExe, SearchesThreeLevelsByNameOwnFilesFirst) {
  const SearchCase cases[] = {
      {"top", {"realesrgan-ncnn-vulkan"}, "realesrgan-ncnn-vulkan"},
      {"windows name", {"a/realesrgan-ncnn-vulkan.exe"}, "a/realesrgan-ncnn-vulkan.exe"},
      {"capital first letter", {"Realesrgan-ncnn-vulkan.exe"}, std::nullopt},
      {"__MACOSX skipped", {"__MACOSX/bin/realesrgan-ncnn-vulkan"}, std::nullopt},
      {"models searched",
       {"models/bin/realesrgan-ncnn-vulkan"},
       "models/bin/realesrgan-ncnn-vulkan"},
      {"three levels", {"a/b/c/realesrgan-ncnn-vulkan"}, "a/b/c/realesrgan-ncnn-vulkan"},
      {"four levels", {"a/b/c/d/realesrgan-ncnn-vulkan"}, std::nullopt},
      {"own file before a sub-folder's",
       {"a/realesrgan-ncnn-vulkan", "0/realesrgan-ncnn-vulkan", "realesrgan-ncnn-vulkan"},
       "realesrgan-ncnn-vulkan"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    for (const auto& f : c.files) touch(dir / f);
    const auto found = find_realesrgan_exe(dir.path(), 0);
    // The expected path is joined to the scratch folder, so the search has to return the full path
    // and not one relative to its start.
    EXPECT_EQ(found, c.found ? std::optional<fs::path>(dir / *c.found) : std::nullopt);
  }
  // A start folder that does not exist gives none instead of throwing.
  EXPECT_EQ(find_realesrgan_exe("/nonexistent/folder", 0), std::nullopt);
}

TEST(FindInferExe, SkipsModelsFoldersAndADirectoryOfTheRightName) {
  ScratchDir dir;
  touch(dir / "models/glimmerfold-infer");
  fs::create_directories(dir / "glimmerfold-infer.exe");  // a folder, not a program
  // Both names fit and neither counts: one file lies under models, and the other entry is a
  // directory.
  EXPECT_EQ(find_infer_exe(dir.path(), 0), std::nullopt);
  touch(dir / "x/y/glimmerfold-infer.exe");
  EXPECT_EQ(find_infer_exe(dir.path(), 0), dir / "x/y/glimmerfold-infer.exe");
  // The start has to be a folder; the path of the program itself gives nothing.
  EXPECT_EQ(find_infer_exe(dir / "x/y/glimmerfold-infer.exe", 0), std::nullopt);
  std::vector<fs::path> all;
  touch(dir / "x/glimmerfold-infer");
  find_infer_exes(dir.path(), 0, all);
  // Counts x/glimmerfold-infer and x/y/glimmerfold-infer.exe, so the name is accepted with and
  // without the suffix in one search.
  EXPECT_EQ(all.size(), 2u);
}

class ResolveTest : public ::testing::Test {
 protected:
  // Puts the marker beside the executable, where the reader looks for it. Without a version no
  // marker file is written, which is a different case from a blank one.
  fs::path infer_build(const std::string& folder, std::optional<std::string> version) {
    const fs::path exe = touch(data_.data() / "engines/infer" / folder / "glimmerfold-infer");
    if (version) write_bytes(exe.parent_path() / ".version", *version);
    return exe;
  }
  // Ages are set by hand because files written one after the other may carry nearly the same time.
  static void set_mtime(const fs::path& p, int seconds_ago) {
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(seconds_ago));
  }
  testing::DataFolder data_;
  config::AppConfig settings_;
};

TEST_F(ResolveTest, RealesrganConfiguredPathOnlyWhenItIsAFile) {
  const fs::path installed =
      touch(realesrgan_engine_dir(data_.data()) / "a/b/realesrgan-ncnn-vulkan");
  settings_.realesrgan_cmd_path = (data_.root() / "missing").string();
  EXPECT_EQ(resolve_realesrgan_exe(settings_, data_.data()), installed);
  settings_.realesrgan_cmd_path = data_.root().string();  // a directory
  EXPECT_EQ(resolve_realesrgan_exe(settings_, data_.data()), installed);
  // The configured file is taken whatever it is called: "anything" wins over an installed build
  // with the proper name.
  const fs::path chosen = touch(data_.root() / "anything");
  settings_.realesrgan_cmd_path = chosen.string();
  EXPECT_EQ(resolve_realesrgan_exe(settings_, data_.data()), chosen);
  settings_.realesrgan_cmd_path.clear();
  fs::remove_all(data_.data() / "engines");
  EXPECT_EQ(resolve_realesrgan_exe(settings_, data_.data()), std::nullopt);
}

struct VersionCase {
  std::string label;
  std::optional<std::string> a, b;  // the markers of two builds
  int a_age, b_age;                 // seconds since each executable was modified
  bool a_wins;
};

// Where the version should decide, the ages point the other way: "0.10.0" is 100 seconds old and
// "0.9.0" only 10, yet a wins because 10 is more than 9. Where the versions are equal, as with a
// blank marker against none, the younger executable wins.
TEST_F(ResolveTest, InferPicksTheHighestVersionThenTheNewestBuild) {
  const VersionCase cases[] = {
      {"0.2.0 over 0.1.0", "0.1.0", "0.2.0", 10, 100, false},
      {"numbers, not text", "0.10.0", "0.9.0", 100, 10, true},
      {"a number beats no marker", "1", std::nullopt, 100, 10, true},
      {"a number beats a marker without digits", "1", "beta", 100, 10, true},
      {"blank marker counts as none", "  \n", std::nullopt, 10, 100, true},
      {"shorter prefix is less", "1.2", "1.2.0", 10, 100, false},
      {"rc numbers count", "2.0-rc3", "2.0-rc2", 100, 10, true},
      {"same version: newest executable", "0.3.0\n", "0.3.0", 10, 100, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Builds are reused by folder name, so a marker left from the case before would count for a
    // build that should have none.
    fs::remove_all(data_.data());
    const fs::path a = infer_build("a", c.a), b = infer_build("b", c.b);
    set_mtime(a, c.a_age);
    set_mtime(b, c.b_age);
    EXPECT_EQ(resolve_infer_exe(settings_, data_.data()), c.a_wins ? a : b);
  }
}

TEST_F(ResolveTest, InferAmongEqualsTheLastFoundWinsAndModelsIsNeverSearched) {
  touch(default_infer_models_dir(data_.data()) / "glimmerfold-infer");
  EXPECT_EQ(resolve_infer_exe(settings_, data_.data()), std::nullopt);
  const fs::path a = infer_build("a", "1.0"), b = infer_build("b", "1.0");
  const auto t = fs::last_write_time(a);
  // Copies the exact time of a, so that neither version nor age can separate the two builds.
  fs::last_write_time(b, t);
  std::vector<fs::path> found;
  find_infer_exes(data_.data() / "engines/infer", 0, found);
  ASSERT_EQ(found.size(), 2u);
  // The winner is read from the search itself, so the test need not assume whether a or b is
  // listed last.
  EXPECT_EQ(resolve_infer_exe(settings_, data_.data()), found.back());
  settings_.infer_cmd_path = (data_.root() / "missing").string();
  EXPECT_EQ(resolve_infer_exe(settings_, data_.data()), found.back());
  settings_.infer_cmd_path = a.string();
  EXPECT_EQ(resolve_infer_exe(settings_, data_.data()), a);
}

// Two questions are kept apart. Whether a model is present is answered from beside the executable,
// its models folder or the default folder; the folder given to a run is models/ beside the
// executable if that holds a model, and otherwise the default one.
TEST_F(ResolveTest, ModelPresenceAndTheModelsFolderOfARun) {
  const fs::path exe = infer_build("0.1.0", "0.1.0");
  const fs::path defaults = default_infer_models_dir(data_.data());
  EXPECT_FALSE(infer_model_present(exe, data_.data()));
  EXPECT_FALSE(infer_model_present(std::nullopt, data_.data()));
  EXPECT_EQ(resolve_cutout_models_dir(exe, data_.data()), defaults);

  fs::create_directories(exe.parent_path() / "models/birefnet.onnx");  // a folder: no model
  EXPECT_FALSE(has_cutout_model(exe.parent_path() / "models"));
  // Beside the executable counts for the status, but a run is never pointed there.
  touch(exe.parent_path() / "model_fp16.onnx");
  EXPECT_TRUE(infer_model_present(exe, data_.data()));
  EXPECT_EQ(resolve_cutout_models_dir(exe, data_.data()), defaults);

  touch(exe.parent_path() / "models/birefnet_general.onnx");
  EXPECT_EQ(resolve_cutout_models_dir(exe, data_.data()), exe.parent_path() / "models");
  touch(defaults / "model.onnx");
  EXPECT_TRUE(infer_model_present(std::nullopt, data_.data()));
}

TEST(VersionMarker, TrimmedTextOrNone) {
  ScratchDir dir;
  const fs::path exe = dir / "glimmerfold-infer";
  EXPECT_EQ(read_version_marker(exe), std::nullopt);
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"0.1.0\n", "0.1.0"}, {"  \n", std::nullopt}, {"\xff\xfe", std::nullopt}, {"", std::nullopt}};
  for (const auto& [text, version] : cases) {
    write_bytes(dir / ".version", text);
    EXPECT_EQ(read_version_marker(exe), version);
  }
  // A bare file name has an empty parent path, and that gives no version.
  EXPECT_EQ(read_version_marker("glimmerfold-infer"), std::nullopt);
}

TEST(InferDevCandidates, OnlyAnExistingFileAndOnlyInDevelopmentBuilds) {
  ScratchDir dir;
  testing::ScopedEnv env;
  const fs::path exe = touch(dir / "built/glimmerfold-infer");
  env.set("GLIMMERFOLD_INFER_SRC", exe.string());
  // Without development engines the variable is ignored even though it names a real file, and
  // nothing further can be checked.
  if (!development_engines_enabled()) {
    EXPECT_EQ(infer_dev_candidates(), std::nullopt);
    return;
  }
  EXPECT_EQ(infer_dev_candidates(), exe);
  // A directory and an empty value are both unusable, but a program may still turn up elsewhere.
  // So the checks only demand that a result is a regular file and not that directory.
  for (const std::string& value : {(dir / "built").string(), std::string()}) {
    env.set("GLIMMERFOLD_INFER_SRC", value);
    const auto found = infer_dev_candidates();
    EXPECT_NE(found, std::optional<fs::path>(dir / "built"));
    if (found) {
      EXPECT_TRUE(fs::is_regular_file(*found));
    }
  }
}

}  // namespace
}  // namespace glimmerfold::infra::vision
