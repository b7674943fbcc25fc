#include "infra/vips/run_command.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/scratch_dir.hpp"

namespace glimmerfold::infra::vips {
namespace {

using testing::ScratchDir;

TEST(RunVipsCommand, TurnsTheToolsEndIntoSuccessOrOneText) {
  ScratchDir dir;
  struct Case {
    std::string body;
    std::vector<std::string> args;
    std::string error;  // empty: success
  };
  const Case cases[] = {
      {R"(printf '\n\n  bad input\r\n\t\r\n' >&2; exit 1)",
       {"thumbnail", "a"},
       "vips thumbnail failed: bad input"},
      {"exit 3", {"copy", "a", "b"}, "vips copy failed: exit status exit code: 3"},
      {"printf ' \\n' >&2; exit 3", {"copy"}, "vips copy failed: exit status exit code: 3"},
      {"exit 2", {}, "vips  failed: exit status exit code: 2"},
      {"echo 'warning: odd' >&2; exit 0", {"copy"}, ""},
      {"printf 'bad \\377\\376 bytes' >&2; exit 1",
       {"copy"},
       "vips copy failed: bad \xEF\xBF\xBD\xEF\xBF\xBD bytes"},
      {"kill -9 $$", {"copy"}, "vips copy failed: exit status signal: 9 (SIGKILL)"},
      // Both pipes past what they hold before the tool exits.
      {"head -c 200000 /dev/zero >&2; head -c 200000 /dev/zero; exit 0", {"copy"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto r = run_vips_command(dir.script("vips", c.body), c.args, dir / "out.png");
    if (c.error.empty()) {
      EXPECT_TRUE(r.has_value()) << r.error();
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST(RunVipsCommand, PassesArgumentsAndConcurrencyToTheTool) {
  ScratchDir dir;
  auto log = dir / "seen";
  auto tool =
      dir.script("vips", R"(printf '%s|' "$VIPS_CONCURRENCY" "$@" > ')" + log.string() + "'");
  const std::vector<std::string> args{"copy", "in put.png", "out[Q=5].jpg"};
  ASSERT_TRUE(run_vips_command(tool, args, dir / "o.jpg", 3).has_value());
  std::ifstream seen(log);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(seen), {}),
            "3|copy|in put.png|out[Q=5].jpg|");
  ASSERT_TRUE(run_vips_command(tool, args, dir / "o.jpg").has_value());
  std::ifstream again(log);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}).substr(0, 2), "1|");
}

TEST(RunVipsCommand, CreatesTheOutputFolderFirst) {
  ScratchDir dir;
  auto failing = dir.script("vips", "exit 1");
  // Both missing levels exist afterwards, also when the tool fails.
  EXPECT_FALSE(run_vips_command(failing, std::vector<std::string>{"copy"}, dir / "a/b/out.png"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b"));

  // A missing tool: folders first, then the system's file-not-found text.
  auto r = run_vips_command(dir / "no-vips", std::vector<std::string>{"copy"}, dir / "c/d/o.png");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "c/d"));

  // A bare file name has no folder to make; the tool still runs.
  auto ok = dir.script("ok", "exit 0");
  EXPECT_TRUE(run_vips_command(ok, std::vector<std::string>{"copy"}, "out.png").has_value());

  // A folder that cannot be made: the system's text, nothing started.
  dir.write("file", "x");
  auto blocked = run_vips_command(ok, std::vector<std::string>{"copy"}, dir / "file/sub/o.png");
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error(), "Not a directory (os error 20)");
}

}  // namespace
}  // namespace glimmerfold::infra::vips
