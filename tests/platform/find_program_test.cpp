#include "platform/find_program.hpp"

#include <gtest/gtest.h>

#include "support/scoped_env.hpp"
#include "support/scratch_dir.hpp"

namespace glimmerfold::platform {
namespace {

namespace fs = std::filesystem;
using glimmerfold::testing::ScopedEnv;
using glimmerfold::testing::ScratchDir;

TEST(FindInPath, FirstRegularExecutableFile) {
  ScratchDir dir;
  fs::create_directories(dir / "a/tool");  // a folder of that name does not count
  dir.write("b/tool", "not executable");
  auto hit = dir.script("c/tool", "exit 0");
  dir.script("d/tool", "exit 0");
  {
    ScopedEnv env;
    env.set("PATH", "::" + (dir / "a").string() + "::" + (dir / "b").string() + ":" +
                        (dir / "c").string() + ":" + (dir / "d").string() + ":");
    EXPECT_EQ(find_in_path("tool"), hit);
    EXPECT_EQ(find_in_path("tool.exe"), std::nullopt);
  }
  {
    ScopedEnv env;
    env.set("PATH", std::nullopt);
    EXPECT_EQ(find_in_path("tool"), std::nullopt);
  }
}

// A folder named relatively ("", ".", "bin", "./bin") would be looked up in whatever folder the
// program runs from: such an entry finds nothing there, and the absolute entries still count.
TEST(FindInPath, OnlyAbsoluteFoldersCount) {
  ScratchDir dir;
  dir.script("tool", "exit 0");
  dir.script("bin/tool", "exit 0");
  const auto hit = dir.script("abs/tool", "exit 0");
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  ScopedEnv env;
  for (const std::string relative : {"", ".", "bin", "./bin", "abs"}) {
    SCOPED_TRACE("PATH entry \"" + relative + "\"");
    env.set("PATH", relative);
    EXPECT_EQ(find_in_path("tool"), std::nullopt);
    env.set("PATH", relative + ":" + (dir / "abs").string());
    EXPECT_EQ(find_in_path("tool"), hit);
  }
  fs::current_path(before);
}

}  // namespace
}  // namespace glimmerfold::platform
