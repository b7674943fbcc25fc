// convert_all end to end with the real vips and Ghostscript: files queued as the interface
// queues them, several plans, cancellation, statistics and the order of events.

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "commands/optimize.hpp"
#include "commands/optimize_batch.hpp"
#include "infra/config/app_config.hpp"
#include "infra/processor/job.hpp"
#include "infra/stat/stat.hpp"
#include "platform/process.hpp"
#include "support/data_folder.hpp"
#include "support/recording_sink.hpp"
#include "support/scoped_env.hpp"
#include "support/scratch_dir.hpp"

namespace glimmerfold {
namespace {

namespace fs = std::filesystem;
using infra::config::AppConfig;
using infra::processor::ConversionQueue;
using infra::processor::EnqueueFileInput;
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

std::string header(const fs::path& image, const std::string& field) {
  const auto r = platform::run_process(
      {.program = "/usr/bin/vipsheader", .args = {"-f", field, image.string()}});
  return r && r->succeeded() ? std::string(r->out.substr(0, r->out.find('\n'))) : "";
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
  std::string mime;
};

const std::vector<Source> kSources = {
    {"rotated", "JPG", "image/jpeg"},  {"alpha", "PNG", "image/png"},
    {"anim", "GIF", "image/gif"},      {"animw", "WEBP", "image/webp"},
    {"scan", "TIFF", "image/tiff"},    {"logo", "SVG", "image/svg+xml"},
    {"doc", "PDF", "application/pdf"}, {"locked", "PDF", "application/pdf"},
    {"broken", "JPG", "image/jpeg"},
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
      ASSERT_TRUE(commands::enqueue_file(queue_, {.id = "id-" + s.name,
                                                  .name = s.name,
                                                  .ext = s.ext,
                                                  .preview = src.string(),
                                                  .mime = s.mime}));
    }
  }

  std::expected<infra::processor::ConvertAllResult, std::string> run(unsigned permits = 0) {
    Guarded<AppConfig> live(infra::config::clone_app_config(settings_));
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
      if (e.payload.contains("id")) by_id[e.payload["id"]].push_back(e);
      if (e.name == "notify" && e.payload["level"] == "warn") {
        const std::string message = e.payload["message"];
        by_id["id-" + message.substr(0, message.find(':'))].push_back(e);
      }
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
  EXPECT_EQ(header(out / "rotated.jpg", "width"), "40");
  EXPECT_EQ(header(out / "anim.gif", "n-pages"), "3");
  EXPECT_EQ(header(out / "animw.webp", "n-pages"), "3");

  ASSERT_NE(complete_of("locked"), nullptr);
  EXPECT_EQ(complete_of("locked")->payload["error"], "PDF_ENCRYPTED");
  ASSERT_NE(complete_of("broken"), nullptr);
  EXPECT_TRUE(std::string(complete_of("broken")->payload["error"]).starts_with("vips "));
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
  for (const auto& e : sink_.events())
    if (e.name == "conversion:complete" && settings_.target_size.enabled) {
      EXPECT_EQ(e.payload["targetReached"].get<bool>(),
                e.payload["size"].get<std::uint64_t>() <= settings_.target_size.bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Plans, ConvertAllPlanTest,
    ::testing::Values(
        PlanCase{"webp", [](AppConfig& s) { s.target = "webp"; },
                 [](const fs::path&, const fs::path& out) {
                   EXPECT_EQ(header(out / "rotated.webp", "width"), "40");
                   EXPECT_EQ(header(out / "alpha.webp", "bands"), "4");
                   EXPECT_TRUE(fs::exists(out / "doc.pdf"));
                 }},
        PlanCase{"sizes",
                 [](AppConfig& s) {
                   s.sizes = {{.width = 20, .height = std::nullopt, .strategy = 1},
                              {.width = std::nullopt, .height = std::nullopt, .strategy = 0}};
                 },
                 [](const fs::path&, const fs::path& out) {
                   EXPECT_EQ(header(out / "alpha-20x0.png", "width"), "20");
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
                   EXPECT_EQ(header(in / "rotated.jpg", "width"), "40");
                 }}),
    [](const auto& info) { return info.param.label; });

TEST_F(ConvertAllTest, CancellingSkipsWaitingFilesAndLeavesNoPartialOutput) {
  queue({kSources[0]});
  for (int i = 1; i < 5; ++i)
    ASSERT_TRUE(commands::enqueue_file(queue_, {.id = "id-copy" + std::to_string(i),
                                                .name = "copy" + std::to_string(i),
                                                .ext = "JPG",
                                                .preview = (scratch_ / "in/rotated.jpg").string(),
                                                .mime = "image/jpeg"}));
  // The first start cancels the batch from the event thread, as the interface's button does.
  struct CancellingSink : RecordingSink {
    ConversionQueue* queue = nullptr;
    std::expected<void, std::string> emit(std::string_view name,
                                          const nlohmann::ordered_json& payload) override {
      if (name == "conversion:start") (void)commands::cancel_convert(*queue);
      return RecordingSink::emit(name, payload);
    }
  } sink;
  sink.queue = &queue_;
  Guarded<AppConfig> live(infra::config::clone_app_config(settings_));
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
  queue({{"warm", "JPG", "image/jpeg"}});
  ASSERT_TRUE(run());
  const std::size_t warm_up = vips_starts();
  queue({{"cold", "JPG", "image/jpeg"}});
  ASSERT_TRUE(run());
  EXPECT_EQ(vips_starts() - warm_up, 1u) << read_bytes(scratch_ / "vips.log");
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
#include "infra/watcher/plan_options.hpp"
#include "support/engine_standin.hpp"

namespace glimmerfold {
namespace {

// The two built-in vision plans, applied to the settings as the plans screen applies them, with
// the stand-in engines installed where the installation puts the real ones.
TEST_F(ConvertAllTest, UpscaleAndCutoutPlansRunTheEngines) {
  testing::install_realesrgan(data_.data());
  testing::install_infer(data_.data());
  const std::string out_dir = settings_.default_out_dir;
  settings_ = infra::watcher::build_watch_job_options(
      settings_, infra::config::build_upscale_plan("upscale", "plans.preset.upscale", true));
  settings_.default_out_dir = out_dir;
  queue({kSources[0], kSources[1], kSources[2], kSources[6]});
  auto result = run();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, (infra::processor::ConvertAllResult{.succeeded = 4, .failed = 0}));
  const fs::path out = scratch_ / "out";
  EXPECT_EQ(header(out / "rotated.jpg", "width"), "80");  // upright 40 wide, twice
  EXPECT_EQ(header(out / "alpha.png", "width"), "128");
  EXPECT_EQ(header(out / "anim.gif", "n-pages"), "3");
  // An upscaled result is never put back to the smaller source.
  ASSERT_NE(complete_of("alpha"), nullptr);
  EXPECT_EQ(complete_of("alpha")->payload["size"].get<std::uint64_t>(),
            fs::file_size(out / "alpha.png"));
  bool skipped = false;
  for (const auto& e : sink_.events())
    skipped |=
        e.name == "notify" && e.payload["message"] == "anim: upscale skipped for animated images";
  EXPECT_TRUE(skipped);

  settings_ = infra::watcher::build_watch_job_options(
      settings_, infra::config::build_cutout_plan("cutout", "plans.preset.cutout", true));
  settings_.default_out_dir = (scratch_ / "cut").string();
  queue({kSources[0], kSources[1]});
  result = run();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->succeeded, 2u);
  EXPECT_EQ(files_in(scratch_ / "cut"), (std::set<std::string>{"rotated.png", "alpha.png"}));
  EXPECT_EQ(header(scratch_ / "cut/rotated.png", "width"), "40");
  bool switched = false;
  for (const auto& e : sink_.events())
    switched |=
        e.name == "notify" && e.payload["message"] == "rotated: cutout needs alpha, saved as PNG";
  EXPECT_TRUE(switched);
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
