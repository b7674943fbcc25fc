#include "infra/processor/events.hpp"

#include <gtest/gtest.h>

#include "infra/processor/codes.hpp"
#include "infra/processor/outcome.hpp"
#include "infra/work/notify.hpp"
#include "support/recording_sink.hpp"

namespace glimmerfold::infra::processor {
namespace {

using glimmerfold::testing::RecordedEvent;
using glimmerfold::testing::RecordingSink;
using nlohmann::ordered_json;

TEST(ProgressEvents, PayloadsHaveTheirKeysInOrder) {
  RecordingSink sink;
  const work::QueueItem item{.id = "f1",
                             .name = "a",
                             .ext = "PNG",
                             .format = config::InputFormat::named("png"),
                             .source_path = "/in/a.png",
                             .backup_path = "/tmp/b",
                             .size = 900};
  emit(sink, ConversionStartPayload{.id = "f1"});
  emit(sink, ConversionCompletePayload{.id = "f1",
                                       .path = "/out/a.webp",
                                       .size = 400,
                                       .before_size = 900,
                                       .target_reached = true,
                                       .error = std::nullopt});
  report_file_end({.events = sink}, item, FileSkipped{});
  emit(sink, ConversionStatPayload{.count = 2, .savings = -15, .time = 1234});
  work::emit_notify(sink, "warn", kWatermarkNoComposite, "watermark skipped");
  work::emit_file_notify(sink, "warn", kFileFailed, item, "watermark image missing");

  const std::vector<RecordedEvent> expected = {
      {"conversion:start", ordered_json{{"id", "f1"}}},
      {"conversion:complete", ordered_json{{"id", "f1"},
                                           {"path", "/out/a.webp"},
                                           {"size", 400},
                                           {"beforeSize", 900},
                                           {"targetReached", true}}},
      {"conversion:complete", ordered_json{{"id", "f1"},
                                           {"path", ""},
                                           {"size", 0},
                                           {"beforeSize", 900},
                                           {"targetReached", false},
                                           {"error", "cancelled"},
                                           {"failure", "cancelled"}}},
      {"conversion:stat", ordered_json{{"count", 2}, {"savings", -15}, {"time", 1234}}},
      {"notify", ordered_json{{"level", "warn"},
                              {"message", "watermark skipped"},
                              {"code", "WATERMARK_NO_COMPOSITE"}}},
      {"notify", ordered_json{{"level", "warn"},
                              {"message", "a: watermark image missing"},
                              {"code", "FILE_FAILED"},
                              {"id", "f1"}}},
  };
  EXPECT_EQ(sink.events(), expected);
  // Key order is part of the format: compare the text too.
  EXPECT_EQ(sink.events()[1].payload.dump(),
            R"({"id":"f1","path":"/out/a.webp","size":400,"beforeSize":900,"targetReached":true})");
  EXPECT_EQ(
      sink.events()[5].payload.dump(),
      R"({"level":"warn","message":"a: watermark image missing","code":"FILE_FAILED","id":"f1"})");
}

config::InputFormat row(std::string_view name) {
  return config::InputFormat::of_name(name);
}

TEST(OutputFormat, FollowsTheTargetAndTheSourcesFormat) {
  struct Case {
    std::string target, source, format;
  };
  const Case cases[] = {
      {"webp", "pdf", "pdf"},
      {"originType", "pdf", "pdf"},
      {"originType", "jpg", "jpg"},
      {"originType", "png", "png"},
      {"originType", "gif", "gif"},
      {"originType", "webp", "webp"},
      {"originType", "tiff", "tiff"},
      {"originType", "avif", "avif"},
      {"originType", "heif", "heif"},
      {"originType", "jxl", "jxl"},
      {"originType", "jp2", "jp2"},
      {"originType", "bmp", "png"},
      {"originType", "svg", "png"},
      {"originType", "", "png"},
      {"webp", "jpg", "webp"},
      {"webp", "bmp", "webp"},
      {"origintype", "jpg", "origintype"},
      {"", "jpg", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(resolve_output_format(c.target, row(c.source)), c.format)
        << c.target << " " << c.source;
}

TEST(SourceFormat, NamesTheFormatOfTheSourcesOwnBytes) {
  for (const char* name : {"pdf", "jpg", "heif", "bmp", "svg", "tiff"})
    EXPECT_EQ(source_format(row(name)), name);
  EXPECT_EQ(source_format(config::InputFormat()), "");
}

}  // namespace
}  // namespace glimmerfold::infra::processor
