/*
 * Golden tests for the functions that turn settings into vips command lines, held as lists of
 * arguments and not as one shell string. A saver option has to pass two gates: the record must ask
 * for it and the help text handed in must name it, so one record gives different lines for
 * different vips builds. A saver line holds the operation, input and output, then options in a
 * fixed order, and the comparisons are order sensitive. Later tests cover the retry of an aborted
 * JPEG XL save, thumbnails, single operations and number formatting.
 */
#include "infra/vips/builders.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "infra/config/format_table.hpp"

namespace glimmerfold::infra::vips {
namespace {

using config::AppConfig;
using ::testing::ElementsAreArray;

// A help text that names every option of every saver, as the format table lists them, and of
// the thumbnail (a newer build): an option added to a row is in it without a word here.
std::string full_help() {
  std::string help = "usage: linear";
  config::for_each_output_format([&](const auto& row) {
    for (const auto& p : row.params) {
      // The blank keeps neighbouring option names from running together into text that would
      // contain a name no row lists.
      help += ' ';
      help += p.option;
    }
  });
  return help;
}
const std::string kFullHelp = full_help();
// vips 8.14: "strip" instead of "keep".
constexpr std::string_view kStripHelp = "usage: Q quant-table optimize-coding strip";

// The line in "got" is built while the case list is being written out, so every builder call in a
// list has finished before the first comparison starts.
struct Golden {
  std::string name;
  std::vector<std::string> got;
  std::vector<std::string> want;
};

void expect_goldens(const std::vector<Golden>& cases) {
  for (const auto& c : cases) {
    // Adds the case name to a failure. The check below does not abort, so one wrong golden does
    // not hide the ones after it.
    SCOPED_TRACE(c.name);
    EXPECT_THAT(c.got, ElementsAreArray(c.want));
  }
}

TEST(SaverArgs, DefaultRecordsWithEveryOptionKnown) {
  // An empty record stands for the defaults, so a changed default shows up here as a changed
  // golden. Flags that are on appear as a bare name, such as "--palette", and flags that are off
  // do not appear at all. The GIF saver adds "[n=-1]" to its GIF input by itself, while the WebP
  // saver is told through its last argument whether to read the frames, here false.
  expect_goldens({
      {"jpeg",
       build_save_args<config::JpgOption>({}, "in.png", "out.jpg", kFullHelp),
       {"jpegsave", "in.png", "out.jpg", "--Q", "75", "--quant-table", "3", "--optimize-coding",
        "--restart-interval", "16", "--subsample-mode", "off", "--keep", "none"}},
      {"png",
       build_save_args<config::PngOption>({}, "in.jpg", "out.png", kFullHelp),
       {"pngsave", "in.jpg", "out.png", "--compression", "9", "--filter", "none", "--palette",
        "--Q", "75", "--dither", "1", "--bitdepth", "8", "--effort", "7", "--keep", "none"}},
      {"webp",
       build_save_args<config::WebpOption>({}, "in.jpg", "out.webp", kFullHelp, false),
       {"webpsave", "in.jpg", "out.webp", "--Q", "80", "--smart-subsample", "--alpha-q", "100",
        "--min-size", "--kmin", "0", "--kmax", "0", "--effort", "4", "--mixed", "--keep", "none"}},
      {"gif",
       build_save_args<config::GifOption>({}, "in.gif", "out.gif", kFullHelp),
       {"gifsave", "in.gif[n=-1]", "out.gif", "--dither", "1", "--bitdepth", "6", "--effort", "7",
        "--interframe-maxerror", "32", "--interpalette-maxerror", "32", "--reuse", "--keep",
        "none"}},
      {"tiff (no keep by default)",
       build_save_args<config::TiffOption>({}, "in.jpg", "out.tiff", kFullHelp),
       {"tiffsave", "in.jpg", "out.tiff", "--Q", "80", "--tile-width", "256", "--tile-height",
        "256", "--bitdepth", "8", "--xres", "1", "--yres", "1", "--level", "0"}},
      {"avif",
       build_save_args<config::AvifOption>({}, "in.jpg", "out.avif", kFullHelp),
       {"heifsave", "in.jpg", "out.avif", "--Q", "40", "--bitdepth", "8", "--effort", "4",
        "--subsample-mode", "off", "--keep", "none"}},
      {"heif",
       build_save_args<config::HeifOption>({}, "in.jpg", "out.heif", kFullHelp),
       {"heifsave", "in.jpg", "out.heif", "--Q", "40", "--bitdepth", "8", "--compression", "hevc",
        "--effort", "4", "--subsample-mode", "off", "--encoder", "auto", "--keep", "none"}},
      {"jxl (distance left out: Q is given)",
       build_save_args<config::JxlOption>({}, "in.jpg", "out.jxl", kFullHelp),
       {"jxlsave", "in.jpg", "out.jxl", "--tier", "2", "--effort", "9", "--Q", "75", "--keep",
        "none"}},
      {"jp2k",
       build_save_args<config::Jp2kOption>({}, "in.jpg", "out.jp2", kFullHelp),
       {"jp2ksave", "in.jpg", "out.jp2", "--tile-width", "256", "--tile-height", "256", "--Q", "75",
        "--subsample-mode", "off", "--keep", "none"}},
  });
}

// Sets fields away from their defaults to show which values drop an option, which pass through
// unchanged, and that the order on the line does not follow the order of assignment here.
TEST(SaverArgs, NonDefaultRecords) {
  config::JpgOption jpg;
  // Out of range on purpose: the builder does not clamp, and the golden expects "--Q", "-5".
  jpg.q = -5;
  jpg.interlace = jpg.trellis_quant = jpg.overshoot_deringing = jpg.optimize_scans = true;
  jpg.optimize_coding = false;
  // An empty string means the option is not written at all, name included, so the JPEG golden has
  // no "--subsample-mode". The empty PNG filter and the empty keep values below act the same way.
  jpg.subsample_mode = "";
  jpg.keep = "icc";
  config::PngOption png;
  png.interlace = true;
  png.palette = false;
  png.filter = "";
  png.dither = 0.5;
  png.keep = "";
  config::WebpOption webp;
  // Lossless does not suppress the quality: the golden still carries "--Q", "80" beside
  // "--lossless".
  webp.lossless = webp.near_lossless = true;
  webp.smart_subsample = webp.min_size = webp.mixed = false;
  webp.preset = "photo";
  config::GifOption gif;
  gif.reuse = false;
  gif.interlace = true;
  gif.interframe_maxerror = 0.25;
  gif.keep = "all";
  config::TiffOption tiff;
  tiff.compression = "jpeg";
  tiff.predictor = "horizontal";
  tiff.tile = tiff.pyramid = tiff.miniswhite = tiff.bigtiff = tiff.properties = true;
  tiff.lossless = tiff.subifd = tiff.premultiply = true;
  tiff.resunit = "inch";
  tiff.xres = 2.5;
  // A whole number is written without a decimal point, "300", while the 2.5 above keeps its
  // fraction.
  tiff.yres = 300;
  tiff.region_shrink = "mean";
  tiff.depth = "onetile";
  tiff.keep = "none";
  config::AvifOption avif;
  avif.lossless = true;
  avif.compression = "av1";
  avif.subsample_mode = "";
  avif.encoder = "aom";
  avif.keep = "";
  config::JxlOption jxl;
  // Reaches the line only because the help text used for this case has no Q in it. With Q known to
  // the build, the quality is written and the distance is left out, as the default JPEG XL golden
  // shows.
  jxl.distance = 1.5;
  jxl.lossless = true;
  config::Jp2kOption jp2k;
  jp2k.lossless = true;
  jp2k.subsample_mode = "on";
  // The animated WebP case passes true, which adds "[n=-1]" to the input argument. The GIF case
  // gets the same suffix for a WebP input without being told, since its builder looks at the file
  // name.
  expect_goldens({
      {"jpeg",
       build_save_args<config::JpgOption>(jpg, "in", "out", kFullHelp),
       {"jpegsave", "in", "out", "--Q", "-5", "--quant-table", "3", "--interlace",
        "--trellis-quant", "--overshoot-deringing", "--optimize-scans", "--restart-interval", "16",
        "--keep", "icc"}},
      {"png",
       build_save_args<config::PngOption>(png, "in", "out", kFullHelp),
       {"pngsave", "in", "out", "--compression", "9", "--interlace", "--Q", "75", "--dither", "0.5",
        "--bitdepth", "8", "--effort", "7"}},
      {"webp animated",
       build_save_args<config::WebpOption>(webp, "in.webp", "out", kFullHelp, true),
       {"webpsave", "in.webp[n=-1]", "out", "--Q", "80", "--lossless", "--preset", "photo",
        "--near-lossless", "--alpha-q", "100", "--kmin", "0", "--kmax", "0", "--effort", "4",
        "--keep", "none"}},
      {"gif",
       build_save_args<config::GifOption>(gif, "in.webp", "out", kFullHelp),
       {"gifsave", "in.webp[n=-1]", "out", "--dither", "1", "--bitdepth", "6", "--effort", "7",
        "--interframe-maxerror", "0.25", "--interpalette-maxerror", "32", "--interlace", "--keep",
        "all"}},
      {"tiff",
       build_save_args<config::TiffOption>(tiff, "in", "out", kFullHelp),
       {"tiffsave",
        "in",
        "out",
        "--compression",
        "jpeg",
        "--Q",
        "80",
        "--predictor",
        "horizontal",
        "--tile",
        "--tile-width",
        "256",
        "--tile-height",
        "256",
        "--pyramid",
        "--miniswhite",
        "--bitdepth",
        "8",
        "--resunit",
        "inch",
        "--xres",
        "2.5",
        "--yres",
        "300",
        "--bigtiff",
        "--properties",
        "--region-shrink",
        "mean",
        "--level",
        "0",
        "--lossless",
        "--depth",
        "onetile",
        "--subifd",
        "--premultiply",
        "--keep",
        "none"}},
      {"avif",
       build_save_args<config::AvifOption>(avif, "in", "out", kFullHelp),
       {"heifsave", "in", "out", "--Q", "40", "--bitdepth", "8", "--lossless", "--compression",
        "av1", "--effort", "4", "--encoder", "aom"}},
      {"jxl without Q in the help keeps distance",
       build_save_args<config::JxlOption>(jxl, "in", "out",
                                          "usage: tier distance effort lossless keep"),
       {"jxlsave", "in", "out", "--tier", "2", "--distance", "1.5", "--effort", "9", "--lossless",
        "--keep", "none"}},
      {"jp2k",
       build_save_args<config::Jp2kOption>(jp2k, "in", "out", kFullHelp),
       {"jp2ksave", "in", "out", "--tile-width", "256", "--tile-height", "256", "--lossless", "--Q",
        "75", "--subsample-mode", "on", "--keep", "none"}},
  });
}

// The help text is searched as plain text, not split into words: "Quantise" is enough to let "--Q"
// through. An option it does not contain is dropped without an error, and so is its value. The
// positional arguments do not depend on it, so with an empty help the frame suffix is still added
// to the input.
TEST(SaverArgs, OptionsTheBuildDoesNotNameAreLeftOut) {
  config::JpgOption jpg;
  jpg.interlace = true;
  config::JpgOption keep_all;
  keep_all.keep = "all";
  // The strip-only help lacks "restart-interval" and "subsample-mode", so both defaults vanish
  // from the first golden. Its "--strip" replaces the pair "--keep", "none" with a single bare
  // flag; "all" cannot be said that way, so nothing is written for it.
  expect_goldens({
      {"older build: keep none becomes strip",
       build_save_args<config::JpgOption>({}, "in", "out", kStripHelp),
       {"jpegsave", "in", "out", "--Q", "75", "--quant-table", "3", "--optimize-coding",
        "--strip"}},
      {"older build: other keep values have no form",
       build_save_args<config::JpgOption>(keep_all, "in", "out", kStripHelp),
       {"jpegsave", "in", "out", "--Q", "75", "--quant-table", "3", "--optimize-coding"}},
      {"neither keep nor strip; a flag the help lacks is dropped",
       build_save_args<config::JpgOption>(jpg, "in", "out", "Q"),
       {"jpegsave", "in", "out", "--Q", "75"}},
      {"a help with the letter Q anywhere takes Q",
       build_save_args<config::PngOption>({}, "in", "out", "Quantise"),
       {"pngsave", "in", "out", "--Q", "75"}},
      {"empty help: nothing but the positionals",
       build_save_args<config::WebpOption>({}, "in", "out", "", true),
       {"webpsave", "in[n=-1]", "out"}},
  });
}

// A build that can only strip leaves a HEIF's or AVIF's profile out at the save alone: every
// choice without it strips there (what it names is copied in afterwards); the others strip
// only for "none".
TEST(SaverArgs, OlderBuildsStripHeifAndAvifForEveryChoiceWithoutTheProfile) {
  struct Case {
    std::string format, keep;
    bool strips;
  };
  // The keep value is a colon-separated list. "exif:icc" names the profile and so must not strip,
  // while "exif:xmp" does not name it and must. The jpg and webp rows have no profile in their
  // choice either, yet do not strip, which ties the rule to the two HEIF-family formats.
  const Case cases[] = {
      {"avif", "exif", true}, {"avif", "xmp:iptc", true}, {"heif", "exif:xmp", true},
      {"avif", "none", true}, {"avif", "icc", false},     {"heif", "exif:icc", false},
      {"avif", "all", false}, {"avif", "", false},        {"jpg", "exif", false},
      {"webp", "xmp", false}, {"png", "none", true},
  };
  for (const auto& c : cases) {
    // Built afresh for each case, so a keep value set for one format cannot leak into the next.
    AppConfig settings = config::build_default_config();
    // Each format has its own record type, so the lambda is generic and reaches the record through
    // the row. The effective record is copied, only its keep is changed, and the copy is stored
    // back through the row's member pointer, where the builder below picks it up.
    config::with_output_format(c.format, [&](const auto& row) {
      auto record = config::effective_option(settings, row);
      record.keep = c.keep;
      settings.*row.settings = record;
    });
    const auto args =
        build_vips_save_args(settings, c.format, "in.v", "out", "usage: Q strip", false);
    ASSERT_TRUE(args) << c.format;
    // Counting, and not just searching, also catches a flag written twice.
    EXPECT_EQ(std::ranges::count(*args, "--strip"), c.strips ? 1 : 0) << c.format << " " << c.keep;
    // The predicate must give the same answer as the line just built. If the two drifted apart, a
    // caller asking it would be wrong about whether the save dropped the metadata.
    EXPECT_EQ(save_strips_metadata(c.format, "usage: Q strip", c.keep), c.strips)
        << c.format << " " << c.keep;
  }
  // A build that takes "keep" is told the choice itself.
  EXPECT_FALSE(save_strips_metadata("avif", "usage: Q keep", "exif"));
}

TEST(SaverArgs, GifReadsAllFramesOnlyWhereTheLoaderHasThem) {
  struct Case {
    std::string in;
    std::string want;
  };
  // The extension is matched without regard to case, but the input keeps its own spelling. It is
  // taken from the last path component, so the ".gif" in "dir.gif/noext" does not count. For
  // inputs such as JPEG, PNG and JPEG XL the name stays bare.
  const Case cases[] = {
      {"a.gif", "a.gif[n=-1]"},
      {"a.GIF", "a.GIF[n=-1]"},
      {"a.webp", "a.webp[n=-1]"},
      {"a.tif", "a.tif[n=-1]"},
      {"a.tiff", "a.tiff[n=-1]"},
      {"a.heic", "a.heic[n=-1]"},
      {"a.heif", "a.heif[n=-1]"},
      {"a.avif", "a.avif[n=-1]"},
      {"a.pdf", "a.pdf[n=-1]"},
      {"a.jpg", "a.jpg"},
      {"a.png", "a.png"},
      {"a.jxl", "a.jxl"},
      {"dir.gif/noext", "dir.gif/noext"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    // Index 1 is the input argument, right after the operation name. The empty help keeps the rest
    // of the line down to the output.
    EXPECT_EQ(build_save_args<config::GifOption>({}, c.in, "o.gif", "")[1], c.want);
  }
}

TEST(SaverArgs, SaveArgsPickTheSaverAndTheEffectiveRecord) {
  // Only the JPEG record and the SVG resolution are set. The other formats have to fall back to
  // their defaults, such as 80 for WebP and 40 for AVIF, while "jpg" and "jpeg" both read the one
  // JPEG record and give 90.
  AppConfig settings;
  settings.svg_dpi = 144;
  config::JpgOption jpg;
  jpg.q = 90;
  settings.jpg_option = jpg;
  struct Case {
    std::string format;
    std::string in;
    bool animated;
    std::optional<std::vector<std::string>> want;
  };
  // An SVG input gets "[dpi=144]" whatever the case of its extension, and for the GIF saver this
  // takes the place of the frame suffix. Format names, unlike extensions, must match exactly:
  // "JPG" and "tif" give no line. With "Q" as the whole help text, a GIF line ends after the
  // output, as that saver has no quality option.
  const Case cases[] = {
      {"jpg", "a.png", false, {{"jpegsave", "a.png", "o", "--Q", "90"}}},
      {"jpeg", "a.png", false, {{"jpegsave", "a.png", "o", "--Q", "90"}}},
      {"png", "a.jpg", false, {{"pngsave", "a.jpg", "o", "--Q", "75"}}},
      {"webp", "a.webp", true, {{"webpsave", "a.webp[n=-1]", "o", "--Q", "80"}}},
      {"webp", "a.webp", false, {{"webpsave", "a.webp", "o", "--Q", "80"}}},
      {"gif", "a.gif", false, {{"gifsave", "a.gif[n=-1]", "o"}}},
      {"gif", "a.SVG", false, {{"gifsave", "a.SVG[dpi=144]", "o"}}},
      {"tiff", "a.jpg", false, {{"tiffsave", "a.jpg", "o", "--Q", "80"}}},
      {"avif", "a.jpg", false, {{"heifsave", "a.jpg", "o", "--Q", "40"}}},
      {"heif", "a.jpg", false, {{"heifsave", "a.jpg", "o", "--Q", "40"}}},
      {"jxl", "a.jpg", false, {{"jxlsave", "a.jpg", "o", "--Q", "75"}}},
      {"jp2", "a.svg", false, {{"jp2ksave", "a.svg[dpi=144]", "o", "--Q", "75"}}},
      {"heic", "a.jpg", false, std::nullopt},
      {"tif", "a.jpg", false, std::nullopt},
      {"JPG", "a.jpg", false, std::nullopt},
      {"bmp", "a.jpg", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format + " " + c.in);
    EXPECT_EQ(build_vips_save_args(settings, c.format, c.in, "o", "Q", c.animated), c.want);
  }
  // A resolution of zero means none is set, so the input has no suffix at all; "[dpi=0]" must not
  // be written.
  settings.svg_dpi = 0;
  EXPECT_EQ(build_vips_save_args(settings, "gif", "a.svg", "o", "", false),
            (std::vector<std::string>{"gifsave", "a.svg", "o"}));
}

TEST(SaverArgs, SaverNamesAndQualities) {
  // "heic" has an operation name here although the line builder above returns nothing for it and
  // the quality lookup below does the same. A name from this function therefore does not promise
  // that a full line can be built.
  const std::pair<std::string, std::optional<std::string>> savers[] = {
      {"jpg", "jpegsave"},   {"jpeg", "jpegsave"}, {"png", "pngsave"},   {"gif", "gifsave"},
      {"webp", "webpsave"},  {"tiff", "tiffsave"}, {"avif", "heifsave"}, {"heif", "heifsave"},
      {"heic", "heifsave"},  {"jxl", "jxlsave"},   {"jp2", "jp2ksave"},  {"tif", std::nullopt},
      {"PNG", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& [format, op] : savers) EXPECT_EQ(saver_operation_name(format), op) << format;

  AppConfig settings;
  config::WebpOption webp;
  webp.q = 55;
  settings.webp_option = webp;
  // The 55 comes from the record set above and the other numbers are defaults. GIF is a supported
  // output without a quality, so an empty result does not by itself mean an unknown format.
  const std::pair<std::string, std::optional<std::int32_t>> qualities[] = {
      {"jpg", 75},
      {"jpeg", 75},
      {"png", 75},
      {"jp2", 75},
      {"jxl", 75},
      {"webp", 55},
      {"tiff", 80},
      {"avif", 40},
      {"heif", 40},
      {"gif", std::nullopt},
      {"heic", std::nullopt},
      {"bmp", std::nullopt},
  };
  for (const auto& [format, q] : qualities)
    EXPECT_EQ(quality_for_format(settings, format), q) << format;
}

// Only a JPEG XL line whose effort is above 7 is retried, at effort 7 with all else kept.
TEST(SaverArgs, RetryOfAnAbortedSave) {
  struct Case {
    std::string name;
    Args failed;
    std::optional<Args> retried;
  };
  // The operation in the first element decides, so WebP and HEIF lines at effort 9 are not
  // retried. Effort 7 itself gives no retry, which keeps a second failure from starting another
  // round. An "--effort" with nothing after it must not be read past the end, and a value that is
  // not a number counts as no match.
  const Case cases[] = {
      {"jxl at effort 9",
       {"jxlsave", "in.v", "out.jxl", "--effort", "9", "--Q", "75"},
       Args{"jxlsave", "in.v", "out.jxl", "--effort", "7", "--Q", "75"}},
      {"jxl at effort 8",
       {"jxlsave", "a", "b", "--effort", "8"},
       Args{"jxlsave", "a", "b", "--effort", "7"}},
      {"jxl at effort 7", {"jxlsave", "a", "b", "--effort", "7"}, std::nullopt},
      {"jxl without effort", {"jxlsave", "a", "b", "--Q", "90"}, std::nullopt},
      {"jxl with effort last", {"jxlsave", "a", "b", "--effort"}, std::nullopt},
      {"jxl with an unreadable effort", {"jxlsave", "a", "b", "--effort", "x"}, std::nullopt},
      {"webp at effort 9", {"webpsave", "a", "b", "--effort", "9"}, std::nullopt},
      {"heif at effort 9", {"heifsave", "a", "b", "--effort", "9"}, std::nullopt},
      {"empty", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto retry = save_retry_args(c.failed);
    // Must abort on a mismatch: the dereference of the expected line below relies on both being
    // present together.
    ASSERT_EQ(retry.has_value(), c.retried.has_value());
    if (retry) {
      EXPECT_THAT(retry->args, ElementsAreArray(*c.retried));
    }
  }
  const auto retry = save_retry_args({"jxlsave", "a", "b", "--effort", "9"});
  ASSERT_TRUE(retry);
  // The first number is the effort of the line that failed and the second is that of the new line,
  // so the retry result has to carry the old value along with the arguments.
  EXPECT_EQ(save_retry_warning(*retry, "abort"),
            "jxl save failed at effort 9, retrying at effort 7: abort");
}

TEST(ThumbnailArgs, SizesCropsFramesDpiAndLinear) {
  using config::SizeSpec;
  // Has no help text set, yet its goldens still contain "--height" and "--crop": those do not wait
  // for the build to name them, unlike "--linear".
  ThumbnailOptions plain;
  ThumbnailOptions rich{.help_text = "usage: linear", .svg_dpi = 96, .linear = true};
  // Asks for linear, but the help text does not mention it, so the flag is left out and the rest
  // of the line stays as it was.
  ThumbnailOptions linear_unknown{.help_text = "usage: crop", .linear = true};
  ThumbnailOptions upright{.help_text = "no-rotate", .pixels_upright = true};
  struct Case {
    std::string name;
    std::string in;
    SizeSpec size;
    bool frames;
    ThumbnailOptions options;
    std::optional<std::vector<std::string>> want;
  };
  // The third number of a size picks the crop: 0 gives centre, 1 none, 3 entropy, and an unknown
  // one such as 9 falls back to none. The width is positional in vips, so an open side cannot be
  // left out and is written as 10000000 instead, a bound large enough for the given side to
  // decide. Asking for frames does not put "[n=-1]" on an SVG, which takes its resolution there.
  // With neither side given there is no line.
  const Case cases[] = {
      {"box, centre",
       "a.jpg",
       {400, 300, 0},
       false,
       plain,
       {{"thumbnail", "a.jpg", "o", "400", "--height", "300", "--crop", "centre"}}},
      // One side alone decides, whatever the strategy: the other is left open, with no crop.
      {"height only",
       "a.jpg",
       {std::nullopt, 300, 2},
       false,
       plain,
       {{"thumbnail", "a.jpg", "o", "10000000", "--height", "300"}}},
      {"width only",
       "a.jpg",
       {640, std::nullopt, 3},
       false,
       plain,
       {{"thumbnail", "a.jpg", "o", "640", "--height", "10000000"}}},
      {"strategy 1",
       "a.jpg",
       {1, 2, 1},
       false,
       plain,
       {{"thumbnail", "a.jpg", "o", "1", "--height", "2", "--crop", "none"}}},
      {"strategy 3",
       "a.jpg",
       {1, 2, 3},
       false,
       plain,
       {{"thumbnail", "a.jpg", "o", "1", "--height", "2", "--crop", "entropy"}}},
      {"unknown strategy",
       "a.jpg",
       {1, 2, 9},
       false,
       plain,
       {{"thumbnail", "a.jpg", "o", "1", "--height", "2", "--crop", "none"}}},
      {"gif frames",
       "a.gif",
       {10, std::nullopt, 0},
       true,
       plain,
       {{"thumbnail", "a.gif[n=-1]", "o", "10", "--height", "10000000"}}},
      {"webp frames",
       "a.webp",
       {10, std::nullopt, 0},
       true,
       plain,
       {{"thumbnail", "a.webp[n=-1]", "o", "10", "--height", "10000000"}}},
      {"svg, quality, linear",
       "a.svg",
       {10, std::nullopt, 0},
       true,
       rich,
       {{"thumbnail", "a.svg[dpi=96]", "o", "10", "--height", "10000000", "--linear"}}},
      {"pixels upright already",
       "a.jpg",
       {10, 20, 1},
       false,
       upright,
       {{"thumbnail", "a.jpg", "o", "10", "--height", "20", "--crop", "none", "--no-rotate"}}},
      {"linear unknown to the build",
       "a.jpg",
       {10, std::nullopt, 0},
       false,
       linear_unknown,
       {{"thumbnail", "a.jpg", "o", "10", "--height", "10000000"}}},
      {"no sides", "a.jpg", {std::nullopt, std::nullopt, 0}, false, plain, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(build_thumbnail_args(c.in, "o", c.size, c.frames, c.options), c.want);
  }
}

TEST(FixedArgs, SingleOperations) {
  // The linear cases scale the last band alone by the percentage: 4 bands at 50 give "1 1 1 0.5",
  // with one zero offset per band. The percentage is capped at 100, so 250 gives a factor of 1,
  // and zero bands give two empty strings. In composite2 the frame suffix goes on the first input
  // only. Blanks and quotes need no escaping, because each argument is its own list element.
  expect_goldens({
      {"autorot", build_autorot_args("i", "o"), {"autorot", "i", "o"}},
      {"sharpen", build_sharpen_args("i", "o"), {"sharpen", "i", "o"}},
      {"copy", build_copy_args("i.png", "o", 144), {"copy", "i.png", "o"}},
      {"copy svg", build_copy_args("i.Svg", "o", 144), {"copy", "i.Svg[dpi=144]", "o"}},
      {"copy svg no dpi", build_copy_args("i.svg", "o", 0), {"copy", "i.svg", "o"}},
      {"resize", build_resize_args("i", "o", 2.0), {"resize", "i", "o", "2"}},
      {"resize half", build_resize_args("i", "o", 0.5), {"resize", "i", "o", "0.5"}},
      {"colourspace", build_colourspace_args("i", "o"), {"colourspace", "i", "o", "srgb"}},
      {"bandjoin", build_bandjoin_const_args("i", "o"), {"bandjoin_const", "i", "o", "255"}},
      {"linear 4 at 50",
       build_linear_args("i", "o", 4, 50),
       {"linear", "i", "o", "1 1 1 0.5", "0 0 0 0"}},
      {"linear 1 at 100", build_linear_args("i", "o", 1, 100), {"linear", "i", "o", "1", "0"}},
      {"linear above 100", build_linear_args("i", "o", 2, 250), {"linear", "i", "o", "1 1", "0 0"}},
      {"linear 2 at 33", build_linear_args("i", "o", 2, 33), {"linear", "i", "o", "1 0.33", "0 0"}},
      {"linear no bands", build_linear_args("i", "o", 0, 50), {"linear", "i", "o", "", ""}},
      {"gravity",
       build_gravity_args("i", "o", "south-east", 640, 480),
       {"gravity", "i", "o", "south-east", "640", "480", "--extend", "background", "--background",
        "0 0 0 0"}},
      {"replicate", build_replicate_args("i", "o", 7), {"replicate", "i", "o", "1", "7"}},
      {"composite2",
       build_composite2_args("b", "w", "o", false),
       {"composite2", "b", "w", "o", "over", "-x", "0", "-y", "0"}},
      {"composite2 frames",
       build_composite2_args("b.gif", "w", "o", true),
       {"composite2", "b.gif[n=-1]", "w", "o", "over", "-x", "0", "-y", "0"}},
      {"scale thumbnail",
       build_scale_thumbnail_args("i", "o", 128),
       {"thumbnail", "i", "o", "128"}},
      {"blanks and quotes stay one element",
       build_autorot_args("my \"in\".jpg", "o p"),
       {"autorot", "my \"in\".jpg", "o p"}},
  });
}

TEST(FormatNumber, ShortestDecimalWithoutExponent) {
  // The text is the shortest that reads back as the same double, so 0.1 stays "0.1" and two thirds
  // stops after 16 digits. Very large and very small values are written out in full: 1e21 as a 1
  // with 21 zeros, 1e-7 as "0.0000001", where a default stream would switch to an exponent.
  const std::pair<double, std::string> cases[] = {
      {32.0, "32"},        {1.0, "1"},
      {0.5, "0.5"},        {1.5, "1.5"},
      {0.1, "0.1"},        {-2.25, "-2.25"},
      {0.0, "0"},          {1e21, "1000000000000000000000"},
      {1e-7, "0.0000001"}, {2.0 / 3.0, "0.6666666666666666"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(format_number(value), text) << text;
}

}  // namespace
}  // namespace glimmerfold::infra::vips
