#include "infra/list_thumb/list_thumb.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.hpp"
#include "support/data_folder.hpp"
#include "support/log_capture.hpp"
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
  Answer thumb(const fs::path& source) {
    return generate_list_thumbnail(live, where, source.string());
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
  for (const auto* skipped : {"x.PDF", "missing.png", "folder", "missing/below.png"})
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
  for (const auto* name : {"a.png", "b.jpg", "c.webp", "d.tif", "e.gif", "f.v"}) {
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
  const auto bad = bench.dir.write("bad.png", "not an image at all");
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

}  // namespace
}  // namespace glimmerfold::infra::list_thumb
