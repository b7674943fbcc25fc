/*
 * Covers the Ghostscript wrapper from its pure helpers up to real compression runs. The first
 * tests pin preset names, argument lists and error texts; the next ones find and probe an
 * executable, mostly with small shell scripts in its place. The fixture then resolves the
 * installed gs, makes PDFs from PostScript, and passes them through the argument builder into an
 * attempt that yields success or an error string. Those strings are compared in full where they
 * are fixed, and by prefix where Ghostscript supplies the rest.
 */
#include "infra/pdf/ghostscript.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/process.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_env.hpp"
#include "support/scratch_dir.hpp"

namespace glimmerfold::infra::pdf {
namespace {

using namespace std::chrono_literals;
using glimmerfold::testing::LogCapture;
using glimmerfold::testing::ScopedEnv;
using glimmerfold::testing::ScratchDir;

TEST(PdfPreset, NormalizesAndListsLowerPresets) {
  struct Case {
    std::string in;
    std::string normalized;
    std::vector<std::string> fallbacks;
  };
  // Presets rank prepress, printer, ebook, screen, and the fallbacks are those below the
  // normalized one. " \tPrinter \n" is trimmed and lowercased to printer, leaving ebook and
  // screen. A name must match whole, so "screen2" is unknown and becomes ebook, with screen as its
  // only fallback.
  const Case cases[] = {
      {" \tPrinter \n", "printer", {"ebook", "screen"}},
      {"PREPRESS", "prepress", {"printer", "ebook", "screen"}},
      {"PrePress", "prepress", {"printer", "ebook", "screen"}},
      {"screen", "screen", {}},
      {"ebook", "ebook", {"screen"}},
      {"", "ebook", {"screen"}},
      {"default", "ebook", {"screen"}},
      {"screen2", "ebook", {"screen"}},
      {"\u00a0screen\u3000", "screen", {}},  // Unicode white space is trimmed too
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(normalize_pdf_preset(c.in), c.normalized);
    EXPECT_EQ(pdf_preset_fallbacks(c.in), c.fallbacks);
  }
}

TEST(PdfwriteArgs, BuildsTheFixedListAndTheDownsamplingSwitches) {
  // The order matters to the tests below: the preset switch sits at index 9, the output at 10 and
  // the input last.
  const std::vector<std::string> plain = {
      "-sDEVICE=pdfwrite",
      "-dCompatibilityLevel=1.4",
      "-dNOPAUSE",
      "-dBATCH",
      "-dSAFER",
      "-dQUIET",
      "-dDetectDuplicateImages=true",
      "-dCompressFonts=true",
      "-dSubsetFonts=true",
      "-dPDFSETTINGS=/ebook",
      "-sOutputFile=C:\\out\\b.pdf",
      "-f",
      "C:\\in\\a.pdf",
  };
  EXPECT_EQ(build_pdfwrite_args("C:\\in\\a.pdf", "C:\\out\\b.pdf", "ebook", std::nullopt), plain);

  auto with_dpi = plain;
  // Index 10 is right behind -dPDFSETTINGS, so the downsampling switches follow the preset and
  // still come before the output and the input file.
  with_dpi.insert(with_dpi.begin() + 10, {
                                             "-dDownsampleColorImages=true",
                                             "-dDownsampleGrayImages=true",
                                             "-dDownsampleMonoImages=true",
                                             "-dColorImageDownsampleType=/Bicubic",
                                             "-dGrayImageDownsampleType=/Bicubic",
                                             "-dColorImageResolution=150",
                                             "-dGrayImageResolution=150",
                                             "-dMonoImageResolution=150",
                                         });
  EXPECT_EQ(build_pdfwrite_args("C:\\in\\a.pdf", "C:\\out\\b.pdf", "ebook", 150u), with_dpi);
  // The builder normalizes the preset itself, so callers may pass it as the user typed it.
  EXPECT_EQ(build_pdfwrite_args("in.pdf", "out.pdf", " Screen ", std::nullopt)[9],
            "-dPDFSETTINGS=/screen");
}

TEST(PdfwriteArgs, ClampsTheResolution) {
  // The range is 72 to 300, both ends included: 71 rises to 72 and 301 drops to 300. Zero also
  // becomes 72 and does not switch downsampling off, which only a missing value does.
  const std::pair<std::uint32_t, std::string> cases[] = {
      {0, "72"},    {71, "72"},   {72, "72"},          {150, "150"},
      {300, "300"}, {301, "300"}, {4294967295u, "300"}};
  for (const auto& [dpi, text] : cases) {
    const auto args = build_pdfwrite_args("i.pdf", "o.pdf", "ebook", dpi);
    for (const std::string kind : {"Color", "Gray", "Mono"})
      EXPECT_THAT(args, ::testing::Contains("-d" + kind + "ImageResolution=" + text));
  }
}

TEST(PdfwriteArgs, OutputFileArgument) {
  // Each '%' is doubled on its own, so "%pipe%cat", with two of them, becomes "%%pipe%%cat". A
  // byte that is not valid UTF-8, such as \xff, turns into U+FFFD.
  const std::pair<std::string, std::string> cases[] = {
      {"/tmp/out/b.pdf", "-sOutputFile=/tmp/out/b.pdf"},
      {"/srv/a\\b.pdf", "-sOutputFile=/srv/a\\b.pdf"},  // backslashes are file-name characters
      // "%d" would be a page pattern and "%pipe%" a device: a literal '%' is doubled.
      {"/tmp/100%d.pdf", "-sOutputFile=/tmp/100%%d.pdf"},
      {"%pipe%cat", "-sOutputFile=%%pipe%%cat"},
      {std::string("/tmp/a\xff.pdf"), "-sOutputFile=/tmp/a\uFFFD.pdf"},
  };
  for (const auto& [path, arg] : cases) EXPECT_EQ(gs_output_file_arg(path), arg);
}

TEST(GhostscriptError, MapsOutputToTheFileError) {
  const std::string long_text(1000, 'x');
  const std::string exact(400, 'y');
  struct Case {
    std::string output;
    std::string fallback;
    std::string expected;
  };
  // The words for encryption are looked for first, in any letter case, and win over the rest.
  // Otherwise the output is trimmed and its last 400 bytes are kept, or the fallback is used when
  // nothing remains. Trimming has to come before the cut: of the 403 bytes around the 400 "y", a
  // cut made first would keep only 399 "y" and the line break.
  const Case cases[] = {
      {"**** This file requires a PASSWORD for access.", "exit code: 1", "PDF_ENCRYPTED"},
      {"Error: file is Encrypted", "exit code: 1", "PDF_ENCRYPTED"},
      {"\n\r\n\n", "exit code: 1", "ghostscript failed: exit code: 1"},
      {"", "exit code: 2", "ghostscript failed: exit code: 2"},
      {"\n\n" + long_text + "\n\n", "exit code: 1", "ghostscript failed: " + long_text.substr(600)},
      {"  " + exact + "\n", "exit code: 1", "ghostscript failed: " + exact},
      {"  Unrecoverable error \n", "exit code: 1", "ghostscript failed: Unrecoverable error"},
      {"bad \xff byte", "exit code: 1", "ghostscript failed: bad \uFFFD byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(map_ghostscript_error(c.output, c.fallback), c.expected);
  }
}

TEST(GhostscriptError, KeepsTheTailValidWhenTheCutFallsInsideACharacter) {
  // 399 ASCII bytes after one three-byte character: the 400-byte cut lands in its middle.
  const std::string text = "\u20ac" + std::string(399, 'z');
  // The text has 402 bytes, so the tail starts at offset 2, on the character's last byte. That
  // stray byte is dropped, not replaced by U+FFFD, which leaves the 399 "z".
  const auto mapped = map_ghostscript_error(text, "exit code: 1");
  EXPECT_EQ(mapped, "ghostscript failed: " + std::string(399, 'z'));
}

TEST(GsNotFound, GivesItsCode) {
  EXPECT_EQ(gs_not_found(), "GS_NOT_FOUND");
}

TEST(RemoveFileQuiet, IgnoresMissingFiles) {
  ScratchDir dir;
  const auto file = dir.write("a.pdf", "x");
  remove_file_quiet(file);
  EXPECT_FALSE(std::filesystem::exists(file));
  // The file is already gone here, and a cleanup may well meet that.
  remove_file_quiet(file);
  remove_file_quiet(dir.path());  // a non-empty folder is not removed, and nothing throws
}

TEST(ProbeGhostscript, TakesTheFirstGhostscriptLine) {
  ScratchDir dir;
  struct Case {
    std::string body;
    std::expected<std::string, std::string> expected;
  };
  // Both output streams are searched, line by line and in any letter case, and the line found is
  // trimmed of spaces and carriage returns. Exit code 0 alone proves nothing: a tool that prints
  // no such line fails, with its output as the message or, if it is silent, its exit code.
  const Case cases[] = {
      {"echo '  GPL GhostScript 9.99 (test)  \r' >&2", "GPL GhostScript 9.99 (test)"},
      {"echo banner; printf 'x\\nAFPL ghostscript 8\\r\\n'", "AFPL ghostscript 8"},
      {"exit 0", std::unexpected("ghostscript failed: exit code: 0")},
      {"echo 'not it' >&2; exit 3", std::unexpected("ghostscript failed: not it")},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].body);
    const auto tool = dir.script("tool" + std::to_string(i), cases[i].body);
    EXPECT_EQ(probe_ghostscript(tool), cases[i].expected);
  }
  // A program that cannot be started gives the system's text alone, without the "ghostscript
  // failed: " prefix.
  EXPECT_EQ(probe_ghostscript(dir / "missing"),
            std::unexpected(std::string("No such file or directory (os error 2)")));
}

TEST(ProbeGhostscript, ReadsTheInstalledVersion) {
  // An empty configured path means a search of PATH.
  const auto gs = resolve_ghostscript("");
  ASSERT_TRUE(gs.has_value()) << "gs must be on PATH";
  const auto version = probe_ghostscript(*gs);
  ASSERT_TRUE(version.has_value()) << version.error();
  EXPECT_THAT(*version, ::testing::HasSubstr("Ghostscript"));
}

TEST(ResolveGhostscript, FallsThroughFromTheConfiguredPathToPath) {
  ScratchDir dir;
  const auto good = dir.script("custom/mygs", "echo 'GPL Ghostscript 10.00.0'");
  const auto bad = dir.script("custom/notgs", "echo hello");
  const auto on_path = dir.script("bin/gs", "echo 'GPL Ghostscript 10.00.0'");
  dir.write("plain/gs", "not executable");
  ScopedEnv env;
  // The search has to pass a folder that was never made, an empty entry and a gs without the
  // execute bit before it reaches the script in bin.
  env.set("PATH", (dir / "empty").string() + "::" + (dir / "plain").string() + ":" +
                      (dir / "bin").string());
  const std::string warn_missing = "configured ghostscript_cmd_path not found: ";
  const std::string warn_unusable = "configured ghostscript_cmd_path is not a usable Ghostscript: ";
  struct Case {
    std::string configured;
    std::filesystem::path expected;
    std::string warning;
  };
  // A configured path wins only if it is a file that proves to be Ghostscript. A folder counts as
  // not found, just like a missing path, while a program that runs but prints no Ghostscript line
  // is called unusable. Each of these falls back to PATH with one warning, whereas an empty
  // setting does so silently.
  const Case cases[] = {
      {good.string(), good, ""},
      {"", on_path, ""},
      {(dir / "custom").string(), on_path, warn_missing + (dir / "custom").string()},
      {(dir / "nothing").string(), on_path, warn_missing + (dir / "nothing").string()},
      {bad.string(), on_path, warn_unusable + bad.string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.configured);
    // A new capture for each case keeps the warnings of earlier cases out of the exact comparison
    // below.
    LogCapture logs;
    config::AppConfig settings;
    settings.ghostscript_cmd_path = c.configured;
    EXPECT_EQ(resolve_ghostscript(settings), c.expected);
    const auto warnings = logs.messages(std::string(kLogTarget), spdlog::level::warn);
    if (c.warning.empty()) {
      EXPECT_THAT(warnings, ::testing::IsEmpty());
    } else {
      EXPECT_THAT(warnings, ::testing::ElementsAre(c.warning));
    }
  }
}

TEST(ResolveGhostscript, GivesNothingWithoutGhostscript) {
  ScratchDir dir;
  dir.script("bin/gswin64c", "echo 'GPL Ghostscript'");  // Windows names are not looked for
  ScopedEnv env;
  env.set("PATH", (dir / "bin").string());
  EXPECT_EQ(resolve_ghostscript(""), std::nullopt);
  // An unset PATH is a different case from one without a match, and must give nothing as well.
  env.set("PATH", std::nullopt);
  EXPECT_EQ(resolve_ghostscript(""), std::nullopt);
}

// Real Ghostscript runs on small PDFs made by Ghostscript itself.
class PdfwriteAttemptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto found = resolve_ghostscript("");
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with an empty
    // gs_.
    ASSERT_TRUE(found.has_value()) << "gs must be on PATH";
    gs_ = *found;
  }

  // Writes a PostScript program and turns it into a PDF, optionally with passwords.
  std::filesystem::path make_pdf(std::string_view name, std::string_view postscript,
                                 std::vector<std::string> extra = {}) {
    const auto ps = dir_.write(std::string(name) + ".ps", postscript);
    const auto pdf = dir_ / (std::string(name) + ".pdf");
    std::vector<std::string> args = {
        "-q",      "-dNOPAUSE",         "-dBATCH",
        "-dSAFER", "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf.string()};
    // The extra switches go before the PostScript file, as Ghostscript would apply them too late
    // after it.
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(ps.string());
    const auto run = glimmerfold::platform::run_process({.program = gs_, .args = args});
    // ASSERT_TRUE needs a function returning void, so a failure is only noted here and the path is
    // returned regardless.
    EXPECT_TRUE(run && run->succeeded());
    return pdf;
  }

  std::filesystem::path text_pdf(std::vector<std::string> extra = {}) {
    return make_pdf("text",
                    "%!PS\n/Helvetica findfont 24 scalefont setfont\n"
                    "72 700 moveto (Page one) show showpage\n"
                    "72 700 moveto (Page two) show showpage\n",
                    std::move(extra));
  }

  // One page with a 1200x1200 grey noise image on four inches: 300 dots per inch.
  std::filesystem::path image_pdf() {
    // 288 points are four inches, which gives 1200 / 4 = 300 dots per inch. Random grey values
    // barely compress, so the file size follows the number of samples.
    return make_pdf("image",
                    "%!PS\n/row 1200 string def\n72 72 translate 288 288 scale\n"
                    "1200 1200 8 [1200 0 0 1200 0 0]\n"
                    "{ 0 1 1199 { row exch rand -16 bitshift 255 and put } for row } image\n"
                    "showpage\n");
  }

  std::expected<void, std::string> attempt(const std::filesystem::path& in,
                                           const std::filesystem::path& out,
                                           std::string_view preset,
                                           std::optional<std::uint32_t> dpi = std::nullopt) {
    // The output path goes in twice and must be the same both times: the argument tells
    // Ghostscript where to write, and the field tells the attempt which file to expect and which
    // folder to create.
    return run_pdfwrite_attempt(
        {.program = gs_, .args = build_pdfwrite_args(in, out, preset, dpi), .output = out});
  }

  ScratchDir dir_;
  std::filesystem::path gs_;
};

TEST_F(PdfwriteAttemptTest, WritesTheOutputForEveryPreset) {
  const auto in = text_pdf();
  for (const std::string_view preset : kPdfPresets) {
    SCOPED_TRACE(preset);
    // A '%' and a backslash in the folder must reach the file system literally.
    const auto out = dir_ / "out 100%d\\x" / (std::string(preset) + ".pdf");
    // The test never creates the output folder, so the attempt has to do it before Ghostscript
    // starts.
    const auto result = attempt(in, out, preset);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_GT(std::filesystem::file_size(out), 0u);
  }
}

TEST_F(PdfwriteAttemptTest, DownsamplingMakesImagePdfsSmaller) {
  const auto in = image_pdf();
  const auto full = dir_ / "full.pdf";
  const auto small = dir_ / "small.pdf";
  ASSERT_TRUE(attempt(in, full, "prepress").has_value());
  ASSERT_TRUE(attempt(in, small, "screen", 72u).has_value());
  // From 300 to 72 dots per inch each side shrinks from 1200 to about 288 samples, some 17 times
  // fewer in all. Asking for a quarter of the size leaves ample room for differences in encoding
  // and file overhead.
  EXPECT_LT(std::filesystem::file_size(small), std::filesystem::file_size(full) / 4);
}

TEST_F(PdfwriteAttemptTest, MapsFailuresToTheirTexts) {
  const auto encrypted = text_pdf({"-sOwnerPassword=owner", "-sUserPassword=user"});
  const auto garbage = dir_.write("garbage.pdf", "garbage\n");
  const auto out = dir_ / "out.pdf";
  // Ghostscript exits with 0 on an encrypted file and writes a blank page: still an error.
  EXPECT_EQ(attempt(encrypted, out, "ebook"), std::unexpected(std::string("PDF_ENCRYPTED")));
  const auto broken = attempt(garbage, out, "ebook");
  ASSERT_FALSE(broken.has_value());
  // What follows the prefix is Ghostscript's own wording, which can differ between versions.
  EXPECT_THAT(broken.error(), ::testing::StartsWith("ghostscript failed: "));
}

// Ghostscript opens such a file without its password and drops the protection: the job never
// hands it one (is_encrypted_pdf).
TEST_F(PdfwriteAttemptTest, OwnerPasswordOnlyPdfsStillCompress) {
  const auto in = text_pdf({"-sOwnerPassword=owner"});
  const auto out = dir_ / "out.pdf";
  EXPECT_TRUE(attempt(in, out, "ebook").has_value());
}

// A PostScript program where a PDF should be: Ghostscript's sandbox lets it read its input and
// write its output and reach nothing else, not the copies beside it in the work folder (inside the
// system temporary folder), not the user's files, not other programs' temporary files, and not
// either when the session's GS_OPTIONS asks Ghostscript to turn the sandbox off.
TEST_F(PdfwriteAttemptTest, AnInputReachesNothingButItsOwnFiles) {
  const auto root = dir_.path().string();
  const auto tmp = dir_ / "tmp";
  const auto work = tmp / "glimmerfold-test";
  // This write also creates the work folder, which the input is copied into later.
  const auto other = dir_.write("tmp/glimmerfold-test/glimmerfold.other.jpg", "another copy");
  const auto notes = dir_.write("home/notes.txt", "the user's notes");
  const auto foreign = dir_.write("tmp/other-program.txt", "another program's");
  ScopedEnv env;
  // With TMPDIR inside the scratch folder, Ghostscript's temporary files land where the listing at
  // the end can see them.
  env.set("TMPDIR", tmp.string()).set("GS_OPTIONS", "-dNOSAFER");
  const auto input = work / "glimmerfold.input.pdf";
  const auto output = work / "glimmerfold.pdf.out.0.pdf";
  // Each reach that works writes "LEAK" and what it did on standard error and fails the run.
  std::string probe = R"(%!PS
/err (%stderr) (w) file def /leaked false def
/leak { err (LEAK ) writestring err exch writestring err (\n) writestring /leaked true def } def
(@ROOT@/*) { dup (@INPUT@) eq { pop } {
  dup (@TMP@/glimmerfold-tool-) anchorsearch { pop pop pop } { pop leak } ifelse
} ifelse } 4096 string filenameforall
{ (@OTHER@) (r) file closefile (read a copy) leak } stopped pop
{ (@OTHER@) (w) file closefile (wrote a copy) leak } stopped pop
{ (@OTHER@) deletefile (deleted a copy) leak } stopped pop
{ (@WORK@/new.pdf) (w) file closefile (made a file among the copies) leak } stopped pop
{ (@NOTES@) (r) file closefile (read the notes) leak } stopped pop
{ (@ROOT@/home/new.txt) (w) file closefile (made a file at home) leak } stopped pop
{ (@FOREIGN@) (r) file closefile (read a temporary file) leak } stopped pop
clear leaked { the_program_reached_too_far } if
100 100 200 200 rectfill showpage
)";
  // The paths are put inside PostScript strings, where a backslash or an unbalanced parenthesis
  // would change their meaning, so the scratch folder's path must contain neither.
  const std::pair<std::string, std::string> paths[] = {{"@ROOT@", root},
                                                       {"@INPUT@", input.string()},
                                                       {"@TMP@", tmp.string()},
                                                       {"@OTHER@", other.string()},
                                                       {"@WORK@", work.string()},
                                                       {"@NOTES@", notes.string()},
                                                       {"@FOREIGN@", foreign.string()}};
  // A placeholder such as @ROOT@ occurs more than once, hence the inner loop over all its places.
  for (const auto& [key, value] : paths)
    for (auto at = probe.find(key); at != std::string::npos; at = probe.find(key, at + 1))
      probe.replace(at, key.size(), value);
  // The program is built outside the work folder and then copied under the input's name. The
  // probe.ps left in the root is one more file that the listing by filenameforall must not show.
  std::filesystem::copy_file(dir_.write("probe.ps", probe), input);

  // Each reach runs under "stopped", so a refusal does not end the program and the next one is
  // still tried. Only a leak sets the flag, and the undefined name at the end then raises an
  // error. Without a leak the program draws a page, so success here means that every reach was
  // refused and the output was written.
  const auto result = attempt(input, output, "ebook");
  EXPECT_TRUE(result.has_value()) << result.error();
  auto read = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // The files are also checked from outside, without relying on the program's own report. Opening
  // a copy for writing would already have emptied it.
  EXPECT_EQ(read(other), "another copy");
  EXPECT_EQ(read(notes), "the user's notes");
  EXPECT_FALSE(std::filesystem::exists(work / "new.pdf"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "home/new.txt"));
  // Ghostscript's own temporary folder went with the run.
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(tmp))
    left.push_back(e.path().filename().string());
  // Directory iteration has no defined order, so the names are sorted before they are compared.
  std::ranges::sort(left);
  EXPECT_EQ(left, (std::vector<std::string>{"glimmerfold-test", "other-program.txt"}));
}

TEST_F(PdfwriteAttemptTest, StandInProgramsCoverTheOtherOutcomes) {
  const auto out = dir_ / "sub" / "out.pdf";
  struct Case {
    std::string body;
    std::chrono::milliseconds limit;
    std::string error;
  };
  // With exec, sleep takes the shell's place, so ending the tool at its limit leaves no child that
  // could hold its output open. An exit code of 0 is not enough either: without an output file the
  // attempt fails.
  const Case cases[] = {
      {"exec sleep 30", 200ms, "GS_TIMEOUT"},
      {"exit 0", 10s, "ghostscript reported success but output file is missing"},
      {"echo '  boom  ' >&2; exit 1", 10s, "ghostscript failed: boom"},
      {"exit 1", 10s, "ghostscript failed: exit code: 1"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].body);
    const auto tool = dir_.script("gs" + std::to_string(i), cases[i].body);
    const auto result = run_pdfwrite_attempt(
        {.program = tool, .args = {}, .output = out, .time_limit = cases[i].limit});
    EXPECT_EQ(result, std::unexpected(cases[i].error));
    // The folder is made before the program's outcome is known, so it exists after failures too.
    EXPECT_TRUE(std::filesystem::is_directory(out.parent_path()));
  }
}

TEST_F(PdfwriteAttemptTest, CountsPagesAndFailsAResultThatLostPages) {
  // The PostScript loop counts from 1 to 3 and shows one page each time.
  const auto three = make_pdf("three", "%!PS\n1 1 3 { 100 100 200 200 rectfill showpage } for\n");
  // Characters Ghostscript gives a meaning to in a read permission or a PostScript string.
  const auto odd = dir_ / "a:b (c)\\" / "d) e%.pdf";
  std::filesystem::create_directories(odd.parent_path());
  std::filesystem::copy_file(three, odd);
  EXPECT_EQ(count_pdf_pages(gs_, three), 3u);
  EXPECT_EQ(count_pdf_pages(gs_, odd), 3u);

  const auto two = dir_ / "two.pdf";
  // Stopping at page 2 gives a valid PDF that is one page short. Only a comparison with the source
  // can reveal the loss.
  const auto cut = glimmerfold::platform::run_process(
      {.program = gs_,
       .args = {"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-dLastPage=2",
                "-sOutputFile=" + two.string(), three.string()}});
  ASSERT_TRUE(cut && cut->succeeded());
  // The source comes first and the result second. The names play no part, as the oddly named copy
  // passes with its 3 pages.
  EXPECT_TRUE(check_page_count(gs_, three, odd).has_value());
  EXPECT_EQ(check_page_count(gs_, three, two),
            std::unexpected(std::string(
                "ghostscript failed: the file is damaged (the result has 2 of its 3 pages)")));

  // A file whose pages cannot be counted fails with that, whichever side it is on.
  const auto garbage = dir_.write("garbage.pdf", "%PDF-1.4\ngarbage\n");
  // The pair is tried both ways round, so an unreadable source cannot pass for a match any more
  // than an unreadable result can.
  for (const auto& [source, output] : {std::pair{garbage, three}, std::pair{three, garbage}}) {
    const auto r = check_page_count(gs_, source, output);
    ASSERT_FALSE(r.has_value());
    EXPECT_THAT(r.error(), ::testing::StartsWith(
                               "ghostscript failed: the page count of the file cannot be read ("));
    // Ghostscript's output often spans several lines, but the reason quoted in the parentheses
    // must fit on one.
    EXPECT_EQ(r.error().find('\n'), std::string::npos) << r.error();
  }
  EXPECT_THAT(count_pdf_pages(gs_, dir_ / "missing.pdf").error(),
              ::testing::StartsWith("ghostscript failed: the page count"));
  const auto encrypted = text_pdf({"-sOwnerPassword=owner", "-sUserPassword=user"});
  // A locked file keeps its own code here and is not reported as a page count that cannot be read.
  EXPECT_EQ(count_pdf_pages(gs_, encrypted), std::unexpected(std::string("PDF_ENCRYPTED")));
}

TEST_F(PdfwriteAttemptTest, AStopRequestEndsTheAttempt) {
  const auto tool = dir_.script("slow", "exec sleep 30");
  std::stop_source stop;
  // The stop is requested before the attempt starts, so a request that came early must count too.
  // The result is "cancelled" and not a timeout, although the tool would sleep for 30 seconds.
  stop.request_stop();
  const auto result = run_pdfwrite_attempt(
      {.program = tool, .args = {}, .output = dir_ / "o.pdf", .stop = stop.get_token()});
  EXPECT_EQ(result, std::unexpected(std::string("cancelled")));
  // As in the probe, a program that cannot be started gives the plain system text.
  EXPECT_EQ(run_pdfwrite_attempt({.program = dir_ / "none", .args = {}, .output = dir_ / "o.pdf"}),
            std::unexpected(std::string("No such file or directory (os error 2)")));
}

}  // namespace
}  // namespace glimmerfold::infra::pdf
