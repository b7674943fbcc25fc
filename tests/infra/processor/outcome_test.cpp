// A file's end, told once whatever its road: the report of each kind of end, then every road of
// a batch (with the real vips and Ghostscript) ending in exactly one report.

#include "infra/processor/outcome.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "infra/config/app_config.hpp"
#include "infra/processor/batch.hpp"
#include "infra/processor/events.hpp"
#include "infra/processor/queue.hpp"
#include "platform/process.hpp"
#include "support/data_folder.hpp"
#include "support/recording_sink.hpp"
#include "support/scratch_dir.hpp"
#include "support/vips_images.hpp"

namespace glimmerfold::infra::processor {
namespace {

namespace fs = std::filesystem;
using glimmerfold::testing::RecordedEvent;
using glimmerfold::testing::RecordingSink;
using nlohmann::ordered_json;

// The files the report said were written, in order; called from the workers.
struct WrittenFiles {
  std::mutex mutex;  // guards `files`; the batch's workers report at once
  std::vector<fs::path> files;
  // The callback keeps a pointer to this object, so the object must outlive the report or batch
  // that was given it. The tests read `files` without the lock, which holds only because they do
  // so after the reporting call has returned.
  std::function<void(const work::QueueItem&, const fs::path&)> hook() {
    return [this](const work::QueueItem&, const fs::path& output) {
      std::lock_guard lock(mutex);
      files.push_back(output);
    };
  }
};

// The id and the size of 900 are those of the one item that the report test uses. An ordered_json
// compares its keys in order, so the order written here is part of what is expected.
ordered_json written_payload(const std::string& path, std::uint64_t size, bool reached) {
  return {{"id", "f1"},
          {"path", path},
          {"size", size},
          {"beforeSize", 900},
          {"targetReached", reached}};
}

// With `failure`, the failure's code travels as its own key.
ordered_json error_payload(const std::string& error, const std::string& failure = {}) {
  // A failure keeps the keys of a written file, with an empty path, a size of zero and no target
  // reached, and adds the error text to them.
  ordered_json payload{
      {"id", "f1"},    {"path", ""}, {"size", 0}, {"beforeSize", 900}, {"targetReached", false},
      {"error", error}};
  // Without a code the key is absent, not empty.
  if (!failure.empty()) payload["failure"] = failure;
  return payload;
}

// The message starts with the item's name without its extension, so it reads "holiday:
// PDF_ENCRYPTED" for holiday.pdf.
RecordedEvent failed_notice(const std::string& text, const std::string& failure = {}) {
  ordered_json payload{
      {"level", "warn"}, {"message", "holiday: " + text}, {"code", "FILE_FAILED"}, {"id", "f1"}};
  if (!failure.empty()) payload["failure"] = failure;
  return {"notify", payload};
}

// A listed file's every end is its row's "conversion:complete"; only a failure adds its notice.
// A watched file tells only what it wrote: its failure is the watch's own event.
TEST(FileEndReport, EachEndIsToldByItsOwnEvents) {
  struct Case {
    std::string label;
    FileEnd end;
    bool listed;
    // Compared as a whole and in order, so an extra event fails the case just as a missing one
    // does; an empty list means that nothing may be sent.
    std::vector<RecordedEvent> events;
    std::vector<fs::path> written;
  };
  const auto complete = [](ordered_json p) { return RecordedEvent{"conversion:complete", p}; };
  // A file skipped after a stop and one stopped while running send the same completion payload;
  // they differ in the notice, which only the second adds. A failure to put the source back has a
  // text but no code, so its payloads carry no "failure" key.
  const std::vector<Case> cases = {
      {"done",
       FileDone{.output = "/out/holiday.webp", .size = 400, .target_reached = true},
       true,
       {complete(written_payload("/out/holiday.webp", 400, true))},
       {"/out/holiday.webp"}},
      {"copied, which no target counts",
       FileCopied{.output = "/out/holiday.png", .size = 900},
       true,
       {complete(written_payload("/out/holiday.png", 900, false))},
       {"/out/holiday.png"}},
      {"skipped after a stop",
       FileSkipped{},
       true,
       {complete(error_payload("cancelled", "cancelled"))},
       {}},
      {"failed",
       FileFailed{
           .code = JobErrorCode::failed, .message = "PDF_ENCRYPTED", .failure = "PDF_ENCRYPTED"},
       true,
       {complete(error_payload("PDF_ENCRYPTED", "PDF_ENCRYPTED")),
        failed_notice("PDF_ENCRYPTED", "PDF_ENCRYPTED")},
       {}},
      {"stopped while running",
       FileFailed{.code = JobErrorCode::cancelled, .message = "cancelled", .failure = "cancelled"},
       true,
       {complete(error_payload("cancelled", "cancelled")), failed_notice("cancelled", "cancelled")},
       {}},
      {"failed putting the source back",
       FileFailed{.code = JobErrorCode::revert_failed,
                  .message = "revert to original bytes failed"},
       true,
       {complete(error_payload("revert to original bytes failed")),
        failed_notice("revert to original bytes failed")},
       {}},
      {"watched, done",
       FileDone{.output = "/out/holiday.webp", .size = 400},
       false,
       {complete(written_payload("/out/holiday.webp", 400, false))},
       {"/out/holiday.webp"}},
      {"watched, failed", FileFailed{.message = "GS_NOT_FOUND"}, false, {}, {}},
      {"watched, skipped", FileSkipped{}, false, {}, {}},
  };
  const work::QueueItem item{.id = "f1",
                             .name = "holiday",
                             .ext = "pdf",
                             .mime = "application/pdf",
                             .source_path = "/in/holiday.pdf",
                             .backup_path = "/tmp/holiday",
                             .size = 900};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Sink and list are new for each case, so a report sent twice cannot hide behind the events of
    // the case before it.
    RecordingSink sink;
    WrittenFiles written;
    report_file_end({.events = sink, .listed = c.listed, .written = written.hook()}, item, c.end);
    EXPECT_EQ(sink.events(), c.events);
    EXPECT_EQ(written.files, c.written);
  }
}

// Every road a batch's file can take, each with its own file in a batch of its own.
class BatchRoadTest : public ::testing::Test {
 protected:
  // Extra sizes and plans are cleared so that one source gives at most one output, and the target
  // "originType" keeps the source's format. Each case then changes only the settings its road
  // needs.
  void SetUp() override {
    settings_ = config::build_default_config();
    settings_.libvips_cmd_path = glimmerfold::testing::kVips.string();
    settings_.ghostscript_cmd_path = "/usr/bin/gs";
    settings_.convert_enable = true;
    settings_.target = "originType";
    settings_.sizes.clear();
    settings_.default_out_dir = (dir_ / "out").string();
    settings_.plans.clear();
  }

  // An ASSERT only leaves the function it stands in, so after a failed tool the test is marked as
  // failed but its caller still runs on and returns a path.
  static void run_tool(const std::string& program, std::vector<std::string> args) {
    const auto r = platform::run_process({.program = program, .args = std::move(args)});
    ASSERT_TRUE(r && r->succeeded()) << program << ": " << (r ? r->err : r.error().message);
  }

  // Noise saved as a JPEG of `quality` in the input folder.
  fs::path noise_jpeg(const std::string& name, int quality, int width, int height) {
    // The uncompressed picture stays outside the input folder, and both names derive from `name`,
    // so cases must use different names to keep their files apart.
    const fs::path v = dir_ / (name + ".v"), file = dir_ / "in" / name;
    fs::create_directories(file.parent_path());
    run_tool("/usr/bin/vips",
             {"gaussnoise", v.string(), std::to_string(width), std::to_string(height)});
    run_tool("/usr/bin/vips",
             {"jpegsave", v.string(), file.string(), "--Q", std::to_string(quality)});
    return file;
  }

  // Gives a one-page PDF that cannot be opened without its user password; an owner password alone
  // would only restrict what a reader may do with it.
  fs::path locked_pdf(const std::string& name) {
    const fs::path ps = dir_.write("p.ps", "%!PS\n100 100 300 300 rectfill showpage\n");
    const fs::path file = dir_ / "in" / name;
    fs::create_directories(file.parent_path());
    run_tool("/usr/bin/gs", {"-q", "-sDEVICE=pdfwrite", "-sOwnerPassword=o", "-sUserPassword=u",
                             "-o", file.string(), ps.string()});
    return file;
  }

  glimmerfold::testing::DataFolder data_;
  glimmerfold::testing::ScratchDir dir_;
  config::AppConfig settings_;
};

// Cancels the batch when its file starts, as Stop given while the job runs.
struct StoppingSink : RecordingSink {
  // Left null, the sink only records.
  std::stop_source* stop = nullptr;
  std::expected<void, std::string> send(platform::EventName name,
                                        const nlohmann::ordered_json& payload) override {
    // The stop is requested before the event is recorded and before send returns, so the sender
    // goes on with its token already cancelled. This puts the stop after the start on every run,
    // with no timing involved.
    if (stop && name == kConversionStartEvent) stop->request_stop();
    return RecordingSink::send(name, payload);
  }
};

// A stop on start is given through the sink, from inside the batch; a stop before the turn is
// requested before the batch is run at all.
enum class Stop { never, when_it_starts, before_its_turn };

// Each row runs as a batch of one file with one permit, so every event in the sink belongs to that
// file. The row then checks the counts, the single completion, the files reported as written and
// the notice of a failure against each other.
TEST_F(BatchRoadTest, EveryRoadEndsInOneReportOfWhatItDid) {
  struct Case {
    std::string label;
    // A function and not a path, so that the file is made only when its row runs, under that row's
    // trace.
    std::function<fs::path()> source;  // the file queued
    std::function<void(config::AppConfig&)> settings;
    Stop stop = Stop::never;
    // The file reported, from the output folder; none for a failure.
    std::optional<std::string> output;
    // False leaves the bytes unchecked; it does not expect them to differ.
    bool source_bytes = false;  // the output holds the source's bytes as they are
    // Called only for rows without an output, so the others leave it empty. It takes the source
    // because the text for an unreadable file is built from that path.
    std::function<std::string(const fs::path& source)> error;
  };
  const auto none = [](config::AppConfig&) {};
  const std::vector<Case> cases = {
      {"an encode",
       [&] { return noise_jpeg("a.jpg", 95, 60, 40); },
       [](config::AppConfig& s) { s.target = "webp"; },
       Stop::never,
       "a.webp",
       false,
       {}},
      {"a copy of the source, conversion being off",
       [&] { return noise_jpeg("b.jpg", 80, 60, 40); },
       [](config::AppConfig& s) { s.convert_enable = false; },
       Stop::never,
       "b.jpg",
       false,
       {}},
      {"the source kept, its encode being bigger",
       [&] { return noise_jpeg("c.jpg", 5, 300, 200); },
       [](config::AppConfig& s) {
         // The option may be unset, and it must hold a value before its fields are assigned.
         if (!s.jpg_option) s.jpg_option.emplace();
         // Noise saved at quality 5 and encoded again at 100 grows far beyond its source, and with
         // no target size set, a larger result in the same format is given up for the source.
         s.jpg_option->q = 100;
         // With all metadata kept there is nothing to take out of the source, so the file put back
         // can match it byte for byte.
         s.jpg_option->keep = "all";
       },
       Stop::never,
       "c.jpg",
       true,
       {}},
      {"bytes of no format the program reads",
       [&] { return dir_.write("in/d.jpg", "this is no picture"); }, none, Stop::never,
       std::nullopt, false, [](const fs::path& source) { return not_a_readable_format(source); }},
      {"a failure with its code", [&] { return locked_pdf("e.pdf"); }, none, Stop::never,
       std::nullopt, false, [](const fs::path&) { return std::string("PDF_ENCRYPTED"); }},
      {"stopped while it runs", [&] { return noise_jpeg("f.jpg", 95, 60, 40); }, none,
       Stop::when_it_starts, std::nullopt, false,
       [](const fs::path&) { return std::string("cancelled"); }},
      {"stopped before its turn", [&] { return noise_jpeg("g.jpg", 95, 60, 40); }, none,
       Stop::before_its_turn, std::nullopt, false,
       [](const fs::path&) { return std::string("cancelled"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path source = c.source();
    // Read before the batch runs, so the size and the bytes compared later are those of the file
    // as it was queued.
    const std::string source_bytes = glimmerfold::testing::read_bytes(source);
    // The extension is passed without its dot. The substr call throws on an empty extension, so
    // each row's file name needs one.
    auto item = prepare_queue_item({.id = "f1",
                                    .name = source.stem().string(),
                                    .ext = source.extension().string().substr(1),
                                    .preview = source.string()});
    ASSERT_TRUE(item) << item.error();
    // A copy for each row, so that one row's settings do not reach the next.
    config::AppConfig settings = settings_;
    if (c.settings) c.settings(settings);
    // Declared before the sink, which may point to it, so that it outlives the sink.
    std::stop_source stop;
    StoppingSink sink;
    if (c.stop == Stop::when_it_starts) sink.stop = &stop;
    if (c.stop == Stop::before_its_turn) stop.request_stop();
    WrittenFiles written;
    vips::HelpCache cache;
    const BatchInput input{.events = sink,
                           .settings = settings,
                           .vips_path = glimmerfold::testing::kVips,
                           .base_directories = {},
                           .help_cache = cache,
                           .cancel = stop.get_token(),
                           .permits = 1,
                           .output_written = written.hook()};
    const auto counts = run_batch(input, {*item});
    // A file skipped because of a stop counts as failed too, so the two counts add up to the one
    // file queued in every row.
    EXPECT_EQ(counts,
              (ConvertAllResult{.succeeded = c.output ? 1u : 0u, .failed = c.output ? 0u : 1u}));

    std::vector<RecordedEvent> ends;
    std::vector<RecordedEvent> notices;
    // The sink also holds other events, such as the start of the conversion, so the two kinds
    // under test are picked out first.
    for (const auto& e : sink.events()) {
      if (e.name == "conversion:complete") ends.push_back(e);
      if (e.name == "notify" && e.payload["code"] == "FILE_FAILED") notices.push_back(e);
    }
    // Must end the test when it fails, since front() on an empty list is undefined.
    ASSERT_EQ(ends.size(), 1u);
    const ordered_json& end = ends.front().payload;
    EXPECT_EQ(end["id"], "f1");
    EXPECT_EQ(end["beforeSize"], source_bytes.size());
    // No row turns on a target size, so none can be reported as reached.
    EXPECT_EQ(end["targetReached"], false);
    if (c.output) {
      const fs::path out = dir_ / "out" / *c.output;
      EXPECT_EQ(end["path"], out.string());
      EXPECT_EQ(end["size"], fs::file_size(out));
      EXPECT_FALSE(end.contains("error"));
      if (c.source_bytes) {
        EXPECT_EQ(glimmerfold::testing::read_bytes(out), source_bytes);
      }
      // Equality with a list of one also rules out the same output being reported twice.
      EXPECT_EQ(written.files, std::vector<fs::path>{out});
      EXPECT_TRUE(notices.empty());
    } else {
      const std::string error = c.error(source);
      EXPECT_EQ(end["path"], "");
      EXPECT_EQ(end["size"], 0);
      EXPECT_EQ(end["error"], error);
      EXPECT_TRUE(written.files.empty());
      // A file that never started is told by its end alone.
      if (c.stop == Stop::before_its_turn) {
        EXPECT_TRUE(notices.empty());
      } else {
        // A file stopped while it runs gets a notice like any other failure.
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices.front().payload["message"], source.stem().string() + ": " + error);
      }
    }
    // Removed so that a file left here cannot pass for the output of the next row.
    fs::remove_all(dir_ / "out");
  }
}

// The code a failure's text is or ends with after ": ", of every module's table; none otherwise.
TEST(FailureCode, IsFoundOnceInTheBackEnd) {
  // The separator is a colon with a space: "attempt 2: GS_TIMEOUT" yields GS_TIMEOUT, while
  // "holiday:GS_TIMEOUT" yields nothing. Codes match by exact case, so "Cancelled" is none, and a
  // text after the separator that is not a known code, such as "No such file", gives none either.
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"PDF_ENCRYPTED", "PDF_ENCRYPTED"},
      {"cancelled", "cancelled"},
      {"attempt 2: GS_TIMEOUT", "GS_TIMEOUT"},
      {"PAGES_NOT_KEPT", "PAGES_NOT_KEPT"},
      {"holiday:GS_TIMEOUT", std::nullopt},
      {"Cancelled", std::nullopt},
      {"read /a.jpg failed: No such file", std::nullopt},
  };
  for (const auto& [text, code] : cases) EXPECT_EQ(failure_code(text), code) << text;
}

}  // namespace
}  // namespace glimmerfold::infra::processor
