// convert_all end to end with the real vips and Ghostscript: files queued as the interface
// queues them, several plans, cancellation, statistics and the order of events.

#include "commands/convert_all.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "commands/queue.hpp"
#include "infra/config/app_config.hpp"
#include "infra/processor/events.hpp"
#include "infra/processor/job.hpp"
#include "infra/processor/pdf_path.hpp"
#include "infra/stat/stat.hpp"
#include "infra/vips/run_command.hpp"
#include "platform/process.hpp"
#include "platform/processors.hpp"
#include "support/data_folder.hpp"
#include "support/recording_sink.hpp"
#include "support/scoped_env.hpp"
#include "support/scratch_dir.hpp"
#include "support/vips_images.hpp"

namespace glimmerfold {
namespace {

namespace fs = std::filesystem;
using infra::config::AppConfig;
using infra::processor::ConversionQueue;
using infra::processor::EnqueueFileInput;
using testing::image_header;
using testing::RecordedEvent;
using testing::RecordingSink;
using testing::ScratchDir;

std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void run_tool(const std::string& program, std::vector<std::string> args) {
  const auto r = platform::run_process({.program = program, .args = std::move(args)});
  ASSERT_TRUE(r && r->succeeded()) << program << ": " << (r ? r->err : r.error().message);
}

// An APP1 block with only an orientation tag, written right after the JPEG's SOI marker.
std::string with_orientation(const std::string& jpeg, char orientation) {
  const std::string tiff = std::string("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 18) +
                           orientation + std::string("\0\0\0\0\0\0\0", 7);
  const std::string body = std::string("Exif\0\0", 6) + tiff;
  const std::size_t len = body.size() + 2;
  std::string app1 = "\xFF\xE1";
  app1 += static_cast<char>(len >> 8);
  app1 += static_cast<char>(len & 0xFF);
  return jpeg.substr(0, 2) + app1 + body + jpeg.substr(2);
}

struct Source {
  std::string name;  // stem
  std::string ext;   // as the interface sends it
};

const std::vector<Source> kSources = {
    {"rotated", "JPG"}, {"alpha", "PNG"}, {"anim", "GIF"},   {"animw", "WEBP"}, {"scan", "TIFF"},
    {"logo", "SVG"},    {"doc", "PDF"},   {"locked", "PDF"}, {"broken", "JPG"},
};

// Sources made once with the real tools; each test copies them into its own input folder.
class ConvertAllTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fixtures_ = new ScratchDir();
    const auto& d = *fixtures_;
    const std::string vips = "/usr/bin/vips";
    run_tool(vips, {"gaussnoise", (d / "noise.v").string(), "60", "40"});
    run_tool(vips,
             {"jpegsave", (d / "noise.v").string(), (d / "plain.jpg").string(), "--Q", "100"});
    d.write("rotated.jpg", with_orientation(read_bytes(d / "plain.jpg"), 6));
    run_tool(vips, {"black", (d / "alpha.png").string(), "64", "48", "--bands", "4"});
    run_tool(vips, {"tiffsave", (d / "noise.v").string(), (d / "scan.tiff").string()});
    d.write("logo.svg",
            "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='30'>"
            "<rect width='40' height='30' fill='teal'/></svg>");
    d.write("p.ps",
            "%!PS\n/Helvetica findfont 24 scalefont setfont\n"
            "1 1 3 { 72 700 moveto (Page ) show 3 string cvs show "
            "100 100 300 300 rectfill showpage } for\n");
    run_tool("/usr/bin/gs",
             {"-q", "-sDEVICE=pdfwrite", "-o", (d / "doc.pdf").string(), (d / "p.ps").string()});
    run_tool("/usr/bin/gs", {"-q", "-sDEVICE=pdfwrite", "-sOwnerPassword=o", "-sUserPassword=u",
                             "-o", (d / "locked.pdf").string(), (d / "p.ps").string()});
    // Three pages of the PDF make the animated sources.
    const std::string pages = (d / "doc.pdf").string() + "[n=-1,dpi=10]";
    run_tool(vips, {"copy", pages, (d / "anim.gif").string()});
    run_tool(vips, {"copy", pages, (d / "animw.webp").string()});
    d.write("broken.jpg", std::string("\xFF\xD8\xFF\xE0 this is no picture", 24));
  }
  static void TearDownTestSuite() {
    delete fixtures_;
    fixtures_ = nullptr;
  }

  void SetUp() override {
    // A vips that counts its starts, with the real header tool beside it.
    bin_ = scratch_ / "bin";
    scratch_.script("bin/vips", "echo \"$1\" >> '" + (scratch_ / "vips.log").string() +
                                    "'\nexec /usr/bin/vips \"$@\"");
    scratch_.script("bin/vipsheader", "exec /usr/bin/vipsheader \"$@\"");
    settings_ = infra::config::build_default_config();
    settings_.libvips_cmd_path = (bin_ / "vips").string();
    settings_.convert_enable = true;
    settings_.target = "originType";
    settings_.sizes.clear();
    settings_.default_out_dir = (scratch_ / "out").string();
    // No plan: the batch runs with each test's flat settings as they stand.
    settings_.plans.clear();
  }

  static std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }

  // Copies the sources into the input folder and queues them.
  void queue(const std::vector<Source>& sources) {
    for (const auto& s : sources) {
      const fs::path src = scratch_ / "in" / (s.name + "." + lower(s.ext));
      fs::create_directories(src.parent_path());
      fs::copy_file(*fixtures_ / (s.name + "." + lower(s.ext)), src,
                    fs::copy_options::overwrite_existing);
      originals_[s.name] = read_bytes(src);
      ASSERT_TRUE(commands::enqueue_file(
          queue_, {.id = "id-" + s.name, .name = s.name, .ext = s.ext, .preview = src.string()}));
    }
  }

  std::expected<infra::processor::ConvertAllResult, std::string> run(unsigned permits = 0) {
    Guarded<AppConfig> live(settings_);
    return commands::convert_all({.events = sink_,
                                  .app_config = live,
                                  .queue = queue_,
                                  .vips_locations = {},
                                  .permits = permits},
                                 {});
  }

  std::map<std::string, std::vector<RecordedEvent>> events_by_id() const {
    std::map<std::string, std::vector<RecordedEvent>> by_id;
    for (const auto& e : sink_.events()) {
      // A file's notice carries its id too.
      if (e.payload.contains("id")) by_id[e.payload["id"]].push_back(e);
    }
    return by_id;
  }

  const RecordedEvent* complete_of(const std::string& name) const {
    static thread_local std::vector<RecordedEvent> keep;
    keep = sink_.events();
    for (const auto& e : keep)
      if (e.name == "conversion:complete" && e.payload["id"] == "id-" + name) return &e;
    return nullptr;
  }

  std::set<std::string> files_in(const fs::path& dir) const {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(dir, ec))
      if (e.is_regular_file()) names.insert(fs::relative(e.path(), dir).string());
    return names;
  }

  std::size_t vips_starts() const {
    const std::string log = read_bytes(scratch_ / "vips.log");
    return static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
  }

  static inline ScratchDir* fixtures_ = nullptr;
  testing::DataFolder data_;
  ScratchDir scratch_;
  fs::path bin_;
  AppConfig settings_;
  ConversionQueue queue_;
  RecordingSink sink_;
  std::map<std::string, std::string> originals_;
};

// Per file: "conversion:start" first, one "conversion:complete", a failure's "warn" notice after
// it; "conversion:stat" last of all.
void expect_documented_order(const std::vector<RecordedEvent>& all,
                             const std::map<std::string, std::vector<RecordedEvent>>& by_id) {
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back().name, "conversion:stat");
  for (const auto& [id, events] : by_id) {
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().name, "conversion:start") << id;
    const auto completes = std::count_if(events.begin(), events.end(), [](const auto& e) {
      return e.name == "conversion:complete";
    });
    EXPECT_EQ(completes, 1) << id;
    const bool failed = events.back().name == "notify";
    if (failed) {
      ASSERT_GE(events.size(), 3u) << id;
      EXPECT_EQ(events[events.size() - 2].name, "conversion:complete") << id;
      EXPECT_TRUE(events[events.size() - 2].payload.contains("error")) << id;
    } else {
      EXPECT_EQ(events.back().name, "conversion:complete") << id;
      EXPECT_FALSE(events.back().payload.contains("error")) << id;
    }
  }
}

TEST_F(ConvertAllTest, CompressPlanWritesEveryGoodFileAndFailsTheBrokenOnes) {
  queue(kSources);
  const auto result = run(2);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, (infra::processor::ConvertAllResult{.succeeded = 7, .failed = 2}));

  const auto out = scratch_ / "out";
  EXPECT_EQ(files_in(out),
            (std::set<std::string>{"rotated.jpg", "alpha.png", "anim.gif", "animw.webp",
                                   "scan.tiff", "logo.png", "doc.pdf"}));
  // The rotation is applied to the pixels, so the output is upright without its tag.
  EXPECT_EQ(image_header(out / "rotated.jpg", "width"), "40");
  EXPECT_EQ(image_header(out / "anim.gif", "n-pages"), "3");
  EXPECT_EQ(image_header(out / "animw.webp", "n-pages"), "3");

  ASSERT_NE(complete_of("locked"), nullptr);
  EXPECT_EQ(complete_of("locked")->payload["error"], "PDF_ENCRYPTED");
  ASSERT_NE(complete_of("broken"), nullptr);
  // The tool's own complaint leads, its step follows.
  const std::string broken_error = complete_of("broken")->payload["error"];
  EXPECT_TRUE(broken_error.contains(" (vips ") && broken_error.ends_with(" failed)"))
      << broken_error;
  for (const auto& s : kSources)
    EXPECT_EQ(read_bytes(scratch_ / "in" / (s.name + "." + lower(s.ext))), originals_[s.name])
        << s.name;

  const auto all = sink_.events();
  expect_documented_order(all, events_by_id());
  int running = 0, most = 0;
  for (const auto& e : all) {
    if (e.name == "conversion:start") most = std::max(most, ++running);
    if (e.name == "conversion:complete") --running;
  }
  EXPECT_LE(most, 2);
  EXPECT_EQ(all.back().payload["count"], 7);

  const auto totals = infra::stat::load_stats();
  EXPECT_EQ(totals.image_count, 7);
  EXPECT_EQ(totals.fail_count, 2);
  EXPECT_EQ(totals.by_format.at("pdf").count, 1);
  EXPECT_EQ(totals.by_format.at("png").count, 2);  // the PNG and the SVG
  EXPECT_TRUE(queue_.items.with([](auto& v) { return v.empty(); }).value());
}

// What a file is comes from its bytes, never from the name the page sends: one turned JPEG
// queued under three extensions gives three equal upright JPEGs (its work copy, its rotation
// and its loader's options are its format's), PostScript named like a PDF fails before any tool
// reads it, and a PNG named like a JPEG stays a PNG.
TEST_F(ConvertAllTest, TheBytesDecideWhateverTheNameSays) {
  const auto& d = *fixtures_;
  run_tool("/usr/bin/vips", {"gaussnoise", (scratch_ / "wide.v").string(), "600", "300"});
  run_tool("/usr/bin/vips", {"jpegsave", (scratch_ / "wide.v").string(),
                             (scratch_ / "wide.jpg").string(), "--Q", "100"});
  const std::string turned = with_orientation(read_bytes(scratch_ / "wide.jpg"), 6);
  struct Case {
    std::string stem, ext;
    std::string bytes;
    std::string shown;   // as enqueue_files answers its format
    std::string output;  // its name in the output folder; none: the file fails
  };
  const std::vector<Case> cases = {
      {"upright", "jpg", turned, "jpg", "upright.jpg"},
      {"named", "bmp", turned, "JPG", "named.jpg"},
      {"named2", "svg", turned, "JPG", "named2.jpg"},
      {"report", "pdf", read_bytes(d / "p.ps"), "", ""},
      {"drawing", "jpg", read_bytes(d / "alpha.png"), "PNG", "drawing.png"},
  };
  std::vector<EnqueueFileInput> files;
  for (const auto& c : cases)
    files.push_back({.id = "id-" + c.stem,
                     .name = c.stem,
                     .ext = c.ext,
                     .preview = scratch_.write("in/" + c.stem + "." + c.ext, c.bytes).string()});
  settings_.jpg_option = infra::config::JpgOption{};  // "keep" "none"
  const auto answers = commands::enqueue_files(queue_, files);
  ASSERT_EQ(answers.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    ASSERT_FALSE(answers[i].error) << *answers[i].error;
    EXPECT_EQ(answers[i].format, cases[i].shown) << cases[i].stem;
  }
  const auto result = run();
  ASSERT_TRUE(result) << result.error();

  const auto out = scratch_ / "out";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stem + "." + c.ext);
    const auto* complete = complete_of(c.stem);
    ASSERT_NE(complete, nullptr);
    if (c.output.empty()) {
      EXPECT_EQ(complete->payload["error"],
                infra::processor::not_a_readable_format(scratch_ / "in" / (c.stem + "." + c.ext)));
      continue;
    }
    ASSERT_FALSE(complete->payload.contains("error")) << complete->payload.dump();
    EXPECT_EQ(complete->payload["path"], (out / c.output).string());
  }
  EXPECT_EQ(image_header(out / "drawing.png", "vips-loader"), "pngload");
  for (const char* name : {"upright.jpg", "named.jpg", "named2.jpg"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(image_header(out / name, "vips-loader"), "jpegload");
    EXPECT_EQ(image_header(out / name, "width"), "300");
    EXPECT_EQ(image_header(out / name, "height"), "600");
    EXPECT_EQ(read_bytes(out / name), read_bytes(out / "upright.jpg"));
    // Upright to another decoder too, with no orientation left to turn it again.
    const auto info =
        platform::run_process({.program = "/usr/bin/jpeginfo", .args = {(out / name).string()}});
    ASSERT_TRUE(info && info->succeeded()) << (info ? info->err : info.error().message);
    std::istringstream words(info->out.substr((out / name).string().size()));
    std::string width, by, height;
    words >> width >> by >> height;
    EXPECT_EQ(width + by + height, "300x600") << info->out;
    EXPECT_FALSE(testing::exif_tags(out / name).contains("Orientation")) << name;
  }
}

struct PlanCase {
  std::string label;
  std::function<void(AppConfig&)> plan;
  std::function<void(const fs::path& in, const fs::path& out)> check;
};

class ConvertAllPlanTest : public ConvertAllTest, public ::testing::WithParamInterface<PlanCase> {};

TEST_P(ConvertAllPlanTest, WritesThePlansOutputs) {
  GetParam().plan(settings_);
  const std::vector<Source> files = {kSources[0], kSources[1], kSources[6]};
  queue(files);
  const auto result = run();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->succeeded, 3u);
  EXPECT_EQ(result->failed, 0u);
  GetParam().check(scratch_ / "in", scratch_ / "out");
  if (!settings_.overwrite_target) {
    for (const auto& s : files) {
      EXPECT_EQ(read_bytes(scratch_ / "in" / (s.name + "." + lower(s.ext))), originals_[s.name]);
    }
  }
  expect_documented_order(sink_.events(), events_by_id());
  // Each file reports the file it left and that file's size.
  for (const auto& e : sink_.events())
    if (e.name == "conversion:complete") {
      const fs::path written = e.payload["path"].get<std::string>();
      EXPECT_EQ(e.payload["size"], fs::file_size(written)) << written;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Plans, ConvertAllPlanTest,
    ::testing::Values(
        PlanCase{"webp", [](AppConfig& s) { s.target = "webp"; },
                 [](const fs::path&, const fs::path& out) {
                   EXPECT_EQ(image_header(out / "rotated.webp", "width"), "40");
                   EXPECT_EQ(image_header(out / "alpha.webp", "bands"), "4");
                   EXPECT_TRUE(fs::exists(out / "doc.pdf"));
                 }},
        PlanCase{"sizes",
                 [](AppConfig& s) {
                   s.sizes = {{.width = 20, .height = std::nullopt, .strategy = 1},
                              {.width = std::nullopt, .height = std::nullopt, .strategy = 0}};
                 },
                 [](const fs::path&, const fs::path& out) {
                   EXPECT_EQ(image_header(out / "alpha-20x0.png", "width"), "20");
                   EXPECT_TRUE(fs::exists(out / "rotated-20x0.jpg"));
                   EXPECT_TRUE(fs::exists(out / "alpha.png"));
                   EXPECT_FALSE(fs::exists(out / "alpha-0x0.png"));
                 }},
        PlanCase{"target_size",
                 [](AppConfig& s) {
                   s.target_size.enabled = true;
                   s.target_size.bytes = 1500;
                   s.target_size.allow_downscale = true;
                 },
                 [](const fs::path&, const fs::path& out) {
                   EXPECT_TRUE(fs::exists(out / "rotated.jpg"));
                   EXPECT_TRUE(fs::exists(out / "doc.pdf"));
                 }},
        PlanCase{"overwrite", [](AppConfig& s) { s.overwrite_target = true; },
                 [](const fs::path& in, const fs::path& out) {
                   EXPECT_FALSE(fs::exists(out));
                   // Replaced in place, with no work file left beside it.
                   EXPECT_EQ((std::set<std::string>{"alpha.png", "doc.pdf", "rotated.jpg"}), [&] {
                     std::set<std::string> names;
                     for (const auto& e : fs::directory_iterator(in))
                       names.insert(e.path().filename().string());
                     return names;
                   }());
                   EXPECT_EQ(image_header(in / "rotated.jpg", "width"), "40");
                 }}),
    [](const auto& info) { return info.param.label; });

TEST_F(ConvertAllTest, CancellingSkipsWaitingFilesAndLeavesNoPartialOutput) {
  queue({kSources[0]});
  for (int i = 1; i < 5; ++i)
    ASSERT_TRUE(
        commands::enqueue_file(queue_, {.id = "id-copy" + std::to_string(i),
                                        .name = "copy" + std::to_string(i),
                                        .ext = "JPG",
                                        .preview = (scratch_ / "in/rotated.jpg").string()}));
  // The first start cancels the batch from the event thread, as the interface's button does.
  struct CancellingSink : RecordingSink {
    ConversionQueue* queue = nullptr;
    std::expected<void, std::string> send(platform::EventName name,
                                          const nlohmann::ordered_json& payload) override {
      if (name == infra::processor::kConversionStartEvent) (void)commands::cancel_convert(*queue);
      return RecordingSink::send(name, payload);
    }
  } sink;
  sink.queue = &queue_;
  Guarded<AppConfig> live(settings_);
  const auto result = commands::convert_all(
      {.events = sink, .app_config = live, .queue = queue_, .vips_locations = {}, .permits = 1},
      {});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, (infra::processor::ConvertAllResult{.succeeded = 0, .failed = 5}));
  int starts = 0;
  for (const auto& e : sink.events()) {
    if (e.name == "conversion:start") ++starts;
    if (e.name == "conversion:complete") {
      EXPECT_EQ(e.payload["error"], "cancelled");
    }
  }
  EXPECT_EQ(starts, 1);
  EXPECT_TRUE(files_in(scratch_ / "out").empty());
  EXPECT_FALSE(queue_.cancel.with([](auto& v) { return v.has_value(); }).value());
  EXPECT_EQ(infra::stat::load_stats().fail_count, 5);
}

TEST_F(ConvertAllTest, FailsWithoutVipsAndLeavesTheQueue) {
  settings_.libvips_cmd_path = "";
  testing::ScopedEnv env;
  env.set("PATH", (scratch_ / "empty").string());
  queue({kSources[1]});
  const auto result = run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), commands::kVipsMissingText);
  EXPECT_EQ(queue_.items.with([](auto& v) { return v.size(); }).value(), 1u);
  EXPECT_TRUE(sink_.events().empty());
}

TEST_F(ConvertAllTest, PlainJpegCostsOneVipsProcessOnceTheHelpCacheIsWarm) {
  fs::copy_file(*fixtures_ / "plain.jpg", *fixtures_ / "warm.jpg",
                fs::copy_options::overwrite_existing);
  fs::copy_file(*fixtures_ / "plain.jpg", *fixtures_ / "cold.jpg",
                fs::copy_options::overwrite_existing);
  queue({{"warm", "JPG"}});
  ASSERT_TRUE(run());
  const std::size_t warm_up = vips_starts();
  queue({{"cold", "JPG"}});
  ASSERT_TRUE(run());
  EXPECT_EQ(vips_starts() - warm_up, 1u) << read_bytes(scratch_ / "vips.log");
}

TEST_F(ConvertAllTest, EachVipsChildGetsTheProcessorsSharedAmongTheJobsRunning) {
  const fs::path threads = scratch_ / "threads.log";
  // Image operations only (an input and an output at least): help probes run on one thread.
  scratch_.script("bin/vips", "[ $# -gt 2 ] && echo \"$VIPS_CONCURRENCY\" >> '" + threads.string() +
                                  "'\nexec /usr/bin/vips \"$@\"");
  settings_.sizes = {{.width = 20, .height = std::nullopt, .strategy = 1}};
  const auto logged = [&] {
    std::set<std::string> values;
    std::istringstream lines(read_bytes(threads));
    for (std::string line; std::getline(lines, line);) values.insert(line);
    fs::remove(threads);
    return values;
  };
  const unsigned cores = std::max(1u, platform::usable_processors());

  // One file on its own has every processor, whatever number of permits the batch has.
  queue({kSources[0]});
  ASSERT_TRUE(run());
  EXPECT_EQ(logged(), (std::set<std::string>{std::to_string(cores)}));

  // Two other jobs running (watched files, say): a third of them each, rounded up so that no
  // processor is left out.
  {
    const infra::vips::RunningVipsJob first, second;
    queue({kSources[0]});
    ASSERT_TRUE(run());
  }
  EXPECT_EQ(logged(), (std::set<std::string>{std::to_string((cores + 2) / 3)}));
}

}  // namespace
}  // namespace glimmerfold

namespace glimmerfold {
namespace {

TEST_F(ConvertAllTest, AFailedOverwriteKeepsTheSourceAndDropsItsBackupCopy) {
  settings_.overwrite_target = true;
  queue({kSources[8]});
  const fs::path backup = queue_.items.with([](auto& v) { return v.front().backup_path; }).value();
  const auto result = run();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->failed, 1u);
  EXPECT_EQ(read_bytes(scratch_ / "in/broken.jpg"), originals_["broken"]);
  EXPECT_EQ(files_in(scratch_ / "in"), (std::set<std::string>{"broken.jpg"}));
  // The source is intact, so its backup copy is no longer needed.
  EXPECT_FALSE(fs::exists(backup));
}

}  // namespace
}  // namespace glimmerfold

#include "infra/config/builtin_plans.hpp"
#include "infra/config/format_table.hpp"
#include "infra/config/settings_store.hpp"
#include "infra/watcher/watched_job.hpp"
#include "support/engine_standin.hpp"

namespace glimmerfold {
namespace {

// The plan with one filter of one of its groups set (replaced, or added to the group).
infra::config::Plan with_filter(infra::config::Plan plan, const std::string& group,
                                infra::config::PlanFilter filter) {
  for (auto& g : plan.groups) {
    if (g.name != group) continue;
    auto same = std::ranges::find(g.filters, filter.name, &infra::config::PlanFilter::name);
    if (same != g.filters.end()) {
      *same = std::move(filter);
    } else {
      g.filters.push_back(std::move(filter));
    }
    break;
  }
  return plan;
}

// The plan writes its outputs into `dir`.
infra::config::Plan writing_into(infra::config::Plan plan, const std::string& dir) {
  return with_filter(std::move(plan), "save-as", {"outDir", "string", dir});
}

// The two built-in vision plans as the active plan, with the stand-in engines installed where
// the installation puts the real ones.
TEST_F(ConvertAllTest, UpscaleAndCutoutPlansRunTheEngines) {
  testing::install_realesrgan(data_.data());
  testing::install_infer(data_.data());
  settings_.plans = {
      writing_into(infra::config::build_upscale_plan("upscale", "plans.preset.upscale", true),
                   settings_.default_out_dir)};
  queue({kSources[0], kSources[1], kSources[2], kSources[6]});
  auto result = run();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, (infra::processor::ConvertAllResult{.succeeded = 4, .failed = 0}));
  const fs::path out = scratch_ / "out";
  EXPECT_EQ(image_header(out / "rotated.jpg", "width"), "80");  // upright 40 wide, twice
  EXPECT_EQ(image_header(out / "alpha.png", "width"), "128");
  EXPECT_EQ(image_header(out / "anim.gif", "n-pages"), "3");
  // An upscaled result is never put back to the smaller source.
  ASSERT_NE(complete_of("alpha"), nullptr);
  EXPECT_EQ(complete_of("alpha")->payload["size"].get<std::uint64_t>(),
            fs::file_size(out / "alpha.png"));
  bool skipped = false;
  for (const auto& e : sink_.events())
    skipped |= e.name == "notify" &&
               e.payload["message"] == "anim: upscale skipped for animated images" &&
               e.payload["code"] == "UPSCALE_SKIPPED_ANIMATED";
  EXPECT_TRUE(skipped);

  settings_.plans = {
      writing_into(infra::config::build_cutout_plan("cutout", "plans.preset.cutout", true),
                   (scratch_ / "cut").string())};
  queue({kSources[0], kSources[1]});
  result = run();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->succeeded, 2u);
  EXPECT_EQ(files_in(scratch_ / "cut"), (std::set<std::string>{"rotated.png", "alpha.png"}));
  EXPECT_EQ(image_header(scratch_ / "cut/rotated.png", "width"), "40");
  bool switched = false;
  for (const auto& e : sink_.events())
    switched |= e.name == "notify" &&
                e.payload["message"] == "rotated: cutout needs alpha, saved as PNG" &&
                e.payload["code"] == "CUTOUT_SAVED_AS_PNG";
  EXPECT_TRUE(switched);
}

// A plan of one's own with values the user set, two that cannot be used among them.
infra::config::Plan own_plan(const std::string& out_dir, const std::string& mark) {
  auto plan = writing_into(infra::config::build_compress_plan("", "mine", true), out_dir);
  plan = with_filter(plan, "convert-format", {"target", "string", "webp"});
  plan = with_filter(plan, "convert-format", {"webpOption.q", "int", "abc"});
  plan = with_filter(plan, "convert-format", {"webpOption.effort", "int", "1"});
  plan = with_filter(plan, "save-as", {"prefix", "string", "p-"});
  plan = with_filter(plan, "generate-size", {"sizes", "json", R"([{"width":20}])"});
  plan = with_filter(plan, "watermark", {"enable", "bool", "1"});
  plan = with_filter(plan, "watermark", {"imagePath", "string", mark});
  plan = with_filter(plan, "watermark", {"gravity", "int", "300"});
  return with_filter(plan, "watermark", {"margin", "int", "abc"});
}

std::map<std::string, std::string> contents_of(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files[fs::relative(e.path(), dir).string()] = read_bytes(e.path());
  return files;
}

// The active plan is applied to the run's own copy: the outputs follow the plan, while the
// live settings and settings.json keep their flat values.
TEST_F(ConvertAllTest, AnActivePlanRunsWithoutChangingTheStoredSettings) {
  const fs::path mark = testing::make_flat_grey(scratch_.path(), "mark.png", 16, 255);
  settings_.plans = {infra::config::build_webp_plan("webp", "plans.preset.webp", false),
                     own_plan((scratch_ / "plan-out").string(), mark.string())};
  ASSERT_TRUE(infra::config::save_settings(settings_));
  const fs::path file = data_.data() / "settings.json";
  Guarded<AppConfig> live(infra::config::load_settings());
  const std::string stored = read_bytes(file);
  const AppConfig before = *live.with([](const AppConfig& s) { return s; });
  ASSERT_EQ(before.target, "originType");

  queue({kSources[1]});
  const auto result = commands::convert_all(
      {.events = sink_, .app_config = live, .queue = queue_, .vips_locations = {}}, {});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->succeeded, 1u);
  EXPECT_EQ(files_in(scratch_ / "plan-out"),
            (std::set<std::string>{"p-alpha.webp", "p-alpha-20x0.webp"}));
  EXPECT_FALSE(fs::exists(scratch_ / "out"));
  EXPECT_EQ(read_bytes(file), stored);
  EXPECT_EQ(*live.with([](const AppConfig& s) { return s; }), before);
}

// One plan, one mapping: a file of the list and the same file in a watched folder bound to the
// same plan come out byte for byte alike, under the same names.
TEST_F(ConvertAllTest, TheBatchAndAWatchedFolderRunOnePlanAlike) {
  const fs::path mark = testing::make_flat_grey(scratch_.path(), "mark.png", 16, 255);
  const fs::path out = scratch_ / "plan-out";
  settings_.plans = {own_plan(out.string(), mark.string())};
  queue({kSources[0]});
  const auto result = run();
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->succeeded, 1u);
  const auto from_batch = contents_of(out);
  EXPECT_EQ(from_batch.size(), 2u);
  fs::remove_all(out);

  RecordingSink watch_events;
  infra::watcher::WatchServices services;
  services.events = &watch_events;
  infra::watcher::RecentOutputs recent;
  infra::watcher::process_watched_file(
      {.settings = settings_,
       .folder = {.enable = true, .dir = (scratch_ / "in").string(), .plan_name = "mine"},
       .path = scratch_ / "in/rotated.jpg"},
      services, recent);
  std::vector<std::string> outcomes;
  for (const auto& e : watch_events.events())
    if (e.name.starts_with("watch:")) outcomes.push_back(e.name + " " + e.payload.dump());
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_TRUE(outcomes[0].starts_with(infra::watcher::kWatchProcessedEvent.name().text()))
      << outcomes[0];
  EXPECT_EQ(contents_of(out), from_batch);
}

// The statistics file each file under the format of the file it left: conversion switched off
// leaves every file its own format whatever the target says, a cut-out needs PNG (but for an
// animation, which is not cut out), and a source put back in place of its result is the
// source's format.
TEST_F(ConvertAllTest, TheStatisticsCountTheFormatEachFileWasWrittenIn) {
  testing::install_infer(data_.data());
  using infra::config::Plan;
  const Plan webp = infra::config::build_webp_plan("webp", "plans.preset.webp", true);
  const auto source_size = std::to_string(fs::file_size(*fixtures_ / "rotated.jpg"));
  struct Case {
    std::string label;
    Plan plan;
    std::vector<Source> files;
    std::map<std::string, std::int64_t> counts;
  };
  const Case cases[] = {
      {"conversion off",
       with_filter(webp, "convert-format", {"enable", "bool", "0"}),
       {kSources[0], kSources[1], kSources[5], kSources[6]},
       {{"jpg", 1}, {"png", 1}, {"svg", 1}, {"pdf", 1}}},
      {"cut-out",
       infra::config::build_cutout_plan("cutout", "plans.preset.cutout", true),
       {kSources[0], kSources[2]},
       {{"png", 1}, {"gif", 1}}},
      // The source is exactly at the byte target, so any result is farther from it.
      {"put back",
       with_filter(with_filter(webp, "target-size", {"enabled", "bool", "1"}), "target-size",
                   {"bytes", "int", source_size}),
       {kSources[0]},
       {{"jpg", 1}}},
  };
  for (const auto& c : cases) {
    const fs::path out = scratch_ / ("out-" + c.label);
    settings_.plans = {writing_into(c.plan, out.string())};
    const auto before = infra::stat::load_stats().by_format;
    queue(c.files);
    const auto result = run();
    ASSERT_TRUE(result) << result.error();
    ASSERT_EQ(result->succeeded, c.files.size()) << c.label;
    std::map<std::string, std::int64_t> counts;
    for (const auto& [format, stat] : infra::stat::load_stats().by_format) {
      const auto was = before.find(format);
      const auto added = stat.count - (was == before.end() ? 0 : was->second.count);
      if (added != 0) counts[format] = added;
    }
    EXPECT_EQ(counts, c.counts) << c.label;
    // Each counted format is the one of a file the batch left.
    for (const auto& [format, count] : c.counts) {
      std::int64_t files = 0;
      for (const auto& name : files_in(out))
        files += infra::config::canonical_extension(
                     fs::path(name).extension().string().substr(1)) == format;
      EXPECT_EQ(files, count) << c.label << " " << format;
    }
  }
}

TEST_F(ConvertAllTest, AMissingEngineFailsOnlyTheFilesThatNeedIt) {
  settings_.upscale_scale = 4;
  queue({kSources[1], kSources[6]});
  const auto result = run();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, (infra::processor::ConvertAllResult{.succeeded = 1, .failed = 1}));
  ASSERT_NE(complete_of("alpha"), nullptr);
  EXPECT_EQ(complete_of("alpha")->payload["error"], "REALESRGAN_NOT_FOUND");
}

}  // namespace
}  // namespace glimmerfold

// What the pipeline promises about a file's outcome, each through convert_all on real tools:
// reverts, the target-size search and its retries, the watermark and sharpening of size
// outputs, the PDF attempts and the clean-up of backup copies.
namespace glimmerfold {
namespace {

// A minimal one-page PDF written by hand, with a correct cross-reference table: smaller than
// anything Ghostscript writes for it.
std::string tiny_pdf() {
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] >>"};
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (const auto offset : offsets) {
    const std::string digits = std::to_string(offset);
    pdf += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

class ConvertAllOutcomeTest : public ConvertAllTest {
 protected:
  // Queues a file of the scratch folder as the interface does.
  void queue_file(const fs::path& file, const std::string& ext) {
    originals_[file.stem().string()] = read_bytes(file);
    ASSERT_TRUE(commands::enqueue_file(queue_, {.id = "id-" + file.stem().string(),
                                                .name = file.stem().string(),
                                                .ext = ext,
                                                .preview = file.string()}));
  }

  // A picture made by vips in the input folder: `make` writes the given path.
  fs::path picture(const std::string& name, const std::function<void(const std::string&)>& make) {
    const fs::path file = scratch_ / "in" / name;
    fs::create_directories(file.parent_path());
    make(file.string());
    return file;
  }

  fs::path noise_jpeg(const std::string& name, int quality, int width = 200, int height = 150) {
    return picture(name, [&](const std::string& path) {
      const std::string v = (scratch_ / (name + ".v")).string();
      run_tool("/usr/bin/vips", {"gaussnoise", v, std::to_string(width), std::to_string(height)});
      run_tool("/usr/bin/vips", {"jpegsave", v, path, "--Q", std::to_string(quality)});
    });
  }

  // The first band of the pixel at (x, y).
  static double first_band_at(const fs::path& image, int x, int y) {
    const auto r = platform::run_process(
        {.program = "/usr/bin/vips",
         .args = {"getpoint", image.string(), std::to_string(x), std::to_string(y)}});
    EXPECT_TRUE(r && r->succeeded()) << image;
    return r && r->succeeded() ? std::stod(r->out) : -1;
  }

  // The latest "conversion:complete" of the file.
  nlohmann::ordered_json complete(const std::string& name) const {
    nlohmann::ordered_json last;
    for (const auto& e : sink_.events())
      if (e.name == "conversion:complete" && e.payload["id"] == "id-" + name) last = e.payload;
    return last;
  }

  // A Ghostscript that counts its compression runs (not its version probes), in front of the
  // real one.
  fs::path counting_gs() {
    return scratch_.script("bin/gs", "case \"$*\" in *pdfwrite*) echo >> '" +
                                         (scratch_ / "gs.log").string() +
                                         "';; esac\nexec /usr/bin/gs \"$@\"");
  }
  std::size_t gs_runs() const {
    const std::string log = read_bytes(scratch_ / "gs.log");
    return static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
  }
};

TEST_F(ConvertAllOutcomeTest, ResultsLargerThanTheSourceGiveTheSourceBytesBack) {
  // A JPEG saved at quality 5 grows when saved again at quality 100; so does a bare
  // hand-written PDF once Ghostscript has rewritten it.
  const fs::path jpeg = noise_jpeg("coarse.jpg", 5, 800, 600);
  if (!settings_.jpg_option) settings_.jpg_option.emplace();
  settings_.jpg_option->q = 100;
  // Its metadata stays too (with "none" the copy would lose vips' own EXIF block).
  settings_.jpg_option->keep = "all";
  const fs::path pdf = scratch_.write("in/bare.pdf", tiny_pdf());
  queue_file(jpeg, "JPG");
  queue_file(pdf, "PDF");
  const auto result = run();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->succeeded, 2u);
  for (const std::string name : {"coarse", "bare"}) {
    SCOPED_TRACE(name);
    const fs::path out = scratch_ / "out" / (name + (name == "bare" ? ".pdf" : ".jpg"));
    EXPECT_EQ(read_bytes(out), originals_[name]);
    EXPECT_EQ(complete(name)["size"], complete(name)["beforeSize"]);
  }
  // Nothing was saved, so the statistics count no savings.
  EXPECT_EQ(infra::stat::load_stats().byte_count, 0);
}

TEST_F(ConvertAllOutcomeTest, TheTargetSizeSearchBringsTheOutputUnderTheTarget) {
  const fs::path photo = noise_jpeg("photo.jpg", 100);
  queue_file(photo, "JPG");
  ASSERT_TRUE(run());
  const std::uint64_t normal = fs::file_size(scratch_ / "out/photo.jpg");
  fs::remove(scratch_ / "out/photo.jpg");

  // Lower quality reaches two thirds of the normal size.
  settings_.target_size.enabled = true;
  settings_.target_size.bytes = normal * 2 / 3;
  queue_file(photo, "JPG");
  const auto result = run();
  ASSERT_TRUE(result) << result.error();
  const std::uint64_t written = fs::file_size(scratch_ / "out/photo.jpg");
  EXPECT_LE(written, settings_.target_size.bytes) << "normal size " << normal;
  EXPECT_EQ(complete("photo")["size"], written);
  EXPECT_EQ(complete("photo")["targetReached"], true);
}

// Only an active target that the normal output exceeds starts the search; otherwise the output
// is the normal save, byte for byte.
TEST_F(ConvertAllOutcomeTest, OnlyAnActiveTargetTheOutputExceedsStartsTheSearch) {
  const fs::path photo = noise_jpeg("photo.jpg", 100);
  queue_file(photo, "JPG");
  ASSERT_TRUE(run());
  const std::string normal = read_bytes(scratch_ / "out/photo.jpg");
  struct Case {
    std::string label;
    bool enabled;
    std::uint64_t bytes;
    bool searched;
  };
  const Case cases[] = {{"exactly the normal size", true, normal.size(), false},
                        {"one byte under it", true, normal.size() - 1, true},
                        {"switched off", false, 1, false},
                        {"no bytes", true, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(scratch_ / "out");
    settings_.target_size.enabled = c.enabled;
    settings_.target_size.bytes = c.bytes;
    queue_file(photo, "JPG");
    const auto result = run();
    ASSERT_TRUE(result && result->succeeded == 1) << complete("photo").dump();
    const std::string written = read_bytes(scratch_ / "out/photo.jpg");
    if (c.searched)
      EXPECT_LE(written.size(), c.bytes);
    else
      EXPECT_EQ(written, normal);
  }
}

TEST_F(ConvertAllOutcomeTest, SizeOutputsAreWrittenByTheFormatsSaverWithThePlansQuality) {
  // A vips that refuses save options inside an output name, as older builds do: a size output
  // must not depend on them.
  scratch_.script("bin/vips",
                  "case \"$*\" in *\\[*) echo 'unknown option' >&2; exit 1;; esac\n"
                  "exec /usr/bin/vips \"$@\"");
  const fs::path photo = noise_jpeg("photo.jpg", 100, 400, 300);
  settings_.sizes = {{.width = 200, .height = std::nullopt, .strategy = 1}};
  const auto size_output_at = [&](int quality) {
    settings_.jpg_option->q = quality;
    queue_file(photo, "JPG");
    const auto result = run();
    EXPECT_TRUE(result && result->succeeded == 1) << complete("photo").dump();
    const fs::path out = scratch_ / "out/photo-200x0.jpg";
    EXPECT_EQ(image_header(out, "width"), "200");
    std::error_code ec;
    const auto size = fs::file_size(out, ec);
    fs::remove_all(scratch_ / "out");
    return ec ? 0 : size;
  };
  if (!settings_.jpg_option) settings_.jpg_option.emplace();
  const auto fine = size_output_at(95), coarse = size_output_at(10);
  ASSERT_GT(coarse, 0u);
  // Noise at quality 10 takes a fraction of the bytes it takes at 95.
  EXPECT_LT(coarse * 2, fine) << "quality 10: " << coarse << ", quality 95: " << fine;
}

TEST_F(ConvertAllOutcomeTest, SizeOutputsAreSharpenedWithHighQualityResizing) {
  // Grey stripes 7 pixels wide: halving softens their edges, sharpening steepens them again and
  // so spreads the grey levels.
  const fs::path stripes = picture("stripes.png", [&](const std::string& path) {
    std::string ppm = "P6 90 60 255\n";
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 90; ++x) ppm += std::string(3, static_cast<char>(x % 14 < 7 ? 64 : 191));
    run_tool("/usr/bin/vips", {"copy", scratch_.write("stripes.ppm", ppm).string(), path});
  });
  settings_.sizes = {{.width = 45, .height = std::nullopt, .strategy = 1}};
  settings_.high_quality_resize = true;
  const auto spread_of_size_output = [&] {
    queue_file(stripes, "PNG");
    const auto result = run();
    EXPECT_TRUE(result && result->succeeded == 1) << complete("stripes").dump();
    const fs::path out = scratch_ / "out/stripes-45x0.png";
    EXPECT_EQ(image_header(out, "width"), "45");
    const auto r =
        platform::run_process({.program = "/usr/bin/vips", .args = {"deviate", out.string()}});
    fs::remove_all(scratch_ / "out");
    return r && r->succeeded() ? std::stod(r->out) : -1.0;
  };
  const double sharpened = spread_of_size_output();
  // The same plan on a vips build that lacks the operation.
  queue_.shared_map->with_lock([](auto& entries) {
    for (auto& [key, help] : entries)
      if (key.ends_with("::sharpen")) help.clear();
  });
  const double plain = spread_of_size_output();
  ASSERT_GT(plain, 0);
  EXPECT_GT(sharpened, plain + 5) << "sharpened " << sharpened << ", plain " << plain;
}

TEST_F(ConvertAllOutcomeTest, TheWatermarkCoversSizeOutputsAtItsOpacity) {
  // A white mark at half opacity, as wide as the picture, on a black picture: grey everywhere.
  // Saved as PNG from a JPEG, so that no revert to the source can stand in for the output.
  const fs::path black = picture("dark.jpg", [](const std::string& path) {
    run_tool("/usr/bin/vips", {"black", path, "64", "48", "--bands", "3"});
  });
  settings_.target = "png";
  const fs::path mark = testing::make_flat_grey(scratch_.path(), "mark.png", 64, 255);
  settings_.watermark.enable = true;
  settings_.watermark.image_path = mark.string();
  settings_.watermark.scale = 100;
  settings_.watermark.margin = 0;
  settings_.watermark.opacity = 50;
  settings_.sizes = {{.width = 32, .height = std::nullopt, .strategy = 1}};
  queue_file(black, "JPG");
  const auto result = run();
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->succeeded, 1u) << complete("dark").dump();
  for (const char* name : {"dark.png", "dark-32x0.png"}) {
    SCOPED_TRACE(name);
    const std::pair<int, int> points[] = {{1, 1}, {15, 12}, {30, 22}};
    for (const auto& [x, y] : points)
      EXPECT_NEAR(first_band_at(scratch_ / "out" / name, x, y), 127.5, 20) << x << "," << y;
  }
}

TEST_F(ConvertAllOutcomeTest, PdfAttemptsGoOnUntilOneFitsAndNoFurther) {
  settings_.ghostscript_cmd_path = counting_gs().string();
  settings_.target_size.enabled = true;
  settings_.target_size.allow_quality = true;
  settings_.target_size.allow_downscale = true;
  const std::size_t attempts = infra::processor::pdf_attempt_list(settings_).size();
  ASSERT_GT(attempts, 2u);

  // A target nothing reaches: every attempt runs, and the smallest result is kept.
  settings_.target_size.bytes = 1;
  queue({kSources[6]});
  ASSERT_TRUE(run());
  EXPECT_EQ(gs_runs(), attempts);

  // A target the first attempt reaches already: one run.
  fs::remove(scratch_ / "gs.log");
  fs::remove(scratch_ / "out/doc.pdf");
  settings_.target_size.bytes = 100'000'000;
  queue({kSources[6]});
  ASSERT_TRUE(run());
  EXPECT_EQ(gs_runs(), 1u);
}

TEST_F(ConvertAllOutcomeTest, BackupCopiesGoWithTheirSuccessfulFiles) {
  queue({kSources[0], kSources[1], kSources[6]});
  const auto backups = queue_.items.with([](auto& items) {
    std::vector<fs::path> paths;
    for (const auto& item : items) paths.push_back(item.backup_path);
    return paths;
  });
  ASSERT_TRUE(backups);
  ASSERT_EQ(backups->size(), 3u);
  for (const auto& backup : *backups) ASSERT_TRUE(fs::exists(backup)) << backup;
  const auto result = run();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->succeeded, 3u);
  for (const auto& backup : *backups) EXPECT_FALSE(fs::exists(backup)) << backup;
}

// The outputs the batch writes join their row's files, so the compare view may read them wherever
// they were written: each before the event that tells the page of it. A failure admits nothing.
TEST_F(ConvertAllTest, AWrittenOutputJoinsItsRowBeforeThePageHearsOfIt) {
  queue({kSources[0], kSources[8]});
  context::ListedFiles listed;
  struct CheckingSink : RecordingSink {
    context::ListedFiles* listed = nullptr;
    std::vector<std::string> admitted_on_arrival;
    std::expected<void, std::string> send(platform::EventName name,
                                          const nlohmann::ordered_json& payload) override {
      if (name == infra::processor::kConversionCompleteEvent &&
          !payload["path"].get<std::string>().empty() &&
          listed->admits(fs::canonical(payload["path"].get<std::string>())))
        admitted_on_arrival.push_back(payload["id"]);
      return RecordingSink::send(name, payload);
    }
  } sink;
  sink.listed = &listed;
  Guarded<AppConfig> live(settings_);
  const auto result = commands::convert_all({.events = sink,
                                             .app_config = live,
                                             .queue = queue_,
                                             .vips_locations = {},
                                             .permits = 1,
                                             .listed = &listed},
                                            {});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, (infra::processor::ConvertAllResult{.succeeded = 1, .failed = 1}));
  EXPECT_EQ(sink.admitted_on_arrival, std::vector<std::string>{"id-rotated"});
  EXPECT_TRUE(listed.admits(fs::canonical(scratch_ / "out/rotated.jpg")));
  EXPECT_EQ(files_in(scratch_ / "out"), std::set<std::string>{"rotated.jpg"});
}

TEST_F(ConvertAllTest, TheBatchsToolsRunAtTheProgramsPriority) {
  const fs::path seen = scratch_ / "priority.log";
  // The niceness of every vips child.
  scratch_.script("bin/vips", "nice >> '" + seen.string() + "'\nexec /usr/bin/vips \"$@\"");
  errno = 0;
  const int own = ::getpriority(PRIO_PROCESS, 0);
  ASSERT_EQ(errno, 0);
  queue({kSources[0]});
  ASSERT_TRUE(run());
  std::set<std::string> values;
  std::istringstream lines(read_bytes(seen));
  for (std::string line; std::getline(lines, line);) values.insert(line);
  EXPECT_EQ(values, std::set<std::string>{std::to_string(own)});
}

}  // namespace
}  // namespace glimmerfold
