// The vision stage with the real vips and the stand-in engines (support/engine_standin).

#include "infra/vision/vision_stage.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "infra/config/app_config.hpp"
#include "infra/processor/naming.hpp"
#include "infra/vision/engine_paths.hpp"
#include "infra/vision/engine_permit.hpp"
#include "infra/work/temp_dir.hpp"
#include "platform/process.hpp"
#include "support/data_folder.hpp"
#include "support/engine_standin.hpp"
#include "support/log_capture.hpp"
#include "support/recording_sink.hpp"
#include "support/scoped_env.hpp"
#include "support/scratch_dir.hpp"
#include "support/vips_images.hpp"

namespace glimmerfold::infra::vision {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::read_bytes;

// A last line without a line break still counts, and a final break adds no empty line: "a\nb\n"
// gives two lines, empty text none. When no break is left, end is npos and the length passed to
// substr exceeds the rest, so substr takes all that remains.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

// Runs the stage on one picture inside a scratch folder. Tests change settings_, item_, vips_ or
// the environment and then call run(), which reads them at that moment. What happened is judged
// from the outcome, the log of the engines, the log of vips and the files left in the work folder.
class VisionStageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Moves the work folder into the scratch folder, so that work_files() sees only what this test
    // left behind.
    env_.set("TMPDIR", (scratch_ / "tmp").string());
    env_.set("GF_ENGINE_LOG", (scratch_ / "engine.log").string());
    env_.set("GF_ENGINE_MODE", std::nullopt);
    env_.set("GF_ENGINE_MODE_UPSCALE", std::nullopt);
    env_.set("GF_ENGINE_MODE_CUTOUT", std::nullopt);
    env_.set("GF_ENGINE_STDERR", std::nullopt);
    fs::create_directories(scratch_ / "tmp");
    // A vips that notes its operations, with the real one behind it.
    vips_ = scratch_.script("bin/vips", "echo \"$1\" >> '" + (scratch_ / "vips.log").string() +
                                            "'\nexec /usr/bin/vips \"$@\"");
    settings_ = config::build_default_config();
    use_source("photo.jpg", "jpg", "jpg");
  }

  // The sizes matter to the width checks: pictures are 24 by 16, the SVG 20 by 10. The backup path
  // is the source itself, so a stage with nothing to do must hand back exactly this file.
  void use_source(const std::string& file, const std::string& ext, const std::string& format) {
    const fs::path src = scratch_ / "src" / file;
    fs::create_directories(src.parent_path());
    if (ext == "svg")
      testing::write_bytes(src,
                           "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='10'>"
                           "<rect width='20' height='10' fill='teal'/></svg>");
    else
      testing::make_photo(src.parent_path(), file, 24, 16);
    item_ = {.id = "id",
             .name = fs::path(file).stem().string(),
             .ext = ext,
             .format = config::InputFormat::of_name(format),
             .source_path = src,
             .backup_path = src,
             .size = fs::file_size(src)};
  }

  // Only what differs from call to call is a parameter. The returned outcome owns the stage's
  // temporary files, so a test has to look at them while it still holds the result.
  std::expected<VisionOutcome, std::string> run(std::stop_token cancel = {},
                                                std::chrono::milliseconds limit = kEngineTimeLimit,
                                                bool gif = false, bool webp = false) {
    return run_vision_stage({.vips_path = vips_,
                             .events = sink_,
                             .settings = settings_,
                             .item = item_,
                             .help_cache = cache_,
                             .cancel = cancel,
                             .source_is_gif = gif,
                             .source_is_multipage_webp = webp,
                             .engine_time_limit = limit});
  }

  // The stage's files left in the work folder.
  std::vector<std::string> work_files() const {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code a work folder that was never made gives an empty list instead of an
    // exception.
    for (const auto& e : fs::directory_iterator(work::app_temp_dir(), ec))
      names.push_back(e.path().filename().string());
    return names;
  }
  std::vector<std::string> engine_log() const {
    // The log may not exist yet: one test polls it before the engine has started and relies on a
    // missing file reading as no lines.
    return lines_of(read_bytes(scratch_ / "engine.log"));
  }
  std::vector<std::string> vips_log() const { return lines_of(read_bytes(scratch_ / "vips.log")); }

  // Asks the installed vipsheader directly and not vips_, so measuring a picture adds nothing to
  // vips.log. If it fails, the empty text matches none of the expected widths.
  static std::string width(const fs::path& image) {
    auto r = platform::run_process(
        {.program = "/usr/bin/vipsheader", .args = {"-f", "width", image.string()}});
    return r ? std::string(platform::trim_unicode_space(r->out)) : std::string();
  }

  testing::ScratchDir scratch_;
  testing::ScopedEnv env_;
  testing::DataFolder data_;
  testing::RecordingSink sink_;
  // Shared by the runs of one test, so what was learnt about a vips build in the first run can
  // still be there in the next.
  vips::HelpCache cache_;
  fs::path vips_;
  config::AppConfig settings_;
  work::QueueItem item_;
};

// Which stage files were made, by kind, in order.
std::vector<std::string> kinds(const std::vector<fs::path>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) {
    const std::string name = f.filename().string();
    EXPECT_TRUE(name.starts_with("glimmerfold.vision.")) << name;
    // The prefix is 19 characters long, and the kind reaches from there to the next dot: what
    // follows "glimmerfold.vision." in a name starting "glimmerfold.vision.up." is read as up.
    std::string kind = name.substr(19, name.find('.', 19) - 19);
    if (kind.size() == 36) kind = "copy";  // the PNG working copy has only the UUID
    out.push_back(kind + f.extension().string());
  }
  return out;
}

// Only the scales 2 and 4 lead to an upscale in these tests; 0, 1, 3 and 8 count as no request and
// not as an error. The result is then the backup path itself, with no temporary files and no
// event.
TEST_F(VisionStageTest, NothingRequestedGivesTheWorkingCopyWithoutAnyTool) {
  for (const std::uint32_t scale : {0u, 1u, 3u, 8u}) {
    settings_.upscale_scale = scale;
    auto r = run();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->path, item_.backup_path);
    EXPECT_FALSE(r->autorotated || r->engine_applied || r->cut_out);
    EXPECT_TRUE(r->temp_files.empty());
  }
  EXPECT_TRUE(sink_.events().empty());
  EXPECT_FALSE(fs::exists(scratch_ / "vips.log"));
}

// Animation is told by the two flags and not by the item, which is still photo.jpg. Skipping is
// not a failure: each of the two runs succeeds with the untouched picture and sends one notice for
// the upscale and then one for the cutout, four in all.
TEST_F(VisionStageTest, AnimatedSourcesSkipTheEnginesWithANoticeEach) {
  settings_.upscale_scale = 4;
  settings_.cutout_enable = true;
  for (const auto& [gif, webp] : {std::pair{true, false}, std::pair{false, true}}) {
    auto r = run({}, kEngineTimeLimit, gif, webp);  // no engine installed: none is looked up
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->path, item_.backup_path);
    EXPECT_FALSE(r->engine_applied);
    EXPECT_TRUE(r->temp_files.empty());
  }
  std::vector<std::string> notices, codes;
  for (const auto& e : sink_.events()) {
    EXPECT_EQ(e.name, "notify");
    EXPECT_EQ(e.payload["level"], "info");
    EXPECT_EQ(e.payload["id"], item_.id);
    notices.push_back(e.payload["message"]);
    codes.push_back(e.payload["code"]);
  }
  EXPECT_THAT(notices, ElementsAre("photo: upscale skipped for animated images",
                                   "photo: cutout skipped for animated images",
                                   "photo: upscale skipped for animated images",
                                   "photo: cutout skipped for animated images"));
  EXPECT_THAT(codes, ElementsAre("UPSCALE_SKIPPED_ANIMATED", "CUTOUT_SKIPPED_ANIMATED",
                                 "UPSCALE_SKIPPED_ANIMATED", "CUTOUT_SKIPPED_ANIMATED"));
}

// Every engine that was asked for is looked up before work begins. In the last case the upscaler
// is installed and could run, yet the missing cutout engine stops the stage first. With both
// missing, the upscaler's error is the one reported.
TEST_F(VisionStageTest, AMissingEngineFailsBeforeAnyVipsCall) {
  struct Case {
    std::uint32_t scale;
    bool cutout;
    bool realesrgan_installed;
    std::string error;
  };
  const Case cases[] = {{4, true, false, "REALESRGAN_NOT_FOUND"},
                        {2, false, false, "REALESRGAN_NOT_FOUND"},
                        {0, true, false, "CUTOUT_NOT_FOUND"},
                        {4, true, true, "CUTOUT_NOT_FOUND"}};
  for (const auto& c : cases) {
    // Takes away an engine installed for an earlier case.
    fs::remove_all(data_.data());
    if (c.realesrgan_installed) testing::install_realesrgan(data_.data());
    settings_.upscale_scale = c.scale;
    settings_.cutout_enable = c.cutout;
    auto r = run();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_FALSE(fs::exists(scratch_ / "vips.log"));
  EXPECT_TRUE(work_files().empty());
}

// The engine is run with a factor of 4 in both rounds. For scale 2 a further step halves its
// result into up2.png: a width of 24 becomes 96 and then 48.
TEST_F(VisionStageTest, UpscaleFourAndTwoWithTheirFilesInOrder) {
  const fs::path exe = testing::install_realesrgan(data_.data());
  for (const std::uint32_t scale : {4u, 2u}) {
    SCOPED_TRACE(scale);
    fs::remove(scratch_ / "engine.log");
    settings_.upscale_scale = scale;
    auto r = run();
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->autorotated && r->engine_applied);
    EXPECT_FALSE(r->cut_out);
    EXPECT_EQ(r->path, r->temp_files.back());
    EXPECT_EQ(width(r->path), scale == 4 ? "96" : "48");
    if (scale == 4) {
      EXPECT_THAT(kinds(r->temp_files), ElementsAre("autorot.jpg", "copy.png", "up.png"));
    } else {
      EXPECT_THAT(kinds(r->temp_files),
                  ElementsAre("autorot.jpg", "copy.png", "up.png", "up2.png"));
    }
    for (const auto& f : r->temp_files) EXPECT_EQ(f.parent_path(), work::app_temp_dir());
    const auto log = engine_log();
    ASSERT_EQ(log.size(), 2u);
    // The indexes follow from the order checked above: 0 is the rotated picture, 1 the PNG copy
    // that the engine reads, 2 the file it writes. The halved file is not part of this command.
    EXPECT_EQ(log[0], "start realesrgan -i " + r->temp_files[1].string() + " -o " +
                          r->temp_files[2].string() + " -s 4 -n realesrgan-x4plus -m " +
                          (exe.parent_path() / "models").string() + " -f png");
    EXPECT_EQ(log[1], "end realesrgan");
    const auto files = r->temp_files;
    // Putting an error in place of the outcome destroys it, and with it the files it owns. The
    // list was copied out beforehand, as it would be gone as well.
    r = std::unexpected(std::string("released"));
    for (const auto& f : files) EXPECT_FALSE(fs::exists(f)) << f;
  }
}

// Without a rotation file the indexes move down by one: for the SVG, temp_files[0] is the PNG copy
// and temp_files[1] the cutout.
TEST_F(VisionStageTest, CutoutAloneAndAfterTheHalvedUpscale) {
  testing::install_realesrgan(data_.data());
  testing::install_infer(data_.data());
  use_source("logo.svg", "svg", "svg");  // no saver: no autorotation file
  settings_.cutout_enable = true;
  auto alone = run();
  ASSERT_TRUE(alone) << alone.error();
  EXPECT_TRUE(alone->cut_out && alone->engine_applied && alone->autorotated);
  EXPECT_THAT(kinds(alone->temp_files), ElementsAre("copy.png", "cut.png"));
  EXPECT_EQ(width(alone->path), "40");  // the SVG is drawn at 144 dpi
  EXPECT_EQ(engine_log().front(), "start infer birefnet -i " + alone->temp_files[0].string() +
                                      " -o " + alone->temp_files[1].string() +
                                      " --mask-as-alpha --model lite -m " +
                                      default_infer_models_dir(data_.data()).string());

  fs::remove(scratch_ / "engine.log");
  use_source("photo.png", "png", "png");
  settings_.upscale_scale = 2;
  settings_.cutout_model = "general";
  auto both = run();
  ASSERT_TRUE(both) << both.error();
  EXPECT_THAT(kinds(both->temp_files),
              ElementsAre("autorot.png", "copy.png", "up.png", "up2.png", "cut.png"));
  EXPECT_EQ(width(both->path), "48");
  const auto log = engine_log();
  // Each engine writes a start and an end line and the upscale goes first, so log[2] is the start
  // of the cutout. Its input is temp_files[3], the halved up2.png, and not the larger up.png.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_THAT(log[2], HasSubstr("start infer birefnet -i " + both->temp_files[3].string() + " "));
  EXPECT_THAT(log[2], HasSubstr("--model general"));
}

TEST_F(VisionStageTest, BothEnginesRunUnderTheToolMemoryCeiling) {
  // A picture too large for the machine must fail in the engine, not exhaust the machine.
  testing::install_realesrgan(data_.data());
  testing::install_infer(data_.data());
  env_.set("GF_ENGINE_LIMITS", (scratch_ / "limits.log").string());
  settings_.upscale_scale = 4;
  settings_.cutout_enable = true;
  auto r = run();
  ASSERT_TRUE(r) << r.error();
  // The expected number is asked of the platform code, so the test holds whatever the ceiling is
  // on the machine that runs it.
  const std::string ceiling = std::to_string(platform::tool_memory_limit());
  EXPECT_THAT(lines_of(read_bytes(scratch_ / "limits.log")),
              ElementsAre("realesrgan as " + ceiling, "infer as " + ceiling));
}

TEST_F(VisionStageTest, WithoutAutorotInTheBuildTheListStartsWithThePngCopy) {
  testing::install_realesrgan(data_.data());
  settings_.upscale_scale = 4;
  testing::LogCapture logs;
  // A build whose help for autorot says nothing.
  vips_ = scratch_.script("bin/vips-noautorot",
                          "[ \"$1\" = autorot ] && exit 1\nexec /usr/bin/vips \"$@\"");
  auto r = run();
  ASSERT_TRUE(r) << r.error();
  EXPECT_THAT(kinds(r->temp_files), ElementsAre("copy.png", "up.png"));
  // An operation that the build does not have is left out silently; a warning is kept for one that
  // is there and fails.
  EXPECT_TRUE(logs.messages(processor::kLogTarget, spdlog::level::warn).empty());

  // A build that has autorot but fails running it: a warning, and the stage goes on.
  vips::HelpCache fresh;
  // This script lets the question for help through, so autorot looks available, and fails only
  // when it is asked to do the work.
  vips_ = scratch_.script("bin/vips-badautorot",
                          "[ \"$1\" = autorot ] && [ \"$2\" != --help-operation ] && "
                          "{ echo 'autorot broke' >&2; exit 1; }\nexec /usr/bin/vips \"$@\"");
  // Called directly because run() would pass cache_, which was filled while the build without
  // autorot was in use. Its answer could hide that this build offers the operation.
  auto again = run_vision_stage({.vips_path = vips_,
                                 .events = sink_,
                                 .settings = settings_,
                                 .item = item_,
                                 .help_cache = fresh,
                                 .cancel = {}});
  ASSERT_TRUE(again) << again.error();
  EXPECT_THAT(kinds(again->temp_files), ElementsAre("copy.png", "up.png"));
  EXPECT_THAT(
      logs.messages(processor::kLogTarget, spdlog::level::warn),
      ElementsAre("autorot before vision failed (photo): autorot broke (vips autorot failed)"));
}

struct FailureCase {
  std::string label;
  std::uint32_t scale;
  bool cutout;
  std::vector<std::pair<std::string, std::string>> env;
  std::string error;
};

// The error depends on what the engine leaves behind. A silent failure gives the exit status,
// known messages turn into codes, and other text is passed on trimmed. A successful exit is not
// enough either: without the output file the stage fails.
TEST_F(VisionStageTest, EngineFailuresGiveTheirTextsAndLeaveNoWorkFile) {
  const fs::path realesrgan = testing::install_realesrgan(data_.data());
  testing::install_infer(data_.data());
  const FailureCase cases[] = {
      {"exit 1, silent", 4, false, {{"GF_ENGINE_MODE", "exit:1"}}, "exit status exit code: 1"},
      {"no gpu",
       4,
       false,
       {{"GF_ENGINE_MODE", "exit:255"}, {"GF_ENGINE_STDERR", "[0] vkCreateInstance failed -9\n"}},
       "REALESRGAN_NO_GPU"},
      {"engine's own text",
       2,
       false,
       {{"GF_ENGINE_MODE", "exit:4"}, {"GF_ENGINE_STDERR", "\n  decode error: bad header \n"}},
       "decode error: bad header"},
      {"upscale without output",
       4,
       false,
       {{"GF_ENGINE_MODE", "no-output"}},
       "realesrgan reported success but output file is missing"},
      {"cutout without output",
       4,
       true,
       {{"GF_ENGINE_MODE_CUTOUT", "no-output"}},
       "infer reported success but output file is missing"},
      {"cutout model text",
       0,
       true,
       {{"GF_ENGINE_MODE", "exit:2"}, {"GF_ENGINE_STDERR", "Error: cutout_model_missing"}},
       "CUTOUT_MODEL_MISSING"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Belongs to the loop body so that its variables are put back before the next case. The cutout
    // case without output, for example, sets only GF_ENGINE_MODE_CUTOUT and needs the upscale
    // before it to work normally.
    testing::ScopedEnv env;
    for (const auto& [k, v] : c.env) env.set(k, v);
    settings_.upscale_scale = c.scale;
    settings_.cutout_enable = c.cutout;
    auto r = run();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    // This includes files from steps that went well: when the cutout fails after an upscale, the
    // upscaled picture has to go too.
    EXPECT_TRUE(work_files().empty()) << ::testing::PrintToString(work_files());
  }

  // No model anywhere: the program itself says so.
  fs::remove_all(default_infer_models_dir(data_.data()));
  settings_.upscale_scale = 0;
  settings_.cutout_enable = true;
  auto r = run();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "CUTOUT_MODEL_MISSING");

  // The upscaler's models lie beside its executable, apart from the cutout models removed above,
  // so each engine's missing models have their own error.
  fs::remove_all(realesrgan.parent_path() / "models");
  settings_.upscale_scale = 4;
  settings_.cutout_enable = false;
  r = run();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "realesrgan models/ folder is missing");
  EXPECT_TRUE(work_files().empty());
}

// A pipe holds only so much before its writer has to wait. A stage that read one pipe to its end
// before the other, or waited for the exit before reading, would hang with this engine.
TEST_F(VisionStageTest, AnEngineFloodingBothPipesStillFinishes) {
  testing::install_realesrgan(data_.data());
  env_.set("GF_ENGINE_MODE", "flood");
  settings_.upscale_scale = 4;
  auto r = run();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(width(r->path), "96");
}

TEST_F(VisionStageTest, TimeLimitAndCancellationKillTheEngine) {
  testing::install_realesrgan(data_.data());
  testing::install_infer(data_.data());
  // The engine would sleep for 60 seconds. Ending within the 30 seconds checked below therefore
  // shows that it was killed and not waited for, while leaving ample room for a slow machine.
  env_.set("GF_ENGINE_MODE", "sleep:60000");
  for (const bool cutout : {false, true}) {
    fs::remove(scratch_ / "engine.log");
    settings_.upscale_scale = cutout ? 0 : 4;
    settings_.cutout_enable = cutout;
    const auto began = std::chrono::steady_clock::now();
    auto r = run({}, 300ms);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), cutout ? "CUTOUT_TIMEOUT" : "REALESRGAN_TIMEOUT");
    EXPECT_LT(std::chrono::steady_clock::now() - began, 30s);
    EXPECT_EQ(engine_log().size(), 1u);  // started, never ended
    EXPECT_TRUE(work_files().empty());
  }

  // Cancelled while the engine runs: killed at once, long before its time limit.
  fs::remove(scratch_ / "engine.log");
  settings_.upscale_scale = 4;
  settings_.cutout_enable = true;
  std::stop_source stop;
  // Cancels from a second thread, as run() blocks this one. It waits for the log so that the stop
  // comes while the engine is running and not before its start.
  std::jthread canceller([&] {
    // Its whole start line, not only the file: a kill between the two leaves an empty log.
    while (engine_log().empty()) std::this_thread::sleep_for(10ms);
    stop.request_stop();
  });
  const auto began = std::chrono::steady_clock::now();
  auto r = run(stop.get_token());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "cancelled");
  EXPECT_LT(std::chrono::steady_clock::now() - began, 30s);
  // The single line is the start of the upscale. The cutout was requested too, but must not begin
  // after the cancellation.
  EXPECT_EQ(engine_log().size(), 1u);
  EXPECT_TRUE(work_files().empty());

  // Cancelled before: the engine is never started.
  fs::remove(scratch_ / "engine.log");
  // A stop source cannot be reset, so this token is already stopped when the stage begins.
  r = run(stop.get_token());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "cancelled");
  EXPECT_FALSE(fs::exists(scratch_ / "engine.log"));
  EXPECT_TRUE(work_files().empty());
}

// Three runs start two engines each, and each engine writes two lines, which makes 12. If two
// engines overlapped, two start lines would follow each other and the strict change of start and
// end would break.
TEST_F(VisionStageTest, TwoStagesNeverRunAnEngineAtTheSameTime) {
  testing::install_realesrgan(data_.data());
  testing::install_infer(data_.data());
  env_.set("GF_ENGINE_MODE", "sleep:300");
  settings_.upscale_scale = 4;
  settings_.cutout_enable = true;
  // Lets the three threads begin together; otherwise the first could be done before the next one
  // starts, and nothing would compete.
  std::latch go(3);
  std::vector<std::expected<VisionOutcome, std::string>> results(3);
  {
    // The inner block joins the threads at its end, so the results and the log are complete when
    // they are read.
    std::vector<std::jthread> jobs;
    for (int i = 0; i < 3; ++i)
      jobs.emplace_back([&, i] {
        go.arrive_and_wait();
        // Each thread writes only its own element of a vector that already has its full size, so
        // no lock is needed.
        results[i] = run();
      });
  }
  for (const auto& r : results) EXPECT_TRUE(r) << r.error();
  const auto log = engine_log();
  ASSERT_EQ(log.size(), 12u);
  for (std::size_t i = 0; i < log.size(); i += 2) {
    EXPECT_TRUE(log[i].starts_with("start ")) << i;
    EXPECT_TRUE(log[i + 1].starts_with("end ")) << i;
  }
}

TEST(EnginePermits, ServesCallersInTheOrderTheyAsked) {
  EnginePermits permits;
  std::vector<int> served;
  std::mutex served_mutex;
  // Declared last and so destroyed first: the threads are joined while the permits, the list and
  // its mutex still exist.
  std::vector<std::jthread> waiters;
  {
    // Held until the block ends, so that all five callers queue up behind it before the first of
    // them is served.
    const auto first = permits.acquire();
    for (int i = 0; i < 5; ++i) {
      waiters.emplace_back([&, i] {
        // Kept until the lambda ends, so the next caller cannot add its number before this one has
        // done so. The list then shows the order in which permits were given.
        const auto permit = permits.acquire();
        std::lock_guard lock(served_mutex);
        served.push_back(i);
      });
      // The next waiter starts only once this one is in line.
      while (permits.in_line() != static_cast<std::uint64_t>(i) + 2)
        std::this_thread::sleep_for(1ms);
    }
  }
  // Joins the threads, after which served can be read without the lock.
  waiters.clear();
  EXPECT_THAT(served, ElementsAre(0, 1, 2, 3, 4));
  EXPECT_EQ(permits.in_line(), 0u);
}

TEST(VisionTempFiles, RemovalLogsFailuresAndGoesOn) {
  testing::ScratchDir dir;
  testing::LogCapture logs;
  const auto a = dir.write("a", "x");
  const auto b = dir.write("b", "x");
  // The missing file stands between two real ones, so the removal of b shows that a failure does
  // not end the loop.
  remove_temp_files({a, dir / "missing", b});
  EXPECT_FALSE(fs::exists(a));
  EXPECT_FALSE(fs::exists(b));
  EXPECT_THAT(logs.messages(std::string(kJobLogTarget), spdlog::level::debug),
              ElementsAre("vision temp cleanup failed (" + (dir / "missing").string() +
                          "): No such file or directory (os error 2)"));
}

}  // namespace
}  // namespace glimmerfold::infra::vision
