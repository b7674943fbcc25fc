/*
 * Runs run_vips_command against small shell scripts in the tool's place, so that exit status,
 * output and environment can be set exactly. The result is either success or one line of text,
 * built from what the script wrote to standard error, the operation named by the first argument
 * and the way the process ended. Further tests look at the arguments, the memory limit and the
 * output folder, which is made before the tool starts.
 */
#include "infra/vips/run_command.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/process.hpp"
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
  // A message on standard error leads and the operation follows; without one the exit status is
  // named, and blank output counts as none. With no arguments the operation is empty, hence the
  // two spaces in "vips  failed". Exit 0 is not enough for success: the premature end warning is
  // an error, while the one about extraneous bytes passes. Two bytes that are invalid in UTF-8
  // become two replacement characters.
  const Case cases[] = {
      {R"(printf '\n\n  bad input\r\n\t\r\n' >&2; exit 1)",
       {"thumbnail", "a"},
       "bad input (vips thumbnail failed)"},
      {"exit 3", {"copy", "a", "b"}, "vips copy failed: exit status exit code: 3"},
      {"printf ' \\n' >&2; exit 3", {"copy"}, "vips copy failed: exit status exit code: 3"},
      {"exit 2", {}, "vips  failed: exit status exit code: 2"},
      {"echo 'warning: odd' >&2; exit 0", {"copy"}, ""},
      // A loader that read a cut-off file warns and exits with 0: never a result.
      {"printf '\\n(vips:7): VIPS-WARNING **: 13:01:11.721: VipsJpeg: Premature end of JPEG "
       "file\\n' >&2; exit 0",
       {"copy"},
       "the file is damaged: VipsJpeg: Premature end of JPEG file (vips copy)"},
      {"echo 'Corrupt JPEG data: 2 extraneous bytes before marker 0xd9' >&2; exit 0", {"copy"}, ""},
      {"printf 'bad \\377\\376 bytes' >&2; exit 1",
       {"copy"},
       "bad \xEF\xBF\xBD\xEF\xBF\xBD bytes (vips copy failed)"},
      {"kill -9 $$", {"copy"}, "vips copy failed: exit status signal: 9 (SIGKILL)"},
      // Both pipes past what they hold before the tool exits.
      {"head -c 200000 /dev/zero >&2; head -c 200000 /dev/zero; exit 0", {"copy"}, ""},
  };
  // The last case writes 200000 bytes to each pipe, more than the 65536 a Linux pipe holds by
  // default, so the script would block for good unless both were read while it runs.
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
  // The shell's printf repeats '%s|' for each argument, so the bars show where one ends: "in
  // put.png" stays a single argument and the brackets arrive untouched.
  auto tool =
      dir.script("vips", R"(printf '%s|' "$VIPS_CONCURRENCY" "$@" > ')" + log.string() + "'");
  const std::vector<std::string> args{"copy", "in put.png", "out[Q=5].jpg"};
  ASSERT_TRUE(run_vips_command(tool, args, dir / "o.jpg", 3).has_value());
  std::ifstream seen(log);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(seen), {}),
            "3|copy|in put.png|out[Q=5].jpg|");
  // Without the last argument the concurrency is 1. The script's redirection replaces the earlier
  // log.
  ASSERT_TRUE(run_vips_command(tool, args, dir / "o.jpg").has_value());
  std::ifstream again(log);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}).substr(0, 2), "1|");
}

TEST(RunVipsCommand, ErrorTextsAreOneBoundedLineLedByTheError) {
  ScratchDir dir;
  const std::string warning = "(vips:9): VIPS-WARNING **: 13:01:13.346: not enough data";
  // The first script writes 5000 warnings of 57 bytes, 285000 bytes in all, ahead of its error,
  // and that error must still be found. With warnings alone, the text after the process, level and
  // time becomes the cause. Plain lines are joined with "; ".
  const struct {
    std::string body;
    std::string error;
  } cases[] = {
      {"i=0; while [ $i -lt 5000 ]; do echo '" + warning +
           "' >&2; i=$((i+1)); done; echo 'VipsForeignLoad: bad file' >&2; exit 1",
       "the file is damaged: VipsForeignLoad: bad file (vips copy failed)"},
      {"echo '" + warning + "' >&2; exit 1",
       "the file is damaged: not enough data (vips copy failed)"},
      {"printf 'one\\ntwo\\n' >&2; exit 1", "one; two (vips copy failed)"},
      // What vips 8.14 says of a JPEG that holds no picture: its complaint three times over, once
      // as a warning's second line. The cause leads, said once.
      {"printf '\\n(vips:5): VIPS-WARNING **: 04:48:53.058: read gave 100 warnings\\n\\n(vips:5): "
       "VIPS-WARNING **: 04:48:53.058: VipsJpeg: Premature end of JPEG file\\nVipsJpeg: Premature "
       "end of JPEG file\\n\\nVipsJpeg: Premature end of JPEG file\\nVipsJpeg: Premature end of "
       "JPEG file\\n' >&2; exit 1",
       "the file is damaged: VipsJpeg: Premature end of JPEG file (vips copy failed)"},
  };
  for (const auto& c : cases) {
    const auto r = run_vips_command(dir.script("vips", c.body), std::vector<std::string>{"copy"},
                                    dir / "out.png");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
  const auto long_text =
      run_vips_command(dir.script("vips", "head -c 3000000 /dev/zero | tr '\\0' 'x' >&2; exit 1"),
                       std::vector<std::string>{"copy"}, dir / "out.png");
  ASSERT_FALSE(long_text);
  // Three million bytes without a line end must shrink to at most 450, the closing "(vips copy
  // failed)" included.
  EXPECT_LE(long_text.error().size(), 450u);
  EXPECT_FALSE(long_text.error().contains('\n'));
}

TEST(RunVipsCommand, GivesTheToolAMemoryCeiling) {
  ScratchDir dir;
  // The shell prints this limit in units of 1024 bytes, hence the division in the expected text.
  // Exit 1 is what brings the printed number back as an error.
  const auto r = run_vips_command(dir.script("vips", "ulimit -v >&2; exit 1"),
                                  std::vector<std::string>{"copy"}, dir / "out.png");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            std::to_string(platform::tool_memory_limit() / 1024) + " (vips copy failed)");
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
  // A tool that cannot be started gives the system's text alone, without the operation name.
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
