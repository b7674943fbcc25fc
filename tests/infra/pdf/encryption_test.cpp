/*
 * Checks that a PDF counts as encrypted only when an /Encrypt name stands in its object syntax,
 * not in strings, comments or stream data. Handwritten byte strings go through both the
 * whole-buffer function and the incremental scan, which must agree. Files made by a real
 * Ghostscript then go through the path-based check, which also has to report a file it cannot
 * open.
 */
#include "infra/pdf/encryption.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "infra/pdf/ghostscript.hpp"
#include "platform/process.hpp"
#include "support/scratch_dir.hpp"

namespace glimmerfold::infra::pdf {
namespace {

using glimmerfold::testing::ScratchDir;

TEST(EncryptionScan, FindsTheEncryptEntryOnlyInTheObjectSyntax) {
  struct Case {
    std::string label;
    std::string bytes;
    bool encrypted;
  };
  const std::string header = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  // The harder cases need state. "#79" is an escaped "y", so /Encr#79pt counts. In the literal
  // string "\)" closes nothing and the nested pair must balance before the string ends. In
  // "endstrendstream" the match breaks at the second "n", where "a" is due; the "en" just read
  // must count as a new start, or the end of the stream is missed and /Encrypt is taken for data.
  const std::vector<Case> cases = {
      {"classic trailer",
       header + "trailer\n<< /Size 9 /Root 1 0 R /Encrypt 8 0 R /ID [<ab><cd>] >>\nstartxref\n9\n",
       true},
      {"cross-reference stream",
       header + "5 0 obj\n<</Type/XRef/Size 6/W[1 2 1]/Encrypt 4 0 R/Length 4>>stream\r\n"
                "\x01\x02\x03\x04\r\nendstream\nendobj\n",
       true},
      {"direct dictionary, name written with escapes",
       header + "trailer<</Encr#79pt<</Filter/Standard/V 2/R 3>>/Root 1 0 R>>", true},
      {"at the very end", header + "trailer<</Root 1 0 R/Encrypt", true},
      {"no trailer entry", header + "trailer\n<< /Size 9 /Root 1 0 R >>\n", false},
      {"a longer name", header + "<< /EncryptMetadata false /Encrypted 1 >>", false},
      {"in a literal string",
       header + "<< /Title (about /Encrypt 8 0 R \\) and (nested /Encrypt)) /Root 1 0 R >>", false},
      {"in a comment", header + "% /Encrypt 8 0 R\n<< /Root 1 0 R >>", false},
      {"in stream data",
       header + "4 0 obj\n<< /Length 30 >>\nstream\nBT (x) Tj /Encrypt 8 0 R endstr\nendstream\n"
                "endobj\ntrailer << /Root 1 0 R >>",
       false},
      {"after stream data",
       header + "4 0 obj\n<< /Length 3 >>\nstream\nabcendstreamendobj\ntrailer<</Encrypt 8 0 R>>",
       true},
      {"stream data that repeats the keyword's start",
       header + "<< >>stream\nendstrendstream /Encrypt", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(has_encryption_dictionary(c.bytes), c.encrypted) << c.label;
    // Fed a byte at a time, as a file's reads may cut it anywhere.
    EncryptionScan scan;
    // Each view points at the loop variable, so the scan has to carry its state over itself and
    // not keep the view.
    for (const char b : c.bytes) scan.feed(std::string_view(&b, 1));
    // A name is complete only when a delimiter follows: after "/Encrypt" the next byte could still
    // make it /EncryptMetadata. The space settles the case that ends right at the name.
    scan.feed(" ");
    EXPECT_EQ(scan.found(), c.encrypted) << c.label << " (byte by byte)";
  }
}

// Ghostscript's own PDFs: with an owner password only (printing and changes forbidden), with a
// user password too, and without protection.
TEST(EncryptedPdf, TellsProtectedFilesFromOthers) {
  const auto gs = resolve_ghostscript("");
  ASSERT_TRUE(gs.has_value()) << "gs must be on PATH";
  ScratchDir dir;
  const auto ps = dir.write("text.ps",
                            "%!PS\n/Helvetica findfont 24 scalefont setfont\n"
                            "72 700 moveto (Private) show showpage\n");
  struct Case {
    std::string name;
    std::vector<std::string> args;
    bool encrypted;
  };
  const std::vector<Case> cases = {
      {"owner.pdf",
       {"-sOwnerPassword=owner", "-dEncryptionR=3", "-dKeyLength=128", "-dPermissions=-3904"},
       true},
      {"user.pdf", {"-sOwnerPassword=owner", "-sUserPassword=user"}, true},
      {"plain.pdf", {}, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {
        "-q",      "-dNOPAUSE",         "-dBATCH",
        "-dSAFER", "-sDEVICE=pdfwrite", "-sOutputFile=" + (dir / c.name).string()};
    // Ghostscript takes its arguments in order, so the password switches must come before the
    // input file.
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(ps.string());
    const auto made = platform::run_process({.program = *gs, .args = args});
    ASSERT_TRUE(made && made->succeeded()) << c.name;
    // The result holds either a bool or an error, and an error equals neither true nor false. A
    // file that could not be read therefore fails this check even where false is expected.
    EXPECT_EQ(is_encrypted_pdf(dir / c.name), c.encrypted) << c.name;
  }
  const auto missing = is_encrypted_pdf(dir / "missing.pdf");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error() == std::errc::no_such_file_or_directory) << missing.error().message();
}

}  // namespace
}  // namespace glimmerfold::infra::pdf
