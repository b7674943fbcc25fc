#include "infra/list_thumb/list_thumb.hpp"

#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.hpp"
#include "support/data_folder.hpp"
#include "support/hostile_pictures.hpp"
#include "support/log_capture.hpp"
#include "support/odd_files.hpp"
#include "support/poisoned.hpp"
#include "support/scoped_env.hpp"
#include "support/scratch_dir.hpp"

namespace glimmerfold::infra::list_thumb {
namespace {

namespace fs = std::filesystem;
using config::AppConfig;
using testing::DataFolder;
using testing::LogCapture;
using testing::ScopedEnv;
using testing::ScratchDir;
using Answer = std::expected<std::optional<std::string>, std::string>;
const Answer kNoPreview{std::nullopt};

// A data folder, sources in a scratch folder, and the vips tool chosen by the settings.
struct ThumbBench {
  DataFolder data;
  ScratchDir dir;
  ScopedEnv env;
  Guarded<AppConfig> live{AppConfig{}};
  vips::VipsLocations where{data.data(), dir / "no-resources", "vips-test.zip"};

  explicit ThumbBench(const std::string& vips = "/usr/bin/vips") {
    env.set("PATH", (dir / "no-bin").string());
    (void)live.with([&](AppConfig& s) { s.libvips_cmd_path = vips; });
  }
  fs::path cache_dir() const { return data.data() / "tmp"; }
  // A source image made by the real vips.
  fs::path image(const std::string& name) const {
    const auto path = dir / name;
    const auto made =
        platform::run_process({.program = "/usr/bin/vips",
                               .args = {"black", path.string(), "120", "80", "--bands", "3"}});
    EXPECT_TRUE(made && made->succeeded()) << name << ": " << (made ? made->err : "");
    return path;
  }
  Answer thumb(const fs::path& source, std::stop_token stop = {}) {
    return generate_list_thumbnail(live, where, source.string(), std::move(stop));
  }
};

std::string header_field(const fs::path& image, const std::string& field) {
  const auto r = platform::run_process(
      {.program = "/usr/bin/vipsheader", .args = {"-f", field, image.string()}});
  return r && r->succeeded() ? std::string(r->out.substr(0, r->out.find('\n'))) : "";
}

void set_mtime(const fs::path& path, time_t seconds) {
  const struct utimbuf times { seconds, seconds };
  ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

TEST(ListThumbnailName, HashCoversPathTextSizeAndTimeWithSixteenHexDigits) {
  // FNV-1a of 8 zero bytes for the length, no path bytes, then 16 zero bytes.
  std::uint64_t expected = 0xcbf29ce484222325ULL;
  for (int i = 0; i < 24; ++i) expected *= 0x100000001b3ULL;
  EXPECT_EQ(list_thumbnail_hash("", 0, 0), expected);
  EXPECT_NE(list_thumbnail_hash("/a.png", 10, 5), list_thumbnail_hash("/a.png", 11, 5));
  EXPECT_NE(list_thumbnail_hash("/A.PNG", 10, 5), list_thumbnail_hash("/a.png", 10, 5));
  EXPECT_NE(list_thumbnail_hash("/a.png", 10, 5), list_thumbnail_hash("/a.png", 10, 6));

  ScratchDir dir;
  const auto source = dir.write("a.png", "12345");
  set_mtime(source, 1'700'000'000);
  const auto name = list_thumbnail_cache_name(dir / "tmp", source.string());
  ASSERT_TRUE(name.has_value());
  EXPECT_EQ(name->parent_path(), dir / "tmp");
  EXPECT_EQ(
      name->filename().string(),
      fmt::format("listthumb_{:016x}.jpg", list_thumbnail_hash(source.string(), 5, 1'700'000'000)));
  EXPECT_TRUE(
      std::regex_match(name->filename().string(), std::regex("listthumb_[0-9a-f]{16}\\.jpg")));
  // A time before 1970 counts as 0.
  set_mtime(source, -5);
  EXPECT_EQ(list_thumbnail_cache_name(dir / "tmp", source.string())->filename().string(),
            fmt::format("listthumb_{:016x}.jpg", list_thumbnail_hash(source.string(), 5, 0)));
}

TEST(ListThumbnailPlan, SkipsPdfsMissingFilesAndFoldersAndBuildsTheEightArguments) {
  ScratchDir dir;
  const auto gif = dir.write("anim.gif", "GIF89a");
  const auto svg = dir.write("d.svg", "<svg/>");
  fs::create_directories(dir / "folder");
  const auto odd = testing::make_odd_files(dir / "odd");
  dir.write("text.png", "not a picture");
  for (const auto* skipped : {"x.PDF", "missing.png", "folder", "missing/below.png", "odd/pipe.jpg",
                              "odd/zero.png", "text.png"})
    EXPECT_TRUE(std::holds_alternative<plan::Skip>(
        plan_list_thumbnail(dir / "tmp", (dir / skipped).string())))
        << skipped;
  for (const auto& source : {gif, svg}) {
    const auto planned = plan_list_thumbnail(dir / "tmp", source.string());
    const auto* render = std::get_if<plan::Render>(&planned);
    ASSERT_NE(render, nullptr);
    EXPECT_EQ(render->args,
              (std::vector<std::string>{"thumbnail", source.string(), render->cache.string(), "72",
                                        "--height", "72", "--crop", "centre"}));
  }
  const auto cache = *list_thumbnail_cache_name(dir / "tmp", gif.string());
  dir.write("tmp/" + cache.filename().string(), "");  // an empty file is rendered over
  EXPECT_TRUE(std::holds_alternative<plan::Render>(plan_list_thumbnail(dir / "tmp", gif.string())));
  dir.write("tmp/" + cache.filename().string(), "jpeg");
  EXPECT_TRUE(std::holds_alternative<plan::Cached>(plan_list_thumbnail(dir / "tmp", gif.string())));
}

TEST(ListThumbnailPlan, PdfExtensionIgnoresCaseAndNeedsARealExtension) {
  struct Case {
    const char* path;
    bool pdf;
  };
  for (const auto& c : std::vector<Case>{{"/a/b.pdf", true},
                                         {"/a/b.PdF", true},
                                         {"/a/b.tar.pdf", true},
                                         {"/a/.pdf", false},
                                         {"/a.pdf/b", false},
                                         {"/a/pdf", false},
                                         {"/a/b.pdfx", false}})
    EXPECT_EQ(has_pdf_extension(c.path), c.pdf) << c.path;
}

TEST(ListThumbnail, EveryKindOfSourceGivesA72By72JpegThatIsThenReused) {
  ThumbBench bench;
  for (const auto* name : {"a.png", "b.jpg", "c.webp", "d.tif", "e.gif"}) {
    const auto source = bench.image(name);
    const auto answer = bench.thumb(source);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    ASSERT_TRUE(answer->has_value()) << name;
    const fs::path cache(**answer);
    EXPECT_EQ(cache.parent_path(), bench.cache_dir());
    EXPECT_EQ(testing::read_bytes(cache).substr(0, 3), "\xff\xd8\xff") << name;
    EXPECT_EQ(header_field(cache, "width"), "72") << name;
    EXPECT_EQ(header_field(cache, "height"), "72") << name;
  }
  // The folders the previews made are the user's alone.
  for (const auto& made : {bench.data.data(), bench.cache_dir()})
    EXPECT_EQ(fs::status(made).permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none)
        << made;
  const auto svg =
      bench.dir.write("g.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="90">)"
                               R"(<rect width="40" height="90" fill="red"/></svg>)");
  const auto svg_thumb = bench.thumb(svg);
  ASSERT_TRUE(svg_thumb && svg_thumb->has_value());
  EXPECT_EQ(header_field(**svg_thumb, "width"), "72");

  // The second request is served from the file: a vips that cannot run changes nothing.
  const auto source = bench.dir / "a.png";
  const auto first = *bench.thumb(source);
  (void)bench.live.with([&](AppConfig& s) {
    s.libvips_cmd_path = bench.dir.script("vips-fails", "exit 9").string();
  });
  EXPECT_EQ(*bench.thumb(source), first);
  // Saved again: a new name, the old preview left where it was.
  set_mtime(source, 1'000'000'000);
  (void)bench.live.with([](AppConfig& s) { s.libvips_cmd_path = "/usr/bin/vips"; });
  const auto second = *bench.thumb(source);
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(second, first);
  EXPECT_TRUE(fs::exists(*first));
}

TEST(ListThumbnail, NoPreviewWithoutVipsForPdfsMissingFilesAndFolders) {
  ThumbBench bench("");
  const auto png = bench.image("a.png");
  EXPECT_EQ(bench.thumb(png), kNoPreview);  // no vips at all
  EXPECT_FALSE(fs::exists(bench.cache_dir()));
  (void)bench.live.with([](AppConfig& s) { s.libvips_cmd_path = "/usr/bin/vips"; });
  for (const auto* name : {"doc.PDF", "missing.png", "."})
    EXPECT_EQ(bench.thumb(bench.dir / name), kNoPreview) << name;
}

TEST(ListThumbnail, UnreadableSourceLeavesNoFileAndWarnsOnce) {
  ThumbBench bench;
  const auto bad = bench.dir.write("bad.png", "\x89PNG\r\n\x1a\n but no image at all");
  LogCapture logs;
  EXPECT_EQ(bench.thumb(bad), kNoPreview);
  const auto cache = *list_thumbnail_cache_name(bench.cache_dir(), bad.string());
  EXPECT_FALSE(fs::exists(cache));
  const auto warnings = logs.messages(kLogTarget, spdlog::level::warn);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("list thumb failed for " + bad.string() + ": "))
      << warnings[0];
  EXPECT_TRUE(warnings[0].ends_with(" (vips thumbnail failed)")) << warnings[0];
}

// vips runs only on a regular file whose bytes show a picture the program reads: a FIFO would
// keep it waiting for ever, a link to /dev/zero reading for ever; a text or a vips file named
// like a photo gets no preview either.
TEST(ListThumbnail, OnlyRegularFilesThatArePicturesByTheirBytesAreRendered) {
  ScratchDir tools;
  const fs::path runs = tools / "runs";
  const auto recording =
      tools.script("vips", "echo \"$2\" >> " + runs.string() + "\nexec /usr/bin/vips \"$@\"");
  ThumbBench bench(recording.string());
  const auto odd = testing::make_odd_files(bench.dir / "drop");
  const auto text = bench.dir.write("drop/notes.png", "not a picture");
  const auto native = bench.dir / "drop" / "native.jpg";  // vips's own format
  fs::rename(bench.image("native.v"), native);
  const auto photo = bench.image("drop/photo.png");
  for (const auto& source : {odd.fifo, odd.zero, text, native}) {
    EXPECT_EQ(bench.thumb(source), kNoPreview) << source;
  }
  EXPECT_FALSE(fs::exists(runs));
  const auto shown = bench.thumb(photo);
  ASSERT_TRUE(shown && shown->has_value());
  EXPECT_EQ(testing::read_bytes(runs), photo.string() + "\n");
}

// The program's end stops a render at once (the pool's stop asks it): its vips is killed, no
// preview is left, and the request answers none.
TEST(ListThumbnail, AStopKillsTheRenderAndLeavesNoFile) {
  ScratchDir tools;
  const fs::path started = tools / "started";
  ASSERT_EQ(::mkfifo(started.c_str(), 0600), 0);
  const auto hanging =
      tools.script("vips", "echo started > " + started.string() + "\nexec /bin/sleep 1000");
  ThumbBench bench(hanging.string());
  const auto photo = bench.image("photo.png");
  LogCapture logs;
  std::stop_source stop;
  auto answer =
      std::async(std::launch::async, [&] { return bench.thumb(photo, stop.get_token()); });
  std::string line;
  std::getline(std::ifstream(started), line);  // the stand-in runs
  EXPECT_EQ(line, "started");
  stop.request_stop();
  EXPECT_EQ(answer.get(), kNoPreview);
  EXPECT_FALSE(fs::exists(*list_thumbnail_cache_name(bench.cache_dir(), photo.string())));
  const auto warnings = logs.messages(kLogTarget, spdlog::level::warn);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "list thumb failed for " + photo.string() +
                             ": vips thumbnail failed: exit status cancelled");
  // A request that comes while the program ends starts nothing.
  EXPECT_EQ(bench.thumb(bench.image("other.png"), stop.get_token()), kNoPreview);
}

TEST(ListThumbnail, SettingsAndFolderFailuresRejectTheRequest) {
  ThumbBench bench;
  const auto png = bench.image("a.png");
  testing::write_bytes(bench.data.data(), "a file where the data folder should be");
  const auto blocked = bench.thumb(png);
  ASSERT_FALSE(blocked.has_value());
  EXPECT_TRUE(blocked.error().contains("(os error ")) << blocked.error();
  testing::poison(bench.live);
  EXPECT_EQ(bench.thumb(png), Answer(std::unexpected(std::string(kPoisonedLock))));
  EXPECT_EQ(bench.thumb(bench.dir / "x.pdf"), kNoPreview);
}

TEST(ListThumbnail, TenNewFilesAtOnceNeverRunMoreThanFourRenders) {
  ScratchDir tools;
  // Counts the renders running beside it, holds on briefly so that they overlap, then renders.
  const std::string running = (tools / "running").string();
  const auto counting =
      tools.script("vips", "PATH=/usr/bin:/bin\nmkdir -p " + running + "\ntouch " + running +
                               "/$$\nls " + running + " | wc -l >> " + (tools / "counts").string() +
                               "\nsleep 0.3\nrm " + running + "/$$\nexec /usr/bin/vips \"$@\"");
  ThumbBench bench(counting.string());
  std::vector<fs::path> sources;
  for (int i = 0; i < 10; ++i) sources.push_back(bench.image("s" + std::to_string(i) + ".png"));
  std::vector<std::future<Answer>> answers;
  for (const auto& source : sources)
    answers.push_back(
        std::async(std::launch::async, [&bench, source] { return bench.thumb(source); }));
  for (auto& answer : answers) {
    const auto got = answer.get();
    ASSERT_TRUE(got && got->has_value());
  }
  std::istringstream counts(testing::read_bytes(tools / "counts"));
  int most = 0, runs = 0;
  for (int n; counts >> n; ++runs) most = std::max(most, n);
  EXPECT_EQ(runs, 10);
  EXPECT_LE(most, 4);
  EXPECT_GE(most, 2);  // the renders did overlap
}

// Runs the real vips with `args`; its standard output.
std::string run_vips(std::vector<std::string> args) {
  const auto r = platform::run_process({.program = "/usr/bin/vips", .args = std::move(args)});
  EXPECT_TRUE(r && r->succeeded()) << (r ? r->err : "");
  return r ? r->out : "";
}

// The mean distance per sample between two pictures of one size, as vips measures it.
double mean_distance(const fs::path& a, const fs::path& b, const fs::path& work) {
  run_vips({"subtract", a.string(), b.string(), (work / "diff.v").string()});
  run_vips({"abs", (work / "diff.v").string(), (work / "abs.v").string()});
  return std::stod(run_vips({"avg", (work / "abs.v").string()}));
}

TEST(ComparePreview, WhatTheWebViewDrawsFaithfully) {
  struct Case {
    const char* extension;
    processor::PixelFacts facts;
    bool faithful;
  };
  const processor::PixelFacts plain{};
  for (const auto& c : std::vector<Case>{{"jpg", plain, true},
                                         {"JPEG", plain, true},
                                         {"avif", plain, true},
                                         {"jpg", {.profile = true}, false},
                                         {"jpg", {.cmyk = true, .bands = 4}, false},
                                         {"tiff", {.linear_float = true}, false},
                                         {"png", {.high_depth = true}, true},
                                         {"tif", plain, false},
                                         {"heic", plain, false},
                                         {"jp2", plain, false},
                                         {"jxl", plain, false},
                                         {"", plain, false}})
    EXPECT_EQ(web_view_draws_faithfully(c.extension, c.facts), c.faithful) << c.extension;
}

TEST(ComparePreview, CmykAndUndecodedSourcesGetAnSrgbPictureOfTheirOwnSizeOthersNone) {
  ThumbBench bench;
  const auto scene = bench.dir / "scene.v";
  run_vips({"xyz", (bench.dir / "xyz.v").string(), "90", "60"});
  run_vips({"linear", (bench.dir / "xyz.v").string(), (bench.dir / "u8.v").string(), "2 3", "20 10",
            "--uchar"});
  run_vips({"bandjoin", (bench.dir / "u8.v").string() + " " + (bench.dir / "u8.v").string(),
            (bench.dir / "four.v").string()});
  run_vips({"extract_band", (bench.dir / "four.v").string(), (bench.dir / "three.v").string(), "0",
            "--n", "3"});
  run_vips({"copy", (bench.dir / "three.v").string(), scene.string(), "--interpretation", "srgb"});
  const auto cmyk = bench.dir / "press.jpg";
  run_vips({"icc_export", scene.string(), cmyk.string(), "--output-profile",
            "/usr/share/color/icc/ghostscript/default_cmyk.icc", "--intent", "perceptual"});
  const auto tiff = bench.dir / "scan.tiff";
  run_vips({"copy", scene.string(), tiff.string()});
  const auto plain = bench.dir / "plain.jpg";
  run_vips({"copy", scene.string(), plain.string()});

  for (const auto& source : {cmyk, tiff}) {
    SCOPED_TRACE(source.string());
    const auto answer = generate_compare_preview(bench.live, bench.where, source.string());
    ASSERT_TRUE(answer && answer->has_value()) << (answer ? "none" : answer.error());
    const fs::path shown(**answer);
    EXPECT_TRUE(std::regex_match(shown.filename().string(),
                                 std::regex("listthumb_[0-9a-f]{16}_compare\\.png")));
    EXPECT_EQ(shown.parent_path(), bench.cache_dir());
    EXPECT_EQ(header_field(shown, "width"), "90");
    EXPECT_EQ(header_field(shown, "height"), "60");
    EXPECT_EQ(header_field(shown, "bands"), "3");
    EXPECT_EQ(header_field(shown, "format"), "((VipsBandFormat) VIPS_FORMAT_UCHAR)");
    // The picture as the job's colour step renders it to sRGB.
    const auto reference = bench.dir / (source.stem().string() + ".srgb.v");
    run_vips({"icc_transform", source.string(), reference.string(), "srgb", "--embedded", "--depth",
              "8"});
    EXPECT_LT(mean_distance(shown, reference, bench.dir.path()), 0.5);
    // Asked again, the same file answers without a new render.
    const auto written = fs::last_write_time(shown);
    EXPECT_EQ(generate_compare_preview(bench.live, bench.where, source.string()), answer);
    EXPECT_EQ(fs::last_write_time(shown), written);
  }
  // Nothing else lies in the folder: no intermediate, no half-written picture.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(bench.cache_dir()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names.size(), 2u) << fmt::format("{}", fmt::join(names, ", "));

  for (const auto& drawn : {plain, bench.dir / "missing.tiff", bench.dir / "doc.pdf"})
    EXPECT_EQ(generate_compare_preview(bench.live, bench.where, drawn.string()), kNoPreview)
        << drawn;
  // Without vips there is nothing to render with: the view shows the file itself.
  ThumbBench without("/nonexistent/vips");
  EXPECT_EQ(generate_compare_preview(without.live, without.where, cmyk.string()), kNoPreview);
}

// Bytes that vips has other loaders for, named like a TIFF: the stand-in is not rendered and no
// tool sees them.
TEST(ComparePreview, BytesOfNoFormatTheProgramReadsReachNoTool) {
  ScratchDir tools;
  const fs::path runs = tools / "runs";
  const auto recording =
      tools.script("vips", "echo \"$*\" >> " + runs.string() + "\nexec /usr/bin/vips \"$@\"");
  tools.script("vipsheader",
               "echo \"$*\" >> " + runs.string() + "\nexec /usr/bin/vipsheader \"$@\"");
  ThumbBench bench(recording.string());
  std::string fits = "SIMPLE  =                    T";
  fits.resize(2880, ' ');
  std::string mat = "MATLAB 5.0 MAT-file, Platform: GLNXA64, Created on: Mon Jan  1 00:00:00 2024";
  mat.resize(124, ' ');
  mat += std::string("\x00\x01IM", 4);
  const auto native = bench.image("native.v");
  struct Case {
    std::string name, bytes;
  };
  const std::vector<Case> cases = {
      {"mat.tif", mat},
      {"fits.tif", fits},
      {"matrix.tif", "2 2\n1 2\n3 4\n"},
      {"native.tif", testing::read_bytes(native)},
      {"portable.tif", "P6\n2 2\n255\n" + std::string(12, '\x7f')},
      {"radiance.tif",
       "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 2\n" + std::string(16, '\x40')},
  };
  for (const auto& c : cases) {
    const auto source = bench.dir.write(c.name, c.bytes);
    EXPECT_EQ(generate_compare_preview(bench.live, bench.where, source.string()), kNoPreview)
        << c.name;
  }
  EXPECT_FALSE(fs::exists(runs)) << testing::read_bytes(runs);
}

// An SVG's preview draws the SVG alone: not the pictures beside it, in a folder below it or a
// hidden one, by absolute path, nor the texts it includes. The same bytes alone in an empty
// folder give the same preview.
TEST(ListThumbnail, AnSvgDrawsNoFileOfItsFolder) {
  ThumbBench bench;
  const auto folder = bench.dir / "drawing";
  fs::create_directories(folder / "sub");
  fs::create_directories(folder / ".hidden");
  for (const auto* name : {"beside.png", "sub/below.png", ".hidden/secret.png", "absolute.png"})
    testing::white_picture(folder / name, 72);
  bench.dir.write("drawing/notes.txt", std::string(200, '#'));
  const auto svg = std::string(
      R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )"
      R"(xmlns:xi="http://www.w3.org/2001/XInclude" width="72" height="72">)"
      R"(<rect width="72" height="72" fill="#000"/>)"
      R"(<image href="beside.png" width="36" height="36"/>)"
      R"(<image href="sub/below.png" x="36" width="36" height="36"/>)"
      R"(<image href=".hidden/secret.png" y="36" width="36" height="36"/>)"
      R"(<image href=")" +
      (folder / "absolute.png").string() +
      R"(" x="36" y="36" width="36" height="36"/>)"
      R"(<text x="0" y="40" font-size="30" fill="#fff"><xi:include href="notes.txt" )"
      R"(parse="text"/></text></svg>)");
  // By its name, librsvg draws the neighbours: the fault this guards.
  const auto by_name = bench.dir.write("drawing/by-name.svg", svg);
  run_vips({"thumbnail", by_name.string(), (bench.dir / "by-name.png").string(), "72"});
  ASSERT_GT(std::stod(run_vips({"max", (bench.dir / "by-name.png").string()})), 0);
  // Read by librsvg at the preview's scale, and (with its root element past the first kilobyte,
  // where vips would not take it for an SVG) from its rendering.
  for (const std::string& prolog : {std::string(), "<!--" + std::string(2000, 'x') + "-->\n"}) {
    SCOPED_TRACE(prolog.size());
    const auto name = "art" + std::to_string(prolog.size()) + ".svg";
    const auto shown = bench.thumb(bench.dir.write("drawing/" + name, prolog + svg));
    const auto reference = bench.thumb(bench.dir.write("alone/" + name, prolog + svg));
    ASSERT_TRUE(shown && shown->has_value()) << (shown ? "none" : shown.error());
    ASSERT_TRUE(reference && reference->has_value());
    EXPECT_EQ(header_field(**shown, "width"), "72");
    EXPECT_EQ(std::stod(run_vips({"max", **shown})), 0);
    EXPECT_LT(mean_distance(**shown, **reference, bench.dir.path()), 0.01);
  }
  // The renderings are gone; only the previews stay.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(bench.cache_dir()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names.size(), 4u) << fmt::format("{}", fmt::join(names, ", "));
}

}  // namespace
}  // namespace glimmerfold::infra::list_thumb
