// The per-file job with the real vips on sources that savers get wrong when handed as they are:
// 16-bit samples, CMYK, a wide-gamut profile under "keep none", animations, and reverted files
// that carry metadata.

#include "infra/processor/colour.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <expected>
#include <fstream>
#include <sstream>
#include <stop_token>
#include <thread>

#include "infra/config/app_config.hpp"
#include "infra/processor/job.hpp"
#include "infra/processor/naming.hpp"
#include "infra/processor/queue.hpp"
#include "platform/process.hpp"
#include "support/data_folder.hpp"
#include "support/job_run.hpp"
#include "support/recording_sink.hpp"
#include "support/scoped_env.hpp"
#include "support/scratch_dir.hpp"
#include "support/vips_images.hpp"

namespace glimmerfold::infra::processor {
namespace {

namespace fs = std::filesystem;
using testing::exif_tags;
using testing::image_header;
using testing::read_bytes;
using testing::vips_run;

// The tests read profiles from this system folder, so they need Ghostscript's ICC files installed
// there.
const fs::path kGhostscriptIcc = "/usr/share/color/icc/ghostscript";
const fs::path kA98 = kGhostscriptIcc / "a98.icc";

// ICC profiles and PNG chunks store their numbers with the high byte first, whatever the machine's
// own order. Each cast keeps the low byte of its shift, so 0x0210 becomes the bytes 00 00 02 10.
std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}
// Only the low 16 bits of `v` are written.
std::string be16(std::uint32_t v) {
  return {static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string s15(double v) {
  return be32(static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v * 65536))));
}
// An XYZ tag takes 20 bytes: the type, four reserved bytes and three fixed-point numbers.
std::string xyz(double x, double y, double z) {
  return "XYZ " + be32(0) + s15(x) + s15(y) + s15(z);
}

// Tone curves as whole tags.
const std::string kLinearCurve = "curv" + be32(0) + be32(1) + be16(0x100);  // gamma 1.0
// Function type 0 takes one parameter, the exponent, which is 1 here: linear light again, in the
// parametric form.
const std::string kLinearPara = "para" + be32(0) + be16(0) + be16(0) + s15(1);
// Function type 3 takes an exponent and four more parameters: a power curve above the last of
// them, 0.04045, and a straight line of slope 1 / 12.92 below it. These are sRGB's own values.
const std::string kSrgbPara = "para" + be32(0) + be16(3) + be16(0) + s15(2.4) + s15(1 / 1.055) +
                              s15(0.055 / 1.055) + s15(1 / 12.92) + s15(0.04045);

// Gives a PNG's profile chunk the name `name`, as GIMP names it after the profile's description.
void name_png_profile(const fs::path& png, const std::string& name) {
  std::string bytes = read_bytes(png);
  // The first chunk follows the 8-byte signature. A chunk's length, type and checksum take 12
  // bytes besides its data, so the walk ends where fewer than 12 are left.
  for (std::size_t at = 8; at + 12 <= bytes.size();) {
    // The bytes go through unsigned char first: a plain char may be signed, and a byte from 0x80
    // up would then smear its sign over the higher bits.
    const auto size = static_cast<std::size_t>(static_cast<unsigned char>(bytes[at]) << 24 |
                                               static_cast<unsigned char>(bytes[at + 1]) << 16 |
                                               static_cast<unsigned char>(bytes[at + 2]) << 8 |
                                               static_cast<unsigned char>(bytes[at + 3]));
    if (bytes.compare(at + 4, 4, "iCCP") == 0) {
      const std::string data = bytes.substr(at + 8, size);
      // The old name runs to the first NUL. The data is kept from that NUL on, so the terminator,
      // the method byte and the compressed profile stay as they were and only the name changes.
      const std::string body = "iCCP" + name + data.substr(data.find('\0'));
      // A PNG checksum covers the type and the data but not the length, which is why `body` starts
      // with the type.
      const auto crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size());
      // The old chunk goes out whole, `size` + 12 bytes, as the new name may differ in length. The
      // new length field leaves out the four type bytes in `body`.
      bytes.replace(at, size + 12,
                    be32(static_cast<std::uint32_t>(body.size() - 4)) + body +
                        be32(static_cast<std::uint32_t>(crc)));
      testing::write_bytes(png, bytes);
      return;
    }
    at += size + 12;
  }
  // Reached only when the walk found no iCCP chunk. The failure is recorded here, but the calling
  // test goes on.
  ADD_FAILURE() << png << " has no profile";
}

// A display profile with sRGB's primaries and white, the tone curve `trc` and the description
// `description`: a version 2 text, or a version 4 localised one.
std::string rgb_profile(int version, const std::string& description, const std::string& trc) {
  std::string desc;
  if (version == 2) {
    // The version 2 text counts its closing NUL in its length. Its Unicode and script parts have
    // to be there even when empty, hence the zeros after the text.
    desc = "desc" + be32(0) + be32(static_cast<std::uint32_t>(description.size() + 1)) +
           description + std::string(1, '\0') + be32(0) + be32(0) + std::string(70, '\0');
  } else {
    // Putting a zero byte before each character gives big-endian UTF-16 for ASCII text only, so
    // descriptions must stay ASCII.
    std::string utf16;
    for (const char c : description) utf16 += std::string{'\0', c};
    // One record of 12 bytes follows 16 bytes of type, reserved bytes, record count and record
    // size, so the text starts at 16 + 12 = 28, counted from the tag's start.
    desc = "mluc" + be32(0) + be32(1) + be32(12) + "enUS" +
           be32(static_cast<std::uint32_t>(utf16.size())) + be32(28) + utf16;
  }
  const std::vector<std::pair<std::string, std::string>> tags = {
      {"desc", desc},
      {"wtpt", xyz(0.9642, 1, 0.8249)},
      {"rXYZ", xyz(0.4361, 0.2225, 0.0139)},
      {"gXYZ", xyz(0.3851, 0.7169, 0.0971)},
      {"bXYZ", xyz(0.1431, 0.0606, 0.7141)},
      {"rTRC", trc},
      {"gTRC", trc},
      {"bTRC", trc}};
  std::string table = be32(static_cast<std::uint32_t>(tags.size())), data;
  // Tag offsets count from the start of the profile: the 128-byte header, the 4-byte tag count and
  // 12 bytes for each table entry. With eight tags the first body lies at 128 + 4 + 96 = 228.
  std::size_t at = 128 + 4 + 12 * tags.size();
  for (const auto& [sig, body] : tags) {
    // The offset is taken before the body is appended, while `data` still ends where this body
    // will start. The size recorded is the one without padding.
    table += sig + be32(static_cast<std::uint32_t>(at + data.size())) +
             be32(static_cast<std::uint32_t>(body.size()));
    // Bodies are padded so that the next starts on a multiple of four: the 14-byte linear curve
    // gets two zeros, a 20-byte XYZ tag none.
    data += body + std::string((4 - body.size() % 4) % 4, '\0');
  }
  // The profile's size comes first in the header but is not known yet, so four zeros hold its
  // place until the parts are joined.
  std::string header = std::string(4, '\0') + "lcms" +
                       be32(version == 2 ? 0x02100000 : 0x04300000) + "mntrRGB XYZ " +
                       std::string(12, '\0') + "acsp" + std::string(24, '\0') + be32(0) +
                       s15(0.9642) + s15(1) + s15(0.8249);
  header += std::string(128 - header.size(), '\0');
  std::string icc = header + table + data;
  // The count covers header, table and padded data, and replacing four bytes with four moves no
  // offset.
  icc.replace(0, 4, be32(static_cast<std::uint32_t>(icc.size())));
  return icc;
}

// The colour at the middle of the first frame as sRGB: through the file's own profile when it
// has one (a viewer's reading), else its pixels as they are; or only its pixels.
std::vector<double> srgb_at_centre(const fs::path& image, const fs::path& scratch,
                                   bool through_profile = true) {
  // Each call overwrites the same file, so the colour must be read out before the next call, as it
  // is here.
  const auto v = (scratch / "readback.v").string();
  if (through_profile)
    vips_run({"icc_transform", image.string(), v, "srgb", "--embedded"});
  else
    vips_run({"copy", image.string(), v});
  // A quarter of the height is the middle of the first of two stacked frames: 96 / 4 = 24 for
  // frames of 48. A still of 64 x 64 is read at (32, 16), which does as well since the fixtures
  // read here are one flat colour.
  const int x = std::stoi(image_header(v, "width")) / 2,
            y = std::stoi(image_header(v, "height")) / 4;
  std::istringstream words(vips_run({"getpoint", v, std::to_string(x), std::to_string(y)}));
  std::vector<double> out;
  // Reading stops at the first word that is not a number, so the result has one entry per band
  // printed, and none if nothing was.
  for (double d; words >> d;) out.push_back(d);
  return out;
}

// The largest difference in one of the first three channels: {230, 20, 30} against {226, 21, 30}
// gives 4. A colour with fewer than three channels gives 1e9, so a failed readback cannot pass an
// upper limit. A fourth band is ignored.
double distance(const std::vector<double>& a, const std::vector<double>& b) {
  double worst = a.size() >= 3 && b.size() >= 3 ? 0 : 1e9;
  for (std::size_t i = 0; i < 3 && i < a.size() && i < b.size(); ++i)
    worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

// Runs the whole per-file job in a scratch folder with a logging vips. A test builds its sources
// with vips_run(), sets `settings_`, calls run(), and then reads the reported file and
// colour_ops(). GoogleTest makes a new fixture for each test, but inside one test the settings
// carry over from case to case.
class ColourJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A vips that notes its operations, with the real header tool beside it.
    dir_.script("bin/vips",
                "echo \"$1\" >> '" + (dir_ / "ops.log").string() + "'\nexec /usr/bin/vips \"$@\"");
    dir_.script("bin/vipsheader", "exec /usr/bin/vipsheader \"$@\"");
    settings_ = config::build_default_config();
    settings_.libvips_cmd_path = (dir_ / "bin/vips").string();
    settings_.convert_enable = true;
    settings_.target = "originType";
    settings_.sizes.clear();
    settings_.default_out_dir = (dir_ / "out").string();
    // 64 x 64 of one saturated red, the colour that a dropped wide-gamut profile shifts most.
    vips_run({"black", p("black.v"), "64", "64", "--bands", "3"});
    // Black times 1 plus 230, 20 and 30 gives the red. `--uchar` brings the result back to 8-bit
    // samples.
    vips_run({"linear", p("black.v"), p("red.v"), "1", "230 20 30", "--uchar"});
  }

  std::string p(const std::string& name) const { return (dir_ / name).string(); }

  // `saved` holds the job's result or its error. After a failure to prepare the item, `path` is
  // empty and `size` is 0.
  struct Run {
    JobResult saved;
    fs::path path;  // the reported file
    std::uint64_t size = 0;
  };

  // Runs the job on `source` as the interface queues it.
  Run run(const fs::path& source, std::stop_token cancel = {}) {
    // The log is appended to, so without this colour_ops() would also list the steps of earlier
    // runs.
    fs::remove(dir_ / "ops.log");
    // Drops the dot, so "ink.jpg" gives "jpg". A source without an extension would make substr()
    // throw.
    const std::string ext = source.extension().string().substr(1);
    auto item = prepare_queue_item({.id = source.filename().string(),
                                    .name = source.stem().string(),
                                    .ext = ext,
                                    .preview = source.string()});
    EXPECT_TRUE(item) << (item ? "" : item.error());
    // EXPECT_TRUE does not leave the function, so a failed preparation must return before `*item`
    // is used. The error reaches the caller through `saved`.
    if (!item) return {std::unexpected(item.error()), {}, 0};
    testing::RecordingSink sink;
    vips::HelpCache cache;
    const std::vector<std::string> bases;
    const fs::path vips = dir_ / "bin/vips";
    Run r{process_file({.events = sink,
                        .settings = settings_,
                        .item = *item,
                        .vips_path = vips,
                        .base_directories = bases,
                        .help_cache = cache,
                        .cancel = cancel}),
          {},
          0};
    // Runs whether the job succeeded or failed, as `item` belongs to this function and is gone
    // once it returns.
    remove_temp_file(*item);
    const auto reported = testing::reported_file(r.saved);
    r.path = reported.path;
    r.size = reported.size;
    return r;
  }

  // The colour steps the last run asked of vips.
  std::string colour_ops() const {
    // Joins the matching log lines in the order they ran, with a space between them. An empty
    // string means that the pixels went to the saver without a colour step, and a step run twice
    // shows twice, so comparing with one name also catches a needless repeat.
    std::string ops;
    std::istringstream log(read_bytes(dir_ / "ops.log"));
    for (std::string op; std::getline(log, op);)
      if (op == "icc_transform" || op == "colourspace") ops += (ops.empty() ? "" : " ") + op;
    return ops;
  }

  testing::ScratchDir dir_;
  config::AppConfig settings_;
};

// Each case checks two things: the colour a viewer would see in the output, and which colour step
// led to it. The second check matters because a needless conversion could still give the right
// colour.
TEST_F(ColourJobTest, OutputsShowTheSourcesColours) {
  vips_run({"colourspace", p("red.v"), p("deep.png"), "rgb16"});
  vips_run({"icc_transform", p("red.v"), p("cmyk.v"), "cmyk"});
  vips_run({"jpegsave", p("cmyk.v"), p("ink.jpg"), "--Q", "95"});
  vips_run({"icc_transform", p("red.v"), p("wide.v"), kA98.string()});
  vips_run({"jpegsave", p("wide.v"), p("wide.jpg"), "--Q", "95"});
  vips_run({"pngsave", p("red.v"), p("plain.png")});
  vips_run({"icc_transform", p("red.v"), p("described.v"), "srgb"});
  vips_run({"jpegsave", p("described.v"), p("described.jpg"), "--Q", "95"});
  const auto red = srgb_at_centre(dir_ / "red.v", dir_.path());
  // The CMYK file is measured against its own rendering, not against `red`, since going to inks
  // may already have moved the colour.
  const auto ink = srgb_at_centre(dir_ / "ink.jpg", dir_.path());
  // If the raw wide-gamut pixels were close to `red`, a dropped profile would go unnoticed. A gap
  // above 20 keeps such a mistake well outside the limit of 6 used below.
  ASSERT_GT(distance(srgb_at_centre(dir_ / "wide.v", dir_.path(), false), red), 20)
      << "the fixture's pixels differ from their sRGB rendering";
  struct Case {
    std::string label;
    std::string source;
    std::string format;
    std::vector<double> expected;  // the source rendered to sRGB
    std::string ops;               // the colour step vips ran
  };
  const Case cases[] = {
      {"16-bit PNG to an 8-bit PNG is scaled, not clipped", "deep.png", "png", red, "colourspace"},
      {"CMYK JPEG to PNG", "ink.jpg", "png", ink, "icc_transform"},
      {"CMYK JPEG to JPEG 2000", "ink.jpg", "jp2", ink, "icc_transform"},
      {"CMYK JPEG to JPEG without its profile", "ink.jpg", "jpg", ink, "icc_transform"},
      {"Adobe RGB to JPEG with keep none", "wide.jpg", "jpg", red, "icc_transform"},
      {"Adobe RGB to PNG with keep none", "wide.jpg", "png", red, "icc_transform"},
      {"Adobe RGB to WebP, which keeps the profile", "wide.jpg", "webp", red, ""},
      {"sRGB without a profile goes as it is", "plain.png", "jpg", red, ""},
      {"an sRGB profile can go without a step", "described.jpg", "png", red, ""},
  };
  for (const auto& c : cases) {
    settings_.target = c.format;
    const auto r = run(dir_ / c.source);
    ASSERT_TRUE(r.saved) << c.label << ": " << r.saved.error().text;
    EXPECT_LE(distance(srgb_at_centre(r.path, dir_.path()), c.expected), 6) << c.label;
    EXPECT_EQ(image_header(r.path, "interpretation").contains("CMYK"), false) << c.label;
    EXPECT_EQ(colour_ops(), c.ops) << c.label;
  }
  // The CMYK JPEG keeps its inks where its profile stays.
  settings_.target = "jpg";
  // `jpg_option` is optional: it needs a value before the next line can change one field of it.
  settings_.jpg_option = config::effective_jpg_option(settings_);
  settings_.jpg_option->keep = "all";
  const auto kept = run(dir_ / "ink.jpg");
  ASSERT_TRUE(kept.saved) << kept.saved.error().text;
  // Four bands show that the inks were kept; an RGB output would have three.
  EXPECT_EQ(image_header(kept.path, "bands"), "4");
  EXPECT_EQ(colour_ops(), "");
}

// Profiles are paired with misleading or plain names: those whose curves differ from sRGB must be
// converted where the output drops the profile, and those that match must pass without a step.
TEST_F(ColourJobTest, AProfileThatOnlyCallsItselfSrgbIsConvertedNotDropped) {
  // Saturated red in profiles whose description says sRGB but whose curves do not follow it.
  dir_.write("linear.icc", rgb_profile(2, "sRGB", kLinearCurve));
  dir_.write("gimp.icc", rgb_profile(4, "GIMP built-in Linear sRGB", kLinearPara));
  dir_.write("display.icc", rgb_profile(4, "display", kSrgbPara));
  const auto in_profile = [&](const std::string& out, const std::string& profile,
                              const std::string& depth) {
    // The transform goes to a .v file first. The copy then picks the saver from the suffix of
    // `out`, so one helper makes both the JPEG and the PNG sources.
    vips_run({"icc_transform", p("red.v"), p("t.v"), profile, "--depth", depth});
    vips_run({"copy", p("t.v"), p(out)});
  };
  in_profile("esrgb.jpg", (kGhostscriptIcc / "esrgb.icc").string(), "8");
  in_profile("linear.jpg", p("linear.icc"), "8");
  in_profile("gimp16.png", p("gimp.icc"), "16");
  name_png_profile(dir_ / "gimp16.png", "GIMP built-in Linear sRGB");
  in_profile("artifex.jpg", (kGhostscriptIcc / "srgb.icc").string(), "8");
  in_profile("display.png", p("display.icc"), "8");
  in_profile("vips.png", "srgb", "8");
  const auto red = srgb_at_centre(dir_ / "red.v", dir_.path());
  ASSERT_GT(distance(srgb_at_centre(dir_ / "linear.jpg", dir_.path(), false), red), 20)
      << "the fixture's pixels differ from their sRGB rendering";
  // Makes sure that the source really has 16-bit samples; otherwise its two cases would only
  // repeat the 8-bit path.
  ASSERT_TRUE(image_header(dir_ / "gimp16.png", "format").contains("USHORT"));
  struct Case {
    std::string source;
    std::string format;
    std::string ops;  // the colour step vips ran
  };
  const Case cases[] = {
      {"esrgb.jpg", "jpg", "icc_transform"},
      {"linear.jpg", "jpg", "icc_transform"},
      {"gimp16.png", "png", "icc_transform"},
      {"gimp16.png", "webp", ""},  // WebP keeps the profile
      // Real sRGB profiles, whatever they are called, go without a step.
      {"artifex.jpg", "jpg", ""},
      {"display.png", "jpg", ""},
      {"vips.png", "png", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source + " to " + c.format);
    // The source as a viewer shows it (8-bit linear light has lost a little in the darks).
    const auto expected = srgb_at_centre(dir_ / c.source, dir_.path());
    // Checks the fixture before the job runs: if the source itself were off, a wrong output could
    // match a wrong expectation.
    ASSERT_LE(distance(expected, red), 6);
    settings_.target = c.format;
    const auto r = run(dir_ / c.source);
    ASSERT_TRUE(r.saved) << r.saved.error().text;
    // The limit is 4 here, not 6, because the output is compared with the source as it shows and
    // not with the red both came from.
    EXPECT_LE(distance(srgb_at_centre(r.path, dir_.path()), expected), 4);
    EXPECT_EQ(colour_ops(), c.ops);
  }
}

TEST_F(ColourJobTest, AnimationsKeepTheirFramesWhereTheOutputAnimates) {
  // The middle frame is darker, 230 * 0.3 = 69 in red, so neighbouring frames differ.
  vips_run({"linear", p("red.v"), p("dark.v"), "0.3", "0", "--uchar"});
  vips_run({"join", p("red.v"), p("dark.v"), p("two.v"), "vertical"});
  vips_run({"join", p("two.v"), p("red.v"), p("three.v"), "vertical"});
  // The three squares form one picture of 64 x 192, which a page height of 64 cuts into three
  // frames.
  vips_run({"copy", p("three.v"), p("anim.gif") + "[page-height=64]"});
  // Only the width is set. The missing height appears as 0 in the output's name, "anim-32x0".
  settings_.sizes = {{.width = 32, .height = std::nullopt, .strategy = 1}};
  struct Case {
    std::string format;
    std::string pages;  // of the main and the size output; none for a still picture
  };
  const Case cases[] = {{"webp", "3"}, {"gif", "3"}, {"png", ""}, {"jpg", ""}};
  for (const auto& c : cases) {
    settings_.target = c.format;
    const auto r = run(dir_ / "anim.gif");
    ASSERT_TRUE(r.saved) << c.format << ": " << r.saved.error().text;
    const fs::path size_output = dir_ / "out" / ("anim-32x0." + c.format);
    EXPECT_EQ(image_header(r.path, "n-pages"), c.pages) << c.format;
    EXPECT_EQ(image_header(size_output, "n-pages"), c.pages) << c.format;
    EXPECT_EQ(image_header(size_output, "width"), "32") << c.format;
    // One frame's height: a still picture is the first frame, not the frames stacked.
    EXPECT_EQ(image_header(size_output, "height"), "32") << c.format;
  }
}

TEST_F(ColourJobTest, AMultiPageTiffAnimatesOnlyWhenItsPagesAgree) {
  // Not a square, so a page's height cannot be mistaken for its width. Despite its name, `wide.v`
  // is a plain crop here, without a wide-gamut profile.
  vips_run({"extract_area", p("red.v"), p("wide.v"), "0", "0", "64", "48"});
  // A pyramid's levels are pages of 64x48, 32x24 and 16x12.
  vips_run({"tiffsave", p("wide.v"), p("pyramid.tif"), "--tile", "--tile-width", "16",
            "--tile-height", "16", "--pyramid"});
  vips_run({"join", p("wide.v"), p("wide.v"), p("two.v"), "vertical"});
  // The joined picture is 64 x 96, so a page height of 48 makes two pages of equal size.
  vips_run({"tiffsave", p("two.v"), p("pages.tif"), "--page-height", "48"});
  struct Case {
    std::string source;
    std::string format;
    std::string pages;  // of the output; none for a still WebP
  };
  // A GIF reports one page even when it is still, while a still WebP has no page count, hence "1"
  // and "" for the same pyramid.
  const Case cases[] = {
      {"pyramid.tif", "gif", "1"}, {"pyramid.tif", "webp", ""}, {"pages.tif", "gif", "2"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source + " to " + c.format);
    settings_.target = c.format;
    const auto r = run(dir_ / c.source);
    ASSERT_TRUE(r.saved) << r.saved.error().text;
    EXPECT_EQ(image_header(r.path, "n-pages"), c.pages);
    EXPECT_EQ(image_header(r.path, "width"), "64");
    EXPECT_EQ(image_header(r.path, "height"), "48");
    // The limit is wider than in the colour tests because a GIF's palette can shift the red
    // further.
    EXPECT_LE(
        distance(srgb_at_centre(r.path, dir_.path()), srgb_at_centre(dir_ / "red.v", dir_.path())),
        12);
  }
}

// A file put back in place of a larger output must still lose its private tags and be turned
// upright, without a change to its picture. Sources with nothing to remove must come back byte for
// byte.
TEST_F(ColourJobTest, RevertedFilesKeepNoMetadataTheyShouldNot) {
  // Sources that the plan's save makes larger, so the job puts them back.
  testing::make_photo(dir_.path(), "photo.v", 96, 64);
  vips_run({"jpegsave", p("photo.v"), p("tagged.jpg"), "--Q", "20", "--strip"});
  fs::copy_file(dir_ / "tagged.jpg", dir_ / "turned.jpg");
  fs::copy_file(dir_ / "tagged.jpg", dir_ / "bare.jpeg");
  vips_run({"tiffsave", p("photo.v"), p("scan.tif"), "--compression", "deflate"});
  vips_run({"pngsave", p("photo.v"), p("tagged.png"), "--compression", "9", "--filter", "all"});
  // Writes tags into a source in place. The ASSERT inside leaves only this lambda, so a failed
  // call marks the test as failed but does not stop it.
  const auto tag = [&](const std::string& name, std::vector<std::string> tags) {
    std::vector<std::string> args = {"-q", "-overwrite_original"};
    args.insert(args.end(), tags.begin(), tags.end());
    args.push_back(p(name));
    const auto r = platform::run_process({.program = "/usr/bin/exiftool", .args = args});
    ASSERT_TRUE(r && r->succeeded()) << name;
  };
  tag("tagged.jpg", {"-GPSLatitude=48.85", "-GPSLatitudeRef=N", "-Artist=Jane Roe"});
  // The `#` has exiftool take 6 as the raw value, a quarter turn. The 96 x 64 photo therefore
  // stands 64 wide once upright.
  tag("turned.jpg", {"-Artist=Jane Roe", "-Orientation#=6"});
  tag("tagged.png", {"-XMP-dc:Creator=Jane Roe", "-PNG:Artist=Jane Roe"});
  settings_.jpg_option = config::effective_jpg_option(settings_);
  // Saving a quality 20 JPEG at 98 makes it larger, and so does writing a tightly packed PNG
  // without compression or palette below. That growth is what brings about the revert.
  settings_.jpg_option->q = 98;
  settings_.png_option = config::effective_png_option(settings_);
  settings_.png_option->palette = false;
  settings_.png_option->compression = 0;
  struct Case {
    std::string source;
    std::string reported;  // file name
    bool exact;            // the source's own bytes
    std::string width;     // of the reported file, turned upright where the source said so
  };
  const Case cases[] = {{"tagged.jpg", "tagged.jpg", false, "96"},
                        {"turned.jpg", "turned.jpg", false, "64"},
                        {"tagged.png", "tagged.png", false, "96"},
                        // One format under another spelling: the output's own name.
                        {"bare.jpeg", "bare.jpg", true, "96"},
                        {"scan.tif", "scan.tiff", true, "96"}};
  for (const auto& c : cases) {
    const auto r = run(dir_ / c.source);
    ASSERT_TRUE(r.saved) << c.source << ": " << r.saved.error().text;
    EXPECT_EQ(r.path.filename(), c.reported) << c.source;
    EXPECT_EQ(r.size, fs::file_size(r.path)) << c.source;
    // The subtraction is unsigned, but the cast brings a wrapped result back to the negative
    // number it stands for. A file put back unchanged gives 0.
    EXPECT_EQ(r.saved->saved, static_cast<std::int64_t>(fs::file_size(dir_ / c.source) - r.size))
        << c.source;
    EXPECT_EQ(read_bytes(r.path) == read_bytes(dir_ / c.source), c.exact) << c.source;
    const std::string tags = exif_tags(r.path);
    EXPECT_FALSE(tags.contains("GPSLatitude") || tags.contains("Artist")) << c.source << tags;
    // Searches the raw bytes too, since text could remain in a place that the tag listing does not
    // show.
    EXPECT_FALSE(read_bytes(r.path).contains("Jane Roe")) << c.source;
    EXPECT_EQ(image_header(r.path, "width"), c.width) << c.source;
    // The pixels are the source's.
    vips_run({"autorot", p(c.source), p("upright.v")});
    // (A lossless turn decodes within a few rounding steps of the turned pixels.)
    EXPECT_LE(testing::max_difference(r.path, dir_ / "upright.v", 0, 0, 64, 64, dir_.path()),
              c.source == "turned.jpg" ? 8 : 0)
        << c.source;
  }
}

// Builds small PNGs by hand, so that the chunk's name and the profile inside can disagree or the
// data can be broken. A profile that cannot be read counts as one other than sRGB, whatever its
// name says.
TEST(PixelFacts, AProfileIsSrgbByWhatItDoesNeverByItsName) {
  testing::ScratchDir dir;
  // The checksum is left at zero instead of being computed, so these files suit only a reader that
  // does not check it.
  const auto chunk = [&](std::string_view type, const std::string& data) {
    return be32(static_cast<std::uint32_t>(data.size())) + std::string(type) + data + be32(0);
  };
  const auto deflated = [](const std::string& bytes) {
    // compressBound() gives the most room the result can need. compress2() then sets `size` to
    // what it used, and the string is cut to that.
    uLongf size = compressBound(bytes.size());
    std::string out(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                        reinterpret_cast<const Bytef*>(bytes.data()), bytes.size(), 9),
              Z_OK);
    out.resize(size);
    return out;
  };
  const std::string srgb = rgb_profile(4, "display", kSrgbPara);
  const std::string linear = rgb_profile(2, "sRGB", kLinearCurve);
  struct Case {
    std::string label;
    std::string name;  // the iCCP chunk's
    std::string data;  // after the name and the method byte
    bool profile;      // taken for another profile than sRGB
  };
  const Case cases[] = {
      {"sRGB's curves under another name", "ICC", deflated(srgb), false},
      {"linear light named sRGB", "sRGB", deflated(linear), true},
      {"a profile cut short", "sRGB", deflated(srgb).substr(0, 40), true},
      {"bytes that do not inflate", "sRGB IEC61966-2.1", "x\x9csRGB", true},
  };
  // Width and height of 8, then 8 bits a sample and colour type 2, which is RGB. The three zeros
  // fill the other fields, 13 bytes in all.
  const std::string ihdr = be32(8) + be32(8) + std::string{8, 2, 0, 0, 0};
  for (const auto& c : cases) {
    // Two NULs follow the name: its terminator and the compression method. There is no IDAT chunk,
    // so the answer has to come from what stands before the pixels.
    const fs::path file = dir.write(
        "p.png", std::string("\x89PNG\r\n\x1a\n") + chunk("IHDR", ihdr) +
                     chunk("iCCP", c.name + std::string(2, '\0') + c.data) + chunk("IEND", ""));
    EXPECT_EQ(read_pixel_facts("/usr/bin/vips", file, {}).profile, c.profile) << c.label;
  }
}

// Waits for `flag` to appear (a stand-in started), then asks the stop.
std::jthread stop_once_started(const fs::path& flag, std::stop_source& stop) {
  // `flag` is copied but `stop` is held by reference, so the caller must declare the stop source
  // before the thread. The jthread joins when destroyed, while the source still exists.
  return std::jthread([flag, &stop] {
    // Waits at most 12000 * 10 ms, two minutes. After that the stop is asked anyway, so a tool
    // that was never started cannot hang the test.
    for (int i = 0; i < 12000 && !fs::exists(flag); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop.request_stop();
  });
}

TEST_F(ColourJobTest, AStopEndsTheHeaderReadAndTheLosslessRewrite) {
  const fs::path started = dir_ / "started";
  // The flag is touched before the sleep, so the stop comes while the tool is running. `exec` puts
  // the sleep in the shell's own process, leaving no child behind when that process is ended.
  const std::string hang = "touch '" + started.string() + "'\nexec sleep 600";
  vips_run({"tiffsave", p("red.v"), p("scan.tif")});
  dir_.script("bin/vipsheader", hang);
  {
    // The block's end joins the stopper before the flag is removed for the second half.
    std::stop_source stop;
    auto stopper = stop_once_started(started, stop);
    EXPECT_EQ(read_pixel_facts(dir_ / "bin/vips", dir_ / "scan.tif", stop.get_token()).bands, 3u);
  }
  dir_.script("bin/vipsheader", "exec /usr/bin/vipsheader \"$@\"");
  // A flag left over from the header read would make the second stopper ask its stop at once,
  // before jpegtran had started.
  fs::remove(started);

  // A JPEG with metadata that the plan's save makes larger: its bytes go back through jpegtran.
  testing::make_photo(dir_.path(), "photo.v", 96, 64);
  vips_run({"jpegsave", p("photo.v"), p("tagged.jpg"), "--Q", "20", "--strip"});
  const auto tagged = platform::run_process(
      {.program = "/usr/bin/exiftool",
       .args = {"-q", "-overwrite_original", "-Artist=Jane Roe", p("tagged.jpg")}});
  ASSERT_TRUE(tagged && tagged->succeeded());
  settings_.jpg_option = config::effective_jpg_option(settings_);
  settings_.jpg_option->q = 98;
  dir_.script("path/jpegtran", hang);
  testing::ScopedEnv env;
  env.set("PATH", (dir_ / "path").string() + ":" + std::getenv("PATH"));
  std::stop_source stop;
  auto stopper = stop_once_started(started, stop);
  const auto r = run(dir_ / "tagged.jpg", stop.get_token());
  ASSERT_FALSE(r.saved);
  EXPECT_EQ(r.saved.error().code, JobErrorCode::cancelled) << r.saved.error().text;
  // Shows that the run got as far as the rewrite: a job cancelled earlier would give the same
  // error code without starting jpegtran.
  EXPECT_TRUE(fs::exists(started));
}

}  // namespace
}  // namespace glimmerfold::infra::processor
