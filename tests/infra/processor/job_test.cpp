// The road the per-file job sends a file down, decided by the bytes of its backup copy: a PDF to
// Ghostscript, a picture of a format the program reads to vips, and anything else to neither.
// Real vips and Ghostscript, each behind a stand-in that notes how it was called.

#include "infra/processor/job.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "infra/config/app_config.hpp"
#include "infra/pdf/codes.hpp"
#include "infra/processor/naming.hpp"
#include "infra/processor/queue.hpp"
#include "platform/process.hpp"
#include "support/data_folder.hpp"
#include "support/hostile_pictures.hpp"
#include "support/log_capture.hpp"
#include "support/recording_sink.hpp"
#include "support/scoped_env.hpp"
#include "support/scratch_dir.hpp"
#include "support/vips_images.hpp"

namespace glimmerfold::infra::processor {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;

class JobRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each tool notes its arguments, one call a line, then runs the real one.
    dir_.script("bin/vips",
                "echo \"$*\" >> '" + (dir_ / "vips.log").string() + "'\nexec /usr/bin/vips \"$@\"");
    dir_.script("bin/vipsheader", "exec /usr/bin/vipsheader \"$@\"");
    dir_.script("bin/gs",
                "echo \"$*\" >> '" + (dir_ / "gs.log").string() + "'\nexec /usr/bin/gs \"$@\"");
    settings_ = config::build_default_config();
    settings_.libvips_cmd_path = (dir_ / "bin/vips").string();
    settings_.ghostscript_cmd_path = (dir_ / "bin/gs").string();
    settings_.convert_enable = true;
    settings_.target = "originType";
    settings_.sizes.clear();
    settings_.default_out_dir = (dir_ / "out").string();
  }

  struct Run {
    JobResult saved;
    std::vector<testing::RecordedEvent> events;
  };

  Run run(const fs::path& source) {
    fs::remove(dir_ / "vips.log");
    fs::remove(dir_ / "gs.log");
    auto item = prepare_queue_item({.id = source.filename().string(),
                                    .name = source.stem().string(),
                                    .ext = source.extension().string().substr(1),
                                    .preview = source.string()});
    EXPECT_TRUE(item) << (item ? "" : item.error());
    if (!item) return {std::unexpected(item.error()), {}};
    testing::RecordingSink sink;
    vips::HelpCache cache;
    const std::vector<std::string> bases;
    const fs::path vips = settings_.libvips_cmd_path;
    Run r{process_file({.events = sink,
                        .settings = settings_,
                        .item = *item,
                        .vips_path = vips,
                        .base_directories = bases,
                        .help_cache = cache,
                        .cancel = {}}),
          sink.events()};
    remove_temp_file(*item);
    return r;
  }

  // The calls a tool got, the Ghostscript probe's "-v" left out.
  std::vector<std::string> calls(const std::string& tool) const {
    std::vector<std::string> out;
    std::istringstream log(read_bytes(dir_ / (tool + ".log")));
    for (std::string line; std::getline(log, line);)
      if (line != "-v") out.push_back(line);
    return out;
  }

  bool wrote_nothing() const { return !fs::exists(dir_ / "out") || fs::is_empty(dir_ / "out"); }

  // A PDF made by Ghostscript: one page of text and a noisy grey image.
  fs::path make_pdf(const std::string& name, std::vector<std::string> extra = {}) {
    const auto ps = dir_.write("src.ps",
                               "%!PS\n/Helvetica findfont 24 scalefont setfont\n"
                               "72 700 moveto (Quarterly report) show\n"
                               "/row 1200 string def 72 72 translate 288 288 scale\n"
                               "1200 1200 8 [1200 0 0 1200 0 0]\n"
                               "{ 0 1 1199 { row exch rand -16 bitshift 255 and put } for row } "
                               "image showpage\n");
    const auto pdf = dir_ / "in" / name;
    fs::create_directories(pdf.parent_path());
    std::vector<std::string> args = {"-q",
                                     "-dNOPAUSE",
                                     "-dBATCH",
                                     "-dSAFER",
                                     "-sDEVICE=pdfwrite",
                                     "-dPDFSETTINGS=/prepress",
                                     "-sOutputFile=" + pdf.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(ps.string());
    const auto made = platform::run_process({.program = "/usr/bin/gs", .args = args});
    EXPECT_TRUE(made && made->succeeded());
    return pdf;
  }

  testing::DataFolder data_;
  testing::ScratchDir dir_;
  config::AppConfig settings_;
};

// A PostScript program named like a PDF, and files named like JPEGs that hold what vips has
// other loaders for: neither tool sees them, and nothing is written, also with a session that
// asks Ghostscript to turn its sandbox off.
TEST_F(JobRoadTest, AFileOfNoReadableFormatReachesNoTool) {
  testing::ScopedEnv env;
  env.set("GS_OPTIONS", "-dNOSAFER");
  std::string fits = "SIMPLE  =                    T";
  fits.resize(2880, ' ');
  std::string mat = "MATLAB 5.0 MAT-file, Platform: GLNXA64, Created on: Mon Jan  1 00:00:00 2024";
  mat.resize(124, ' ');
  mat += std::string("\x00\x01IM", 4);
  struct Case {
    std::string file, bytes;
  };
  const std::vector<Case> cases = {
      {"report.pdf", "%!PS\n(" + (dir_ / "out").string() + "/x) (w) file closefile\nshowpage\n"},
      {"table.jpg", "1,2,3\n4,5,6\n"},
      {"matrix.jpg", "2 2\n1 2\n3 4\n"},
      {"sky.jpg", fits},
      {"data.jpg", mat},
      {"empty.png", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto source = dir_.write("in/" + c.file, c.bytes);
    const auto r = run(source);
    ASSERT_FALSE(r.saved.has_value());
    EXPECT_EQ(r.saved.error().text,
              source.string() + " holds no picture or PDF of a format the program reads");
    EXPECT_THAT(calls("vips"), ::testing::IsEmpty());
    EXPECT_THAT(calls("gs"), ::testing::IsEmpty());
    EXPECT_TRUE(wrote_nothing());
  }
  // Without conversion too: a plain copy is no way around the check.
  settings_.convert_enable = false;
  const auto r = run(dir_ / "in/table.jpg");
  ASSERT_FALSE(r.saved.has_value());
  EXPECT_EQ(r.saved.error().text, not_a_readable_format(dir_ / "in/table.jpg"));
  EXPECT_TRUE(wrote_nothing());
}

// vips reads a picture only through the loader of the format its bytes are: an SVG by librsvg
// from its bytes alone (ImageMagick takes one whose root element lies past librsvg's first
// kilobyte, and a picture it names would be drawn), a TIFF that says it is a slide by the TIFF
// loader (OpenSlide's gives four bands).
TEST_F(JobRoadTest, APictureIsReadOnlyByTheLoaderOfItsFormat) {
  const auto face = testing::white_picture(dir_ / "face.png");
  struct Case {
    std::string file, bytes;
    std::string output;  // the written file's name
    double max;          // its brightest sample, laid on black
  };
  const std::vector<Case> cases = {
      {"avatar.png", testing::long_header_svg(testing::svg_image(face.string())), "avatar.png", 0},
      // Written as what its bytes are: an SVG keeps no format of its own.
      {"avatar.webp", testing::long_header_svg(testing::svg_image(face.string())), "avatar.png", 0},
      {"logo.svg", testing::long_header_svg(R"(<rect width="64" height="64" fill="#0000ff"/>)"),
       "logo.png", 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto r = run(dir_.write("in/" + c.file, c.bytes));
    ASSERT_TRUE(r.saved.has_value()) << r.saved.error().text;
    const auto out = dir_ / "out" / c.output;
    ASSERT_TRUE(fs::exists(out));
    EXPECT_EQ(testing::drawn_max(out), c.max);
    EXPECT_TRUE(calls("vips").front().starts_with("svgload_source [descriptor=0] "))
        << calls("vips").front();
    fs::remove_all(dir_ / "out");
  }
  settings_.target = "png";
  const auto slide = testing::aperio_tiff(dir_ / "in" / "slide.tif");
  const auto r = run(slide);
  ASSERT_TRUE(r.saved.has_value()) << r.saved.error().text;
  EXPECT_EQ(testing::image_header(dir_ / "out" / "slide.png", "bands"), "3");
  EXPECT_EQ(testing::image_header(dir_ / "out" / "slide.png", "width"), "64");
  EXPECT_TRUE(calls("vips").front().starts_with("tiffload_source [descriptor=0] "))
      << calls("vips").front();
}

TEST_F(JobRoadTest, APdfIsCompressedByGhostscriptWhateverItsName) {
  for (const auto* file : {"report.pdf", "scan.jpg"}) {
    SCOPED_TRACE(file);
    fs::remove_all(dir_ / "out");
    const auto source = make_pdf(file);
    const auto r = run(source);
    ASSERT_TRUE(r.saved.has_value()) << r.saved.error().text;
    EXPECT_GT(r.saved->saved, 0);
    EXPECT_EQ(r.saved->format, "pdf");
    EXPECT_EQ(calls("gs").size(), 3u);  // the attempt, and the page counts of source and result
    EXPECT_THAT(calls("vips"), ::testing::IsEmpty());
    const auto out = dir_ / "out" / (fs::path(file).stem().string() + ".pdf");
    EXPECT_TRUE(read_bytes(out).starts_with("%PDF-"));
    EXPECT_LT(fs::file_size(out), fs::file_size(source));
  }
}

// A PDF whose owner password forbids printing and changes opens in Ghostscript without it, and
// pdfwrite would write it unprotected: it is left as it is, as a PDF that needs a password is.
TEST_F(JobRoadTest, AProtectedPdfIsLeftAsItIs) {
  const auto owner = make_pdf("owner.pdf", {"-sOwnerPassword=owner", "-dEncryptionR=3",
                                            "-dKeyLength=128", "-dPermissions=-3904"});
  const auto user = make_pdf("user.pdf", {"-sOwnerPassword=owner", "-sUserPassword=user"});
  for (const auto& source : {owner, user}) {
    SCOPED_TRACE(source.filename().string());
    const std::string before = read_bytes(source);
    const auto r = run(source);
    ASSERT_FALSE(r.saved.has_value());
    EXPECT_EQ(r.saved.error().text, pdf::kPdfEncrypted);
    EXPECT_THAT(calls("gs"), ::testing::IsEmpty());
    EXPECT_TRUE(wrote_nothing());
    EXPECT_EQ(read_bytes(source), before);
  }
}

TEST_F(JobRoadTest, AWatermarkOfNoReadableFormatReachesNoTool) {
  const auto photo = dir_ / "in/photo.png";
  fs::create_directories(photo.parent_path());
  testing::vips_run({"black", photo.string(), "16", "16"});
  settings_.watermark.enable = true;
  settings_.watermark.image_path = dir_.write("logo.png", "1,2,3\n4,5,6\n").string();
  const auto r = run(photo);
  ASSERT_FALSE(r.saved.has_value());
  EXPECT_EQ(r.saved.error().text, "watermark image is not a picture the program reads: " +
                                      settings_.watermark.image_path);
  EXPECT_THAT(calls("vips"), ::testing::IsEmpty());
  EXPECT_TRUE(wrote_nothing());
}

// The rotated intermediate goes once the save is done with it; one that cannot be deleted (gone
// already, here) is only noted, and the file is saved as it is without it.
TEST_F(JobRoadTest, AnAutorotWorkFileThatCannotBeDeletedChangesNothingOfTheResult) {
  fs::create_directories(dir_ / "in");
  const auto source = testing::make_photo(dir_ / "in", "turned.jpg", 96, 64);
  const auto tagged = platform::run_process(
      {.program = "/usr/bin/exiftool",
       .args = {"-q", "-overwrite_original", "-Orientation#=6", source.string()}});
  ASSERT_TRUE(tagged && tagged->succeeded());
  const std::string log = (dir_ / "vips.log").string();
  const std::string noting = "echo \"$*\" >> '" + log + "'\n";
  struct Case {
    std::string name;
    std::string vips;  // the stand-in's body
    bool noted;
  };
  const std::vector<Case> cases = {
      {"deleted", noting + "exec /usr/bin/vips \"$@\"", false},
      {"taken away by the save",
       noting + "/usr/bin/vips \"$@\" || exit $?\n"
                "[ \"$1\" = autorot ] && exit 0\n"
                "for a in \"$@\"; do case \"$a\" in\n"
                "  */glimmerfold.autorot.*) rm -f \"$a\";;\n"
                "esac; done",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.script("bin/vips", c.vips);
    fs::remove_all(dir_ / "out");
    testing::LogCapture logs;
    const auto r = run(source);
    ASSERT_TRUE(r.saved) << r.saved.error().text;
    EXPECT_EQ(testing::image_header(dir_ / "out/turned.jpg", "width"), "64");
    const auto ran = calls("vips");
    const auto rotation = std::ranges::find_if(ran, [](const std::string& call) {
      return call.starts_with("autorot ") && call.contains("/glimmerfold.autorot.");
    });
    ASSERT_NE(rotation, ran.end()) << ::testing::PrintToString(ran);
    const fs::path work = rotation->substr(rotation->rfind(' ') + 1);
    EXPECT_FALSE(fs::exists(work));
    const auto debug = logs.messages(kLogTarget, spdlog::level::debug);
    const auto line = "autorot temp cleanup failed (" + work.string() +
                      "): No such file or directory (os error 2)";
    EXPECT_EQ(std::ranges::count(debug, line), c.noted ? 1 : 0) << ::testing::PrintToString(debug);
  }
}

// vips's plug-in modules, by the bytes of the job's source and the format it writes: each image
// command of the job sees only those its reader and saver need, a HEIF named like a JPEG too.
// The vips is a stand-in in a prefix of its own that links the real modules where the real
// prefix keeps them, and notes the modules its home holds.
TEST_F(JobRoadTest, EachCommandLoadsOnlyTheModulesOfTheSourcesReaderAndTheSaver) {
  fs::path real_modules;
  for (const auto& lib : fs::directory_iterator("/usr/lib"))
    for (const fs::path& p : {lib.path(), lib.path() / "vips-modules-8.14"})
      if (p.filename().string().starts_with("vips-modules-") && fs::is_directory(p))
        real_modules = p;
  ASSERT_FALSE(real_modules.empty());
  const fs::path prefix = dir_ / "prefix";
  const fs::path modules = prefix / fs::relative(real_modules, "/usr");
  fs::create_directories(modules);
  for (const auto& m : fs::directory_iterator(real_modules))
    fs::create_symlink(m.path(), modules / m.path().filename());
  const fs::path log = dir_ / "modules.log";
  dir_.script("prefix/bin/vips",
              "[ $# -gt 2 ] && if [ -n \"$VIPSHOME\" ]; then\n"
              "  echo \"$1|$(ls \"$VIPSHOME\"/*/vips-modules-*/ | tr '\\n' ' ')\"\n"
              "else echo \"$1|all\"; fi >> '" +
                  log.string() + "'\nexec /usr/bin/vips \"$@\"");
  fs::create_symlink("/usr/bin/vipsheader", prefix / "bin/vipsheader");
  settings_.libvips_cmd_path = (prefix / "bin/vips").string();

  const fs::path in = dir_ / "in";
  fs::create_directories(in);
  testing::vips_run({"black", (in / "b.v").string(), "64", "48", "--bands", "3"});
  testing::vips_run({"copy", (in / "b.v").string(), (in / "photo.jpg").string()});
  testing::vips_run(
      {"magicksave", (in / "b.v").string(), (in / "scan.bmp").string(), "--format", "BMP"});
  testing::vips_run(
      {"heifsave", (in / "b.v").string(), (in / "phone.heic").string(), "--compression", "hevc"});
  fs::copy_file(in / "phone.heic", in / "renamed.jpg");
  struct Case {
    std::string source, target, modules;
  };
  const Case cases[] = {
      {"photo.jpg", "webp", ""},
      {"photo.jpg", "avif", "vips-heif.so "},
      {"phone.heic", "jpg", "vips-heif.so "},
      {"renamed.jpg", "png", "vips-heif.so "},
      {"scan.bmp", "png", "vips-magick.so "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source + " as " + c.target);
    settings_.target = c.target;
    fs::remove(log);
    const auto r = run(in / c.source);
    ASSERT_TRUE(r.saved) << r.saved.error().text;
    std::istringstream lines(read_bytes(log));
    std::vector<std::string> seen;
    for (std::string line; std::getline(lines, line);) seen.push_back(line);
    ASSERT_FALSE(seen.empty());
    for (const auto& line : seen) EXPECT_THAT(line, ::testing::EndsWith("|" + c.modules));
  }
}

}  // namespace
}  // namespace glimmerfold::infra::processor
