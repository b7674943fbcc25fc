/*
 * Hands paths to a recording opener and checks what reaches it for a link, a missing file and an
 * opener that fails.
 */
#include "commands/open_path.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "support/recording_opener.hpp"
#include "support/scratch_dir.hpp"

namespace glimmerfold::commands {
namespace {
namespace fs = std::filesystem;

TEST(OpenPath, RevealsTheResolvedPathOrFails) {
  testing::ScratchDir tmp;
  const fs::path file = tmp.write("dir/out.webp", "x");
  fs::create_symlink(file, tmp / "link.webp");
  testing::RecordingOpener opener;
  // The argument passes through `..` and a link, yet the opener receives dir/out.webp.
  ASSERT_TRUE(open_path(opener, (tmp / "dir/../link.webp").string()));
  EXPECT_EQ(opener.revealed(), std::vector<fs::path>{fs::canonical(file)});
  EXPECT_EQ(open_path(opener, (tmp / "missing").string()).error(),
            "No such file or directory (os error 2)");
  // Still one entry: the missing path failed before the opener was asked.
  EXPECT_EQ(opener.revealed().size(), 1u);
  opener.fail_with("file manager did not answer");
  EXPECT_EQ(open_path(opener, file.string()).error(), "file manager did not answer");
}

}  // namespace
}  // namespace glimmerfold::commands
