// What a batch must never do to the user's files, with the real vips and Ghostscript: damaged
// sources passed off as results, work files left behind or written through links, one output
// taking another's place, permission bits and metadata that change against the user's choice.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "commands/convert_all.hpp"
#include "commands/queue.hpp"
#include "infra/config/app_config.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "support/data_folder.hpp"
#include "support/log_capture.hpp"
#include "support/recording_sink.hpp"
#include "support/scratch_dir.hpp"
#include "support/small_folder.hpp"
#include "support/vips_images.hpp"

namespace glimmerfold {
namespace {

namespace fs = std::filesystem;
using infra::config::AppConfig;
using testing::exif_tags;
using testing::image_header;
using testing::read_bytes;
using testing::vips_run;

void run_tool(const std::string& program, std::vector<std::string> args) {
  const auto r = platform::run_process({.program = program, .args = std::move(args)});
  ASSERT_TRUE(r && r->succeeded()) << program << ": " << (r ? r->err : r.error().message);
}

class DataSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_ = infra::config::build_default_config();
    settings_.libvips_cmd_path = "/usr/bin/vips";
    settings_.convert_enable = true;
    settings_.target = "originType";
    settings_.sizes.clear();
    settings_.default_out_dir = (dir_ / "out").string();
    settings_.plans.clear();  // no plan: the batch runs with the flat settings above
  }

  // A small photograph in the format its name says.
  fs::path photo(const std::string& relative, int width = 64, int height = 48) {
    const fs::path p = dir_ / "in" / relative;
    fs::create_directories(p.parent_path());
    testing::make_photo(dir_.path(), "made" + p.extension().string(), width, height);
    fs::rename(dir_ / ("made" + p.extension().string()), p);
    return p;
  }

  fs::path pdf(const std::string& relative) {
    const fs::path p = dir_ / "in" / relative;
    fs::create_directories(p.parent_path());
    dir_.write("p.ps", "%!PS\n1 1 3 { 100 100 300 300 rectfill showpage } for\n");
    run_tool("/usr/bin/gs",
             {"-q", "-sDEVICE=pdfwrite", "-o", p.string(), (dir_ / "p.ps").string()});
    return p;
  }

  void queue(const fs::path& source) {
    std::string ext = source.extension().string().substr(1);
    ASSERT_TRUE(commands::enqueue_file(queue_, {.id = source.filename().string(),
                                                .name = source.stem().string(),
                                                .ext = ext,
                                                .preview = source.string()}));
  }

  // Gives every queued file the identity of its source now (just after its copy was read), as
  // the enqueue step does.
  void note_identities() {
    queue_.items.with([](std::vector<infra::work::QueueItem>& items) {
      for (auto& item : items) {
        struct stat st {};
        ASSERT_EQ(::stat(item.source_path.c_str(), &st), 0) << item.source_path;
        item.identity = infra::work::SourceIdentity{
            .device = st.st_dev,
            .inode = st.st_ino,
            .size = static_cast<std::uint64_t>(st.st_size),
            .mtime_ns = st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec};
      }
    });
  }

  infra::processor::ConvertAllResult run(unsigned permits = 0) {
    Guarded<AppConfig> live(settings_);
    auto r = commands::convert_all({.events = sink_,
                                    .app_config = live,
                                    .queue = queue_,
                                    .vips_locations = {},
                                    .permits = permits},
                                   bases_);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return r ? *r : infra::processor::ConvertAllResult{};
  }

  // Runs the batch with a vips of `body` (a shell script that ends by handing over to the real
  // one).
  void use_vips_script(const std::string& body) {
    dir_.script("bin/vips", body);
    dir_.script("bin/vipsheader", "exec /usr/bin/vipsheader \"$@\"");
    settings_.libvips_cmd_path = (dir_ / "bin" / "vips").string();
  }

  // A JPEG at the highest quality, which a conversion at the default quality makes smaller.
  fs::path fine_jpeg(const std::string& relative) {
    const fs::path p = dir_ / "in" / relative;
    fs::create_directories(p.parent_path());
    testing::make_photo(dir_.path(), "noise.v", 64, 48);
    vips_run({"jpegsave", (dir_ / "noise.v").string(), p.string(), "--Q", "100"});
    return p;
  }

  // The error of a file's "conversion:complete", or the whole payload when it has none.
  std::string error_of(const std::string& id) const {
    const auto done = complete_of(id);
    return done.contains("error") && done["error"].is_string() ? std::string(done["error"])
                                                               : done.dump();
  }

  // The "conversion:complete" payload of a file, by its file name.
  nlohmann::ordered_json complete_of(const std::string& id) const {
    for (const auto& e : sink_.events())
      if (e.name == "conversion:complete" && e.payload["id"] == id) return e.payload;
    return {};
  }

  std::set<std::string> files_in(const fs::path& folder) const {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(folder, ec))
      if (e.is_regular_file() || e.is_symlink())
        names.insert(e.path().lexically_relative(folder).string());
    return names;
  }

  testing::DataFolder data_;
  testing::ScratchDir dir_;
  AppConfig settings_;
  std::vector<std::string> bases_;
  infra::processor::ConversionQueue queue_;
  testing::RecordingSink sink_;
};

TEST_F(DataSafetyTest, DamagedSourcesFailAndAreNeverReplaced) {
  settings_.overwrite_target = true;
  const fs::path jpeg = photo("cut.jpg", 400, 300);
  const std::string whole_jpeg = read_bytes(jpeg);
  testing::write_bytes(jpeg, whole_jpeg.substr(0, whole_jpeg.size() / 2));
  const fs::path png = photo("cut.png", 400, 300);
  const std::string whole_png = read_bytes(png);
  testing::write_bytes(png, whole_png.substr(0, whole_png.size() / 2));
  const fs::path junk = dir_.write("in/junk.jpg", "not a picture at all");
  const fs::path doc = pdf("cut.pdf");
  testing::write_bytes(doc, read_bytes(doc).substr(0, 200));
  std::map<fs::path, std::string> before;
  for (const auto& p : {jpeg, png, doc, junk}) {
    before[p] = read_bytes(p);
    queue(p);
  }
  const auto backups = queue_.items.with([](auto& v) { return v; }).value();
  EXPECT_EQ(run(), (infra::processor::ConvertAllResult{.succeeded = 0, .failed = 4}));
  // The sources are untouched, so their backup copies are not kept around.
  for (const auto& item : backups) EXPECT_FALSE(fs::exists(item.backup_path)) << item.name;
  for (const auto& [p, bytes] : before) {
    EXPECT_EQ(read_bytes(p), bytes) << p;
    const auto done = complete_of(p.filename().string());
    ASSERT_TRUE(done.contains("error")) << p;
    if (p != junk) {
      EXPECT_TRUE(std::string(done["error"]).contains("damaged")) << done.dump();
    }
  }
  // A tool's text names the user's file, not the copy it read.
  const std::string junk_error = complete_of("junk.jpg")["error"];
  EXPECT_TRUE(junk_error.contains(junk.string())) << junk_error;
  EXPECT_FALSE(junk_error.contains("glimmerfold.")) << junk_error;
  EXPECT_EQ(files_in(dir_ / "in"),
            (std::set<std::string>{"cut.jpg", "cut.png", "cut.pdf", "junk.jpg"}));
}

TEST_F(DataSafetyTest, KeepNoneLeavesNoMetadataAndTurnedPixelsNoTurnTag) {
  const fs::path shot = photo("shot.jpg");
  run_tool("/usr/bin/exiftool",
           {"-q", "-overwrite_original", "-GPSLatitude=48.85", "-GPSLatitudeRef=N",
            "-Artist=Jane Roe", "-XMP-dc:Creator=Jane Roe", "-Orientation#=6", shot.string()});
  ASSERT_TRUE(exif_tags(shot).contains("GPSLatitude"));
  settings_.sizes = {{.width = 16, .height = std::nullopt, .strategy = 1}};
  struct Case {
    std::string format;
    std::string keep;  // of the format's encoder record; "none" is the default
  };
  const Case cases[] = {{"jpg", "none"},  {"png", "none"},  {"webp", "none"},
                        {"avif", "none"}, {"tiff", "none"}, {"jxl", "none"},
                        {"gif", "none"},  {"webp", "all"},  {"jpg", "all"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format + " keep " + c.keep);
    settings_.target = c.format;
    auto webp = infra::config::effective_webp_option(settings_);
    webp.keep = c.format == "webp" ? c.keep : "none";
    settings_.webp_option = webp;
    auto jpg = infra::config::effective_jpg_option(settings_);
    jpg.keep = c.format == "jpg" ? c.keep : "none";
    settings_.jpg_option = jpg;
    auto tiff = infra::config::effective_tiff_option(settings_);
    tiff.keep = "none";  // TIFF keeps everything unless told
    settings_.tiff_option = tiff;
    const fs::path out = dir_ / "out" / (c.format + c.keep);
    settings_.default_out_dir = out.string();
    queue(shot);
    ASSERT_EQ(run().succeeded, 1u);
    const auto files = files_in(out);
    ASSERT_EQ(files.size(), 2u);
    for (const auto& name : files) {
      SCOPED_TRACE(name);
      const std::string tags = exif_tags(out / name);
      if (c.keep == "none") {
        EXPECT_FALSE(tags.contains("GPS")) << tags;
        EXPECT_FALSE(tags.contains("Artist")) << tags;
        EXPECT_FALSE(tags.contains("Creator")) << tags;
      } else {
        EXPECT_TRUE(tags.contains("GPS")) << tags;  // the user asked to keep it
      }
      // The pixels are upright, so nothing may tell a viewer to turn them again.
      if (const auto at = tags.find("Orientation: "); at != std::string::npos) {
        EXPECT_EQ(tags.substr(at, 14), "Orientation: 1") << tags;
      }
    }
    const std::string main = shot.stem().string() + "." + c.format;
    EXPECT_EQ(image_header(out / main, "width"), "48");
  }
}

TEST_F(DataSafetyTest, OverwriteReplacesTheSourceUnderItsOwnNameAndKeepsItsMode) {
  settings_.overwrite_target = true;
  const fs::path source = dir_ / "in" / "IMG_0001.JPG";
  testing::make_photo(dir_.path(), "noise.v", 64, 48);
  fs::create_directories(source.parent_path());
  vips_run({"jpegsave", (dir_ / "noise.v").string(), source.string(), "--Q", "100"});
  ::chmod(source.c_str(), 0600);
  const std::string before = read_bytes(source);
  queue(source);
  ASSERT_EQ(run().succeeded, 1u);
  EXPECT_EQ(files_in(dir_ / "in"), std::set<std::string>{"IMG_0001.JPG"});
  EXPECT_NE(read_bytes(source), before);
  struct stat st {};
  ASSERT_EQ(::stat(source.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(complete_of("IMG_0001.JPG")["path"], source.string());
}

TEST_F(DataSafetyTest, WorkFilesAreUniqueAndNeverWrittenThroughPlantedLinks) {
  settings_.sizes = {{.width = 16, .height = std::nullopt, .strategy = 1}};
  settings_.high_quality_resize = true;
  const fs::path a = photo("a/p.jpg"), b = photo("b/p.jpg");
  bases_ = {(dir_ / "in" / "a").string(), (dir_ / "in" / "b").string()};
  const fs::path victim = dir_.write("victim", "keep me");
  // Links at every name a work file had once, in both output folders.
  for (const char* sub : {"a", "b"}) {
    const fs::path out = dir_ / "out" / sub;
    fs::create_directories(out);
    for (const char* name :
         {"p-16x0.sharpen-tmp.jpg", "p.sharpen-tmp.jpg", "p.wm-tmp.jpg", "p-16x0.wm-tmp.jpg"})
      fs::create_symlink(victim, out / name);
  }
  queue(a);
  queue(b);
  EXPECT_EQ(run(2), (infra::processor::ConvertAllResult{.succeeded = 2, .failed = 0}));
  EXPECT_EQ(read_bytes(victim), "keep me");
  for (const char* sub : {"a", "b"}) {
    for (const auto& name : files_in(dir_ / "out" / sub)) {
      EXPECT_FALSE(name.contains("glimmerfold-tmp")) << name;
      if (!fs::is_symlink(dir_ / "out" / sub / name)) {
        EXPECT_TRUE(name == "p.jpg" || name == "p-16x0.jpg") << name;
      }
    }
    EXPECT_EQ(image_header(dir_ / "out" / sub / "p-16x0.jpg", "width"), "16");
  }
}

TEST_F(DataSafetyTest, TwoFilesOfOneBatchNeverWriteOneName) {
  settings_.target = "webp";
  const fs::path gif = photo("a.gif"), webp = photo("a.webp");
  queue(gif);
  queue(webp);
  EXPECT_EQ(run(1), (infra::processor::ConvertAllResult{.succeeded = 1, .failed = 1}));
  const auto first = complete_of("a.gif"), second = complete_of("a.webp");
  ASSERT_FALSE(first.contains("error")) << first.dump();
  ASSERT_TRUE(second.contains("error"));
  EXPECT_TRUE(std::string(second["error"]).starts_with("output name clash: ")) << second.dump();
  EXPECT_EQ(first["size"], fs::file_size(dir_ / "out" / "a.webp"));
}

TEST_F(DataSafetyTest, ARevertReportsTheFileThatHoldsTheSourcesBytes) {
  settings_.prefix = "pre_";
  settings_.target = "webp";
  const fs::path source = photo("r.jpg");
  settings_.target_size.enabled = true;
  settings_.target_size.bytes = fs::file_size(source);  // nothing is nearer than the source
  settings_.target_size.allow_quality = false;
  settings_.target_size.allow_downscale = false;
  // The plan keeps metadata, so the source's bytes come back whole.
  settings_.webp_option = infra::config::effective_webp_option(settings_);
  settings_.webp_option->keep = "all";
  queue(source);
  ASSERT_EQ(run().succeeded, 1u);
  const auto done = complete_of("r.jpg");
  const fs::path reported = std::string(done["path"]);
  EXPECT_EQ(reported, dir_ / "out" / "pre_r.jpg");
  EXPECT_EQ(read_bytes(reported), read_bytes(source));
  EXPECT_EQ(done["size"], fs::file_size(reported));
}

TEST_F(DataSafetyTest, ARevertUnderAnotherSpellingOfTheFormatLeavesOneFile) {
  // Sources the plan's save makes larger: a coarse JPEG saved again at quality 100, a deflated
  // TIFF saved again without compression.
  testing::make_photo(dir_.path(), "noise.v", 96, 64);
  fs::create_directories(dir_ / "in");
  const fs::path jpeg = dir_ / "in" / "grow.jpeg", tiff = dir_ / "in" / "lowq.tif";
  vips_run({"jpegsave", (dir_ / "noise.v").string(), jpeg.string(), "--Q", "20", "--strip"});
  vips_run({"tiffsave", (dir_ / "noise.v").string(), tiff.string(), "--compression", "deflate"});
  const std::map<fs::path, std::string> sources = {{jpeg, read_bytes(jpeg)},
                                                   {tiff, read_bytes(tiff)}};
  settings_.jpg_option = infra::config::effective_jpg_option(settings_);
  settings_.jpg_option->q = 100;
  settings_.tiff_option = infra::config::effective_tiff_option(settings_);
  settings_.tiff_option->compression = "none";
  struct Case {
    std::string label;
    bool overwrite;
    std::string prefix;
    fs::path folder;                    // where the files end up
    std::set<std::string> files;        // all that folder holds afterwards
    std::vector<std::string> reported;  // the files holding the sources' bytes
  };
  const Case cases[] = {
      {"output folder",
       false,
       "",
       dir_ / "out" / "plain",
       {"grow.jpg", "lowq.tiff"},
       {"grow.jpg", "lowq.tiff"}},
      {"overwrite", true, "", dir_ / "in", {"grow.jpeg", "lowq.tif"}, {"grow.jpeg", "lowq.tif"}},
      // With a prefix the larger result stays beside the source's bytes.
      {"prefix",
       false,
       "pre_",
       dir_ / "out" / "prefixed",
       {"pre_grow.jpg", "pre_grow.jpeg", "pre_lowq.tiff", "pre_lowq.tif"},
       {"pre_grow.jpeg", "pre_lowq.tif"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    settings_.overwrite_target = c.overwrite;
    settings_.prefix = c.prefix;
    settings_.default_out_dir = c.folder.string();
    const std::size_t seen = sink_.events().size();
    queue(jpeg);
    queue(tiff);
    ASSERT_EQ(run().succeeded, 2u);
    EXPECT_EQ(files_in(c.folder), c.files);
    std::size_t i = 0;
    for (const auto& [source, bytes] : sources) {
      nlohmann::ordered_json done;
      const auto events = sink_.events();
      for (std::size_t e = seen; e < events.size(); ++e)
        if (events[e].name == "conversion:complete" &&
            events[e].payload["id"] == source.filename().string())
          done = events[e].payload;
      const fs::path reported = std::string(done["path"]);
      EXPECT_EQ(reported, c.folder / c.reported[i++]);
      EXPECT_EQ(read_bytes(reported), bytes) << reported;
      EXPECT_EQ(done["size"], bytes.size()) << reported;
      EXPECT_EQ(read_bytes(source), bytes) << source;
    }
  }
}

TEST_F(DataSafetyTest, AFailedRevertKeepsTheBackupCopyAndOtherFailuresDropTheirs) {
  // The revert above, but a folder holds the name the source's bytes go back under.
  settings_.prefix = "pre_";
  settings_.target = "webp";
  const fs::path source = photo("r.jpg");
  settings_.target_size.enabled = true;
  settings_.target_size.bytes = fs::file_size(source);
  settings_.target_size.allow_quality = false;
  settings_.target_size.allow_downscale = false;
  fs::create_directories(dir_ / "out" / "pre_r.jpg");
  queue(source);
  queue(dir_.write("in/junk.jpg", "not a picture at all"));
  const auto backups = queue_.items.with([](auto& v) { return v; }).value();
  ASSERT_EQ(backups.size(), 2u);
  EXPECT_EQ(run(), (infra::processor::ConvertAllResult{.succeeded = 0, .failed = 2}));
  EXPECT_TRUE(error_of("r.jpg").starts_with("revert to original bytes failed: write "))
      << error_of("r.jpg");
  // The revert's failure may leave the result where the source was: the copy holds its bytes.
  ASSERT_TRUE(fs::exists(backups[0].backup_path));
  EXPECT_EQ(read_bytes(backups[0].backup_path), read_bytes(source));
  EXPECT_FALSE(fs::exists(backups[1].backup_path));
  fs::remove(backups[0].backup_path);
}

TEST_F(DataSafetyTest, SizeOutputsUseTheMainOutputsEncoderOptions) {
  settings_.target = "webp";
  settings_.high_quality_resize = true;
  settings_.sizes = {{.width = 16, .height = std::nullopt, .strategy = 1}};
  auto webp = infra::config::effective_webp_option(settings_);
  webp.lossless = true;
  settings_.webp_option = webp;
  queue(photo("l.png"));
  ASSERT_EQ(run().succeeded, 1u);
  for (const char* name : {"l.webp", "l-16x0.webp"})
    EXPECT_TRUE(read_bytes(dir_ / "out" / name).contains("VP8L")) << name << " is not lossless";
}

TEST_F(DataSafetyTest, AJxlSaveTheEncoderAbortsIsRetriedOnceAtEffortSeven) {
  // A vips whose JPEG XL encoder aborts at effort 9, as libjxl 0.7 does on some images.
  use_vips_script(
      "prev=; for a in \"$@\"; do [ \"$prev\" = --effort ] && [ \"$a\" = 9 ] && "
      "kill -ABRT $$; prev=$a; done; exec /usr/bin/vips \"$@\"");
  settings_.target = "jxl";
  queue(photo("x.png"));
  testing::LogCapture logs;
  ASSERT_EQ(run().succeeded, 1u);
  EXPECT_EQ(image_header(dir_ / "out" / "x.jxl", "width"), "64");
  const auto warnings = logs.messages("glimmerfold_lib::infra::processor", spdlog::level::warn);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("jxl save failed at effort 9, retrying at effort 7: "))
      << warnings[0];
}

TEST_F(DataSafetyTest, TheTargetSizeSearchRetriesAbortedJxlTrialSavesToo) {
  use_vips_script(
      "prev=; for a in \"$@\"; do [ \"$prev\" = --effort ] && [ \"$a\" = 9 ] && "
      "kill -ABRT $$; prev=$a; done; exec /usr/bin/vips \"$@\"");
  settings_.target = "jxl";
  settings_.target_size.enabled = true;
  settings_.target_size.bytes = 64;  // out of reach: the search runs its trials
  settings_.target_size.allow_quality = true;
  settings_.target_size.allow_downscale = false;
  queue(photo("t.png", 96, 64));
  testing::LogCapture logs;
  ASSERT_EQ(run().succeeded, 1u);
  const auto main_saves = logs.messages("glimmerfold_lib::infra::processor", spdlog::level::warn);
  const auto trials = logs.messages("glimmerfold_lib::infra::target_size", spdlog::level::warn);
  EXPECT_TRUE(std::ranges::any_of(main_saves, [](const std::string& line) {
    return line.starts_with("jxl save failed at effort 9, retrying at effort 7: ");
  }));
  ASSERT_FALSE(trials.empty());
  // Every trial got past the abort: none failed for good.
  for (const auto& line : trials)
    EXPECT_TRUE(line.starts_with("jxl save failed at effort 9, retrying at effort 7: ")) << line;
  const auto done = complete_of("t.png");
  EXPECT_FALSE(done.contains("error") && !done["error"].is_null()) << done.dump();
  EXPECT_EQ(image_header(dir_ / "out" / "t.jxl", "width"), "96");
}

TEST_F(DataSafetyTest, APdfResultThatLostPagesFailsAndNeverReplacesTheSource) {
  // A Ghostscript that writes fewer pages than the source has and says nothing, as its silent
  // repair of some damaged files does.
  dir_.script("bin/gs",
              "case \" $* \" in *' -sDEVICE=pdfwrite '*) exec /usr/bin/gs -dLastPage=1 \"$@\";; "
              "esac; exec /usr/bin/gs \"$@\"");
  settings_.ghostscript_cmd_path = (dir_ / "bin" / "gs").string();
  settings_.overwrite_target = true;
  const fs::path doc = pdf("three.pdf");
  const std::string before = read_bytes(doc);
  queue(doc);
  EXPECT_EQ(run(), (infra::processor::ConvertAllResult{.succeeded = 0, .failed = 1}));
  EXPECT_EQ(read_bytes(doc), before);
  const std::string error = complete_of("three.pdf")["error"];
  EXPECT_TRUE(error.contains("the file is damaged (the result has 1 of its 3 pages)")) << error;
  EXPECT_EQ(files_in(dir_ / "in"), (std::set<std::string>{"three.pdf"}));
}

TEST_F(DataSafetyTest, AFullFolderIsReportedAsFullNotAsABadSource) {
  const fs::path small = dir_ / "small";
  const fs::path doc = pdf("doc.pdf");
  const fs::path shot = photo("shot.jpg");
  const auto use_small_temp = [&] { ::setenv("TMPDIR", small.c_str(), 1); };

  // The copy taken at enqueue.
  const auto at_enqueue = testing::run_with_small_folder(small, "1m", [&] {
    use_small_temp();
    testing::fill_up(small);
    const auto r = commands::enqueue_file(
        queue_, {.id = "shot.jpg", .name = "shot", .ext = "jpg", .preview = shot.string()});
    return r ? std::string("enqueued") : r.error();
  });
  if (!at_enqueue) GTEST_SKIP() << "this system gives no private user and mount namespaces";
  EXPECT_TRUE(at_enqueue->starts_with("the temporary folder " + small.string())) << *at_enqueue;
  EXPECT_TRUE(at_enqueue->ends_with(" is full: No space left on device (os error 28)"))
      << *at_enqueue;

  // A source larger than the whole folder: the copy runs out of room part-way.
  const fs::path big = dir_.write("in/big.jpg", std::string(3 << 20, 'x'));
  const auto part_way = testing::run_with_small_folder(small, "1m", [&] {
    use_small_temp();
    const auto r = commands::enqueue_file(
        queue_, {.id = "big.jpg", .name = "big", .ext = "jpg", .preview = big.string()});
    return r ? std::string("enqueued") : r.error();
  });
  ASSERT_TRUE(part_way);
  EXPECT_TRUE(part_way->starts_with("the temporary folder " + small.string() + "/glimmerfold-"))
      << *part_way;
  EXPECT_TRUE(part_way->ends_with(" is full: No space left on device (os error 28)")) << *part_way;

  // A tool's output in the temporary folder: Ghostscript writes its results there first.
  const auto tool_output = testing::run_with_small_folder(small, "1m", [&] {
    use_small_temp();
    queue(doc);
    testing::fill_up(small);
    run();
    return error_of("doc.pdf");
  });
  ASSERT_TRUE(tool_output);
  EXPECT_TRUE(tool_output->contains("the folder " + small.string() + "/glimmerfold-"))
      << *tool_output;
  EXPECT_TRUE(tool_output->contains(" is full: ")) << *tool_output;

  // The work file beside the output, in a full output folder.
  settings_.target = "webp";
  settings_.default_out_dir = small.string();
  const auto work_file = testing::run_with_small_folder(small, "1m", [&] {
    testing::fill_up(small);
    queue(shot);
    run();
    return error_of("shot.jpg");
  });
  ASSERT_TRUE(work_file);
  EXPECT_TRUE(work_file->contains("the folder " + small.string() +
                                  " is full: No space left on device (os error 28)"))
      << *work_file;
  EXPECT_FALSE(work_file->contains("read ")) << *work_file;
  EXPECT_TRUE(fs::is_empty(small));  // nothing was mounted for this process
}

TEST_F(DataSafetyTest, AReadOnlyOutputFolderIsNamedInTheError) {
  const fs::path locked = dir_ / "locked";
  const fs::path doc = pdf("doc.pdf");
  const fs::path shot = photo("shot.jpg");
  settings_.target = "webp";
  settings_.default_out_dir = locked.string();
  const auto errors = testing::run_with_small_folder(
      locked, "1m",
      [&] {
        queue(doc);
        queue(shot);
        run();
        return error_of("doc.pdf") + "\n" + error_of("shot.jpg");
      },
      MS_RDONLY);
  if (!errors) GTEST_SKIP() << "this system gives no private user and mount namespaces";
  const auto cut = errors->find('\n');
  const std::string pdf_error = errors->substr(0, cut), raster_error = errors->substr(cut + 1);
  const std::string named =
      "write to the folder " + locked.string() + " failed: Read-only file system (os error 30)";
  EXPECT_EQ(pdf_error, "write pdf output failed: " + named);
  EXPECT_EQ(raster_error, named);
}

TEST_F(DataSafetyTest, OverwriteWritesThroughALinkAndLeavesAHardLinkedFileWhole) {
  settings_.overwrite_target = true;
  const fs::path target = fine_jpeg("real/p.jpg");
  const fs::path link = dir_ / "in" / "link.jpg";
  fs::create_symlink(target, link);
  const fs::path twin = fine_jpeg("twin.jpg");
  fs::create_hard_link(twin, dir_ / "in" / "twin-also.jpg");
  const std::string before = read_bytes(target), twin_before = read_bytes(twin);
  queue(link);
  queue(twin);
  EXPECT_EQ(run(), (infra::processor::ConvertAllResult{.succeeded = 1, .failed = 1}));

  // The link stays a link, and the file it names got the result.
  ASSERT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), target);
  EXPECT_NE(read_bytes(target), before);
  EXPECT_EQ(image_header(target, "width"), "64");
  EXPECT_EQ(complete_of("link.jpg")["path"], link.string());

  // Both names keep one file with the old bytes.
  EXPECT_EQ(error_of("twin.jpg"), twin.string() +
                                      " has 2 hard links; replacing it would split them, so it "
                                      "is left as it is");
  EXPECT_EQ(fs::hard_link_count(twin), 2u);
  EXPECT_EQ(read_bytes(twin), twin_before);
  EXPECT_EQ(files_in(dir_ / "in"),
            (std::set<std::string>{"link.jpg", "real/p.jpg", "twin-also.jpg", "twin.jpg"}));
}

TEST_F(DataSafetyTest, AnEarlierOutputWithASecondNameIsReplacedAndItsOtherNameKept) {
  // The output folder of an earlier run, kept in a hard-link snapshot; one output there is also
  // a second name of the source itself.
  const fs::path kept = fine_jpeg("p.jpg"), twin = fine_jpeg("q.jpg");
  const fs::path snapshot = dir_.write("snapshot/p.jpg", "the earlier result");
  fs::create_directories(dir_ / "out");
  fs::create_hard_link(snapshot, dir_ / "out" / "p.jpg");
  fs::create_hard_link(twin, dir_ / "out" / "q.jpg");
  const std::string twin_before = read_bytes(twin);
  queue(kept);
  queue(twin);
  EXPECT_EQ(run(), (infra::processor::ConvertAllResult{.succeeded = 2, .failed = 0}));
  for (const char* name : {"p.jpg", "q.jpg"}) {
    const fs::path out = dir_ / "out" / name;
    EXPECT_EQ(fs::hard_link_count(out), 1u) << name;
    EXPECT_EQ(image_header(out, "width"), "64") << name;
    EXPECT_EQ(complete_of(name)["size"], fs::file_size(out)) << name;
  }
  EXPECT_EQ(read_bytes(snapshot), "the earlier result");
  EXPECT_EQ(read_bytes(twin), twin_before);
  EXPECT_EQ(fs::hard_link_count(twin), 1u);
}

TEST_F(DataSafetyTest, ALinkInTheOutputFolderIsReplacedAndNeverWrittenThrough) {
  // The user's own link, named like the output, to the source itself and to another file.
  const fs::path source = fine_jpeg("p.jpg"), other = fine_jpeg("q.jpg");
  const fs::path kept = dir_.write("elsewhere/q.jpg", "keep me");
  fs::create_directories(dir_ / "out");
  fs::create_symlink("../in/p.jpg", dir_ / "out" / "p.jpg");
  fs::create_symlink(kept, dir_ / "out" / "q.jpg");
  const std::string before = read_bytes(source);
  queue(source);
  queue(other);
  EXPECT_EQ(run(), (infra::processor::ConvertAllResult{.succeeded = 2, .failed = 0}));
  EXPECT_TRUE(read_bytes(source) == before);
  EXPECT_TRUE(read_bytes(kept) == "keep me");
  for (const char* name : {"p.jpg", "q.jpg"}) {
    const fs::path out = dir_ / "out" / name;
    EXPECT_FALSE(fs::is_symlink(out)) << name;
    EXPECT_EQ(image_header(out, "width"), "64") << name;
    EXPECT_LT(fs::file_size(out), before.size()) << name;
  }
}

TEST_F(DataSafetyTest, TwoOutputsThatLeadToOneFileClash) {
  // Overwrite writes through the source's link, into the file another queued source is.
  settings_.overwrite_target = true;
  const fs::path target = fine_jpeg("p.jpg");
  const fs::path link = dir_ / "in" / "link.jpg";
  fs::create_symlink(target, link);
  queue(target);
  queue(link);
  EXPECT_EQ(run(1), (infra::processor::ConvertAllResult{.succeeded = 1, .failed = 1}));
  EXPECT_TRUE(error_of("link.jpg").starts_with("output name clash: ")) << error_of("link.jpg");
  EXPECT_TRUE(fs::is_symlink(link));
}

TEST_F(DataSafetyTest, OverwriteKeepsTheOwnerAndGroupOfAnotherUsersFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  settings_.overwrite_target = true;
  const fs::path source = fine_jpeg("theirs.jpg");
  constexpr uid_t kNobody = 65534;
  ASSERT_EQ(::chown(source.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chmod(source.c_str(), 0640), 0);
  const std::string before = read_bytes(source);
  queue(source);
  ASSERT_EQ(run().succeeded, 1u);
  EXPECT_NE(read_bytes(source), before);
  struct stat st {};
  ASSERT_EQ(::stat(source.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kNobody);
  EXPECT_EQ(st.st_gid, kNobody);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(DataSafetyTest, AFailedFileLeavesNoneOfItsOutputsBehind) {
  // A vips whose main save fails once the size output is in place.
  use_vips_script(
      "for a in \"$@\"; do case \"$a\" in */b.glimmerfold-tmp-*) "
      "echo 'write failed' >&2; exit 1;; esac; done; exec /usr/bin/vips \"$@\"");
  settings_.target = "webp";
  settings_.sizes = {{.width = 16, .height = std::nullopt, .strategy = 1}};
  queue(photo("b.png"));
  EXPECT_EQ(run(), (infra::processor::ConvertAllResult{.succeeded = 0, .failed = 1}));
  EXPECT_TRUE(error_of("b.png").contains("write failed")) << error_of("b.png");
  EXPECT_EQ(files_in(dir_ / "out"), std::set<std::string>{});
}

TEST_F(DataSafetyTest, AnEditMadeWhileItsOverwriteRunsSurvives) {
  settings_.overwrite_target = true;
  struct Case {
    const char* name;
    const char* edit;  // shell commands on "$f", run once as the file's result is saved
    std::function<std::string(std::string)> edited;  // the bytes after the edit; none: deleted
    const char* failure;                             // the end of the file's error text
  };
  const char* changed = " changed while it was converted; it is left as it is";
  const Case cases[] = {
      {"appended", "printf edited >> \"$f\"", [](std::string b) { return b + "edited"; }, changed},
      {"rewritten", "printf Z | dd of=\"$f\" bs=1 seek=3 conv=notrunc 2>/dev/null",
       [](std::string b) { return b.replace(3, 1, "Z"); }, changed},
      {"saved_anew", "{ cat \"$f\"; printf edited; } > \"$f.new\" && mv \"$f.new\" \"$f\"",
       [](std::string b) { return b + "edited"; }, changed},
      {"deleted", "rm \"$f\"", nullptr,
       " was deleted while it was converted; it is not written again"},
  };
  fs::create_directories(dir_ / "marks");
  std::string script = "for a in \"$@\"; do case \"$a\" in ";
  std::map<std::string, std::string> before;
  for (const auto& c : cases) {
    const fs::path source = fine_jpeg(std::string(c.name) + ".jpg");
    // An old file: an edit gives it a new time whatever the clock's grain.
    fs::last_write_time(source, fs::last_write_time(source) - std::chrono::hours(1));
    before[c.name] = read_bytes(source);
    queue(source);
    script += fmt::format(
        "*/{0}.glimmerfold-tmp-*) f={1}; m={2}; "
        "[ -e \"$m\" ] || {{ : > \"$m\"; {3}; }};; ",
        c.name, source.string(), (dir_ / "marks" / c.name).string(), c.edit);
  }
  const fs::path untouched = fine_jpeg("untouched.jpg");
  const std::string untouched_before = read_bytes(untouched);
  queue(untouched);
  note_identities();
  use_vips_script(script + "esac; done; exec /usr/bin/vips \"$@\"");
  EXPECT_EQ(run(), (infra::processor::ConvertAllResult{.succeeded = 1, .failed = 4}));
  std::set<std::string> left{"untouched.jpg"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path source = dir_ / "in" / (std::string(c.name) + ".jpg");
    EXPECT_EQ(error_of(source.filename().string()), source.string() + c.failure);
    EXPECT_EQ(fs::exists(source), static_cast<bool>(c.edited));  // a deleted one stays deleted
    if (c.edited) {
      EXPECT_EQ(read_bytes(source), c.edited(before[c.name]));
      left.insert(source.filename().string());
    }
  }
  EXPECT_NE(read_bytes(untouched), untouched_before);
  EXPECT_EQ(files_in(dir_ / "in"), left);
}

TEST_F(DataSafetyTest, ALongNameConvertsWithASizeOutputAndOneTooLongFailsNamingIt) {
  // Characters of three bytes after a short start: a 250-byte file name whose size output's name
  // ("-16x0" more) has the 255 bytes a folder takes, and one a byte longer.
  std::string stem = "abc";
  for (int i = 0; i < 81; ++i) stem += "\xe5\x9b\xbe";  // 图
  ASSERT_EQ(stem.size() + 4, 250u);
  settings_.sizes = {{.width = 16, .height = std::nullopt, .strategy = 1}};
  settings_.high_quality_resize = true;  // a sharpen step too
  settings_.watermark.enable = true;     // and a work file beside the work file
  settings_.watermark.image_path =
      testing::make_flat_grey(dir_.path(), "mark.png", 16, 255).string();
  const fs::path fits = fine_jpeg(stem + ".jpg");
  const fs::path longer = fine_jpeg(stem + "d.jpg");
  queue(fits);
  queue(longer);
  EXPECT_EQ(run(), (infra::processor::ConvertAllResult{.succeeded = 1, .failed = 1}));
  EXPECT_EQ(files_in(dir_ / "out"), (std::set<std::string>{stem + ".jpg", stem + "-16x0.jpg"}));
  EXPECT_EQ(image_header(dir_ / "out" / (stem + "-16x0.jpg"), "width"), "16");
  EXPECT_EQ(error_of(longer.filename().string()),
            "write " + (dir_ / "out" / (stem + "d-16x0.jpg")).string() +
                " failed: File name too long (os error 36)");
}

TEST_F(DataSafetyTest, AnOutputFolderMovedAwayMidJobKeepsNoWorkFileAndTheFailureNamesIt) {
  // Two output folders (one a base each): one moved away once the save has written its work file,
  // the other before, so the save writes through the link put in its place.
  const fs::path a = fine_jpeg("a/after.jpg"), b = fine_jpeg("b/before.jpg");
  bases_ = {(dir_ / "in" / "a").string(), (dir_ / "in" / "b").string()};
  const auto move_away = [&](const char* sub) {
    return fmt::format(
        "[ -e {0}/moved-{1} ] || {{ mv {0}/out/{1} {0}/moved-{1} && "
        "mkdir {0}/elsewhere-{1} && ln -s {0}/elsewhere-{1} {0}/out/{1}; }}",
        dir_.path().string(), sub);
  };
  use_vips_script(
      fmt::format("for a in \"$@\"; do case \"$a\" in "
                  "*/a/after.glimmerfold-tmp-*) /usr/bin/vips \"$@\"; s=$?; {}; exit $s;; "
                  "*/b/before.glimmerfold-tmp-*) {};; "
                  "esac; done; exec /usr/bin/vips \"$@\"",
                  move_away("a"), move_away("b")));
  queue(a);
  queue(b);
  EXPECT_EQ(run(), (infra::processor::ConvertAllResult{.succeeded = 0, .failed = 2}));
  for (const auto& [id, sub] : {std::pair{"after.jpg", "a"}, std::pair{"before.jpg", "b"}}) {
    SCOPED_TRACE(id);
    const fs::path folder = dir_ / "out" / sub;
    EXPECT_EQ(error_of(id), (folder / id).string() + " was not written: its folder " +
                                folder.string() + " was moved or replaced while it was converted");
    EXPECT_EQ(files_in(dir_ / ("moved-" + std::string(sub))), std::set<std::string>{});
    EXPECT_EQ(files_in(dir_ / ("elsewhere-" + std::string(sub))), std::set<std::string>{});
  }
}
// Another local user who can read the output folder (a 0755 home, as older systems make them)
// looks into it at every vips command of jobs that keep only the profile of photos with a
// position, with a size output and a watermark: the work files are there all along, and they open
// none. A private source's outputs are private; an open one's are as open as it is.
TEST_F(DataSafetyTest, ASecondUserOpensNoWorkFileAndNoOutputIsMoreOpenThanItsSource) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as a second local user needs root";
  const passwd* other = ::getpwnam("nobody");
  if (other == nullptr) GTEST_SKIP() << "no second local user (\"nobody\") on this machine";
  if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv (util-linux) is missing";
  const fs::path out = dir_ / "out";
  fs::create_directories(out);
  ::chmod(dir_.path().c_str(), 0755);
  ::chmod(out.c_str(), 0755);
  const fs::path open_to_all = dir_.write("out/open-to-all", "x");
  ::chmod(open_to_all.c_str(), 0644);
  const std::map<std::string, mode_t> sources = {{"private.jpg", 0600}, {"shared.jpg", 0644}};
  for (const auto& [name, mode] : sources) {
    const fs::path shot = photo(name, 640, 480);
    run_tool("/usr/bin/exiftool", {"-q", "-overwrite_original", "-GPSLatitude=48.85",
                                   "-GPSLatitudeRef=N", shot.string()});
    ::chmod(shot.c_str(), mode);
    queue(shot);
  }
  settings_.sizes = {{.width = 2000, .height = std::nullopt, .strategy = 1}};
  auto jpg = infra::config::effective_jpg_option(settings_);
  jpg.keep = "icc";
  settings_.jpg_option = jpg;
  settings_.watermark.enable = true;
  settings_.watermark.image_path =
      testing::make_flat_grey(dir_.path(), "mark.png", 16, 255).string();
  const fs::path seen = dir_ / "seen.log", opened = dir_ / "opened.log";
  // Every file below the output folder that the other user can open, one name a line. From /:
  // a tool starts in its private folder, where the other user's find could not return.
  const fs::path look = dir_.script(
      "look", fmt::format("cd / && exec /usr/bin/setpriv --reuid={} --regid={} --clear-groups -- "
                          "/usr/bin/find {} -type f -exec /bin/sh -c "
                          "'/usr/bin/head -c 1 \"$1\" > /dev/null 2>&1 && echo \"$1\"' sh {{}} \\; "
                          "2> /dev/null",
                          other->pw_uid, other->pw_gid, out.string()));
  use_vips_script(
      fmt::format("/usr/bin/find {} -mindepth 1 >> {}; {} >> {}; "
                  "exec /usr/bin/vips \"$@\"",
                  out.string(), seen.string(), look.string(), opened.string()));
  EXPECT_EQ(run(), (infra::processor::ConvertAllResult{.succeeded = 2, .failed = 0}));

  const auto lines = [](const std::string& text) {
    std::set<std::string> all;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) all.insert(line);
    return all;
  };
  EXPECT_TRUE(std::ranges::any_of(lines(read_bytes(seen)), [](const std::string& p) {
    return p.contains(".glimmerfold-tmp-");
  })) << "no work file was ever there to look at";
  const auto read = lines(read_bytes(opened));
  EXPECT_TRUE(read.contains(open_to_all.string())) << "the other user saw nothing of the folder";
  for (const auto& p : read) EXPECT_FALSE(p.contains(".glimmerfold-tmp-")) << p;
  const auto after = platform::run_process({.program = look, .args = {}});
  ASSERT_TRUE(after.has_value());
  const auto readable_after = lines(after->out);
  const mode_t umask = platform::current_umask();
  for (const auto& [name, mode] : sources) {
    const std::string stem = fs::path(name).stem().string();
    for (const auto& output : {stem + ".jpg", stem + "-2000x0.jpg"}) {
      SCOPED_TRACE(output);
      struct stat st {};
      ASSERT_EQ(::stat((out / output).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, mode & ~umask);
      EXPECT_EQ(readable_after.contains((out / output).string()), (mode & ~umask & 0004) != 0);
    }
  }
  EXPECT_EQ(files_in(out),
            (std::set<std::string>{"open-to-all", "private.jpg", "private-2000x0.jpg", "shared.jpg",
                                   "shared-2000x0.jpg"}));
}
}  // namespace
}  // namespace glimmerfold
