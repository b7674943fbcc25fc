/*
 * Checks what the program asks of vips and vipsheader and how it reads the replies: version,
 * operation help, header fields, page counts and watermark support. Small shell scripts stand in
 * for the tools, which lets a test choose the exit status and both output streams and check the
 * arguments. Some scripts append their calls to a `runs` file, whose lines then prove which
 * questions were asked, in what order and how often. Help answers pass through a HelpCache, so
 * tests that count runs depend on starting with a new one.
 */
#include "infra/vips/probes.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "support/scratch_dir.hpp"

namespace glimmerfold::infra::vips {
namespace {

using testing::ScratchDir;

// A file that cannot be opened reads as empty, so a log that was never written shows up as a
// failed comparison.
std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ProbeVipsVersion, TrimmedOutputOrTheReason) {
  ScratchDir dir;
  struct Case {
    std::string body;
    std::expected<std::string, std::string> want;
  };
  // Success takes both exit status 0 and some text: the last script exits with 0 but prints
  // nothing, which is an error. When a run fails, its standard output is ignored and the reason is
  // the trimmed error stream or, if that is empty, the exit status.
  const Case cases[] = {
      {R"([ "$1" = -v ] && printf '  vips-8.14.1\r\n'; exit 0)", "vips-8.14.1"},
      {"echo 'vips-8.14.1'; echo ' broken lib ' >&2; exit 1", std::unexpected("broken lib")},
      {"echo 'vips-8.14.1'; exit 1", std::unexpected("vips exited with status exit code: 1")},
      {"exit 0", std::unexpected("vips exited with status exit code: 0")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(probe_vips_version(dir.script("vips", c.body)), c.want);
  }
  // A program that cannot be started gives the system's own message and error number.
  EXPECT_EQ(probe_vips_version(dir / "missing"),
            std::unexpected(std::string("No such file or directory (os error 2)")));
}

TEST(ProbeVipsVersion, AProgramThatNeverExitsEndsAtItsLimit) {
  ScratchDir dir;
  // exec puts sleep in the shell's place, so the process stopped at the limit is the sleeping one
  // and no child outlives it.
  const auto stuck = dir.script("stuck", "exec sleep 60");
  const auto answer = probe_vips_version(stuck, std::chrono::milliseconds(200));
  EXPECT_EQ(answer, std::unexpected(std::string("vips -v did not answer within 200 ms")));
}

// A stand-in vips: "--help-operation" works for "new", fails for "old", prints nothing for
// "quiet"; the bare operation prints on both streams and fails. Every run is logged.
std::filesystem::path help_tool(const ScratchDir& dir, std::string_view name = "vips") {
  // The log belongs to the folder, so tools of different names write to the same one. The bare
  // operation splits its text on purpose: "old usage:" goes to standard output and " Q" to the
  // error stream, and only a caller that joins both gets "old usage: Q".
  return dir.script(name, "echo \"$*\" >> '" + (dir / "runs").string() + "'\n" + R"(
if [ "$2" = --help-operation ]; then
  case "$1" in
    new) printf 'Usage:\n  --keep --Q'; exit 0;;
    quiet) exit 0;;
    *) exit 1;;
  esac
fi
printf '%s usage:' "$1"; printf ' Q' >&2; exit 2)");
}

TEST(ProbeOperationHelp, HelpOperationFirstThenTheBareOperation) {
  ScratchDir dir;
  auto vips = help_tool(dir);
  EXPECT_EQ(probe_operation_help(vips, "new"), "Usage:\n  --keep --Q");
  EXPECT_EQ(probe_operation_help(vips, "old"), "old usage: Q");
  // Exit status 0 with no text does not count as help, so the bare operation is asked next.
  EXPECT_EQ(probe_operation_help(vips, "quiet"), "quiet usage: Q");
  EXPECT_EQ(probe_operation_help(dir / "missing", "new"), "");
}

TEST(VipsOperationHelp, AsksOncePerPathAndOperation) {
  ScratchDir dir;
  auto vips = help_tool(dir);
  auto other = help_tool(dir, "vips2");
  HelpCache cache;
  EXPECT_EQ(vips_operation_help(cache, vips, "new"), "Usage:\n  --keep --Q");
  EXPECT_EQ(vips_operation_help(cache, vips, "new"), "Usage:\n  --keep --Q");
  EXPECT_EQ(vips_operation_help(cache, vips, "old"), "old usage: Q");
  EXPECT_EQ(vips_operation_help(cache, vips, "old"), "old usage: Q");
  EXPECT_EQ(vips_operation_help(cache, other, "new"), "Usage:\n  --keep --Q");
  // Five calls leave four runs: one for "new", two for "old" (the help option, then the bare
  // operation), and one for "new" from the second tool. The repeated calls add nothing.
  EXPECT_EQ(read_text(dir / "runs"),
            "new --help-operation\nold --help-operation\nold\nnew --help-operation\n");
  cache.with_lock([&](HelpCache::Entries& e) {
    // The entries are "new" and "old" for the first path and "new" for the second; an answer got
    // by the fallback takes one entry like the others.
    EXPECT_EQ(e.size(), 3u);
    EXPECT_TRUE(e.contains(vips.string() + "::new"));
  });
}

TEST(VipsOperationHelp, PoisonedCacheStillAnswersAndStopsCaching) {
  ScratchDir dir;
  auto vips = help_tool(dir);
  HelpCache cache;
  // An exception thrown under the lock reaches the caller and leaves the cache poisoned for good.
  EXPECT_THROW(cache.with_lock([](HelpCache::Entries&) { throw std::runtime_error("task died"); }),
               std::runtime_error);
  EXPECT_EQ(vips_operation_help(cache, vips, "new"), "Usage:\n  --keep --Q");
  EXPECT_EQ(vips_operation_help(cache, vips, "new"), "Usage:\n  --keep --Q");
  // Two identical lines show that the first answer was not kept.
  EXPECT_EQ(read_text(dir / "runs"), "new --help-operation\nnew --help-operation\n");
  EXPECT_FALSE(cache.with_lock([](HelpCache::Entries&) {}));
}

TEST(HelpText, UsageWordAndSupportedOptions) {
  const std::pair<std::string, bool> usage[] = {
      {"usage:", true}, {"USAGE:\n x", true}, {"Usage: vips", true}, {"usage", false}, {"", false}};
  for (const auto& [text, want] : usage) EXPECT_EQ(help_text_has_usage(text), want) << text;

  struct Case {
    std::string help, name, value;
    std::vector<std::string> want;
  };
  // The name is matched by letter case and anywhere in the help, so "Q" is found in "Quality" but
  // not in "quality". An empty name is found in any text and gives a bare "--".
  const Case cases[] = {
      {"--quant-table=gint", "quant-table", "3", {"--quant-table", "3"}},
      {"Quality", "Q", "75", {"--Q", "75"}},
      {"quality", "Q", "75", {}},
      {"anything", "", "v", {"--", "v"}},
      {"", "keep", "none", {}},
  };
  for (const auto& c : cases) {
    // The leading "op" shows that options go after what is already there, and keeps begin() + 1
    // valid when none is added.
    std::vector<std::string> args{"op"};
    add_supported_option(c.help, c.name, args, c.value);
    EXPECT_EQ(std::vector<std::string>(args.begin() + 1, args.end()), c.want) << c.help;
  }
}

TEST(VipsheaderPath, BesideTheVipsExecutable) {
  EXPECT_EQ(vipsheader_path("/opt/vips/bin/vips"), "/opt/vips/bin/vipsheader");
  // The whole file name is replaced, so a version suffix is not carried over.
  EXPECT_EQ(vipsheader_path("/usr/bin/vips-8.14"), "/usr/bin/vipsheader");
  EXPECT_EQ(vipsheader_path("vips"), "vipsheader");
}

TEST(VipsHeaderField, ReadsOneUnsigned32BitNumber) {
  ScratchDir dir;
  // No script is made at this path: only its folder matters, for finding vipsheader beside it.
  auto vips = dir / "vips";
  struct Case {
    std::string printed;
    int exit_code;
    std::optional<std::uint32_t> want;
  };
  // 4294967295 is the largest value that fits; one more gives no value instead of wrapping to 0.
  // Surrounding blanks and a leading plus are accepted, while a minus, trailing text or a second
  // number is not. The last case prints a good number but fails, so it is dropped.
  const Case cases[] = {
      {"  1024 \n", 0, 1024}, {"+7", 0, 7},    {"4294967295", 0, 4294967295u},
      {"4294967296", 0, {}},  {"-1", 0, {}},   {"", 0, {}},
      {"+", 0, {}},           {"12px", 0, {}}, {"1 2", 0, {}},
      {"640", 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.printed);
    dir.script("vipsheader",
               "printf '%s' '" + c.printed + "'; exit " + std::to_string(c.exit_code));
    EXPECT_EQ(vips_header_field(vips, "/img/a b.png", "width"), c.want);
  }
  // The arguments: image, -f, field.
  dir.script("vipsheader", R"([ "$1|$2|$3" = "/img/a b.png|-f|n-pages" ] && echo 3)");
  // The script prints 3 only if the path with a space arrives as one argument.
  EXPECT_EQ(vips_header_field(vips, "/img/a b.png", "n-pages"), 3u);
  EXPECT_EQ(vips_header_field(dir / "nowhere/vips", "a.png", "width"), std::nullopt);
}

TEST(IsMultipageImage, LooksForAPageCountOnStandardOutput) {
  ScratchDir dir;
  auto vips = dir / "vips";
  struct Case {
    std::string body;
    bool want;
  };
  // A count of 1 is enough and 0 is not. Unlike a header field, the count is still used when the
  // tool fails, but text on the error stream is not looked at.
  const Case cases[] = {
      {R"([ "$2" = -a ] && printf 'width: 5\nn-pages: 3\n')", true},
      {"printf 'n-pages: 1\\n'", true},
      {"printf 'width: 5\\nn-pages: 0\\n'", false},
      {"printf 'width: 5\\n'", false},
      {"printf 'n-pages: 2\\n'; exit 1", true},
      {"printf 'n-pages: 2\\n' >&2", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    dir.script("vipsheader", c.body);
    EXPECT_EQ(is_multipage_image(vips, "a.webp"), c.want);
  }
  EXPECT_FALSE(is_multipage_image(dir / "nowhere/vips", "a.webp"));
}

TEST(ProbeWatermarkSupport, AsksBandjoinOnlyWhenLinearIsThere) {
  ScratchDir dir;
  auto runs = dir / "runs";
  auto tool_with = [&](std::string ops) {
    std::filesystem::remove(runs);
    // The operations become a shell case pattern, so "composite2|linear" answers for those two and
    // prints nothing for others. Only help-option calls are logged, which keeps the bare-operation
    // fallback out of the expected lines.
    return dir.script("vips", "[ \"$2\" = --help-operation ] && echo \"$1\" >> '" + runs.string() +
                                  "'\ncase \"$1\" in " + ops + ") echo 'usage:';; esac");
  };
  struct Case {
    std::string ops;
    WatermarkSupport want;
    std::string asked;
  };
  // The last flag needs both linear and bandjoin_const. In the second case linear is there but
  // bandjoin_const is not; in the third linear is missing, so bandjoin_const is not asked about
  // although the tool has it.
  const Case cases[] = {
      {"composite2|gravity|replicate|linear|bandjoin_const",
       {true, true, true, true},
       "composite2\ngravity\nreplicate\nlinear\nbandjoin_const\n"},
      {"composite2|linear",
       {true, false, false, false},
       "composite2\ngravity\nreplicate\nlinear\nbandjoin_const\n"},
      {"gravity|bandjoin_const",
       {false, true, false, false},
       "composite2\ngravity\nreplicate\nlinear\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ops);
    auto vips = tool_with(c.ops);
    // The script's path is the same in each case, so a shared cache would return the previous
    // case's answers and leave the log empty.
    HelpCache cache;
    EXPECT_EQ(probe_watermark_support(vips, cache), c.want);
    EXPECT_EQ(read_text(runs), c.asked);
  }
}

}  // namespace
}  // namespace glimmerfold::infra::vips
