/*
 * Runs the choice of web view frames against scratch folders with and without a render node, and
 * checks both the returned flag and the environment variable left behind. The variable belongs to
 * the whole process, so the test notes its value first and puts it back at the end.
 */
#include "platform/web_view_frames.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "support/scratch_dir.hpp"

namespace glimmerfold::platform {
namespace {

using testing::ScratchDir;

constexpr const char* kVariable = "WEBKIT_DISABLE_DMABUF_RENDERER";

TEST(WebViewFrames, SharedMemoryOnlyWithoutARenderNodeAndNoChoiceMade) {
  struct Case {
    std::string name;
    std::optional<std::string> node;    // a file made in the folder
    std::optional<std::string> preset;  // the variable as the user set it
    std::optional<std::string> want;
    bool chosen;
  };
  const Case cases[] = {
      {"a render node: DMA-BUF frames", "renderD128", std::nullopt, std::nullopt, false},
      {"only a primary node", "card0", std::nullopt, "1", true},
      {"no nodes", std::nullopt, std::nullopt, "1", true},
      {"the user's choice stays", std::nullopt, "0", "0", false},
  };
  // getenv points into the environment, which setenv may overwrite, so the value is copied before
  // the cases change it; an unset variable is kept as nullopt, apart from an empty one.
  const char* before = std::getenv(kVariable);
  const std::optional<std::string> saved =
      before ? std::optional<std::string>(before) : std::nullopt;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    if (c.node) std::ofstream(dir / *c.node).put('\n');
    if (c.preset)
      ::setenv(kVariable, c.preset->c_str(), 1);
    else
      ::unsetenv(kVariable);
    EXPECT_EQ(choose_web_view_frames(dir.path()), c.chosen);
    const char* now = std::getenv(kVariable);
    EXPECT_EQ(now ? std::optional<std::string>(now) : std::nullopt, c.want);
  }
  ScratchDir empty;
  EXPECT_FALSE(has_render_node(empty / "missing"));
  if (saved)
    ::setenv(kVariable, saved->c_str(), 1);
  else
    ::unsetenv(kVariable);
}

}  // namespace
}  // namespace glimmerfold::platform
