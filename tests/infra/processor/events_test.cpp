/*
 * Checks what the processor tells the interface and how it names formats. Payloads are sent
 * through the emit functions into a recording sink, which keeps event names and JSON in order, and
 * the whole list is then compared at once. The format tests are tables of inputs for two pure
 * lookups: one picks the format to write from the target and the MIME type, the other names the
 * format that the source already has.
 */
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

// The calls below and the expected list must stay in the same order, since the sink records events
// as they come and two of them are later picked by index.
TEST(ProgressEvents, PayloadsHaveTheirKeysInOrder) {
  RecordingSink sink;
  const work::QueueItem item{.id = "f1",
                             .name = "a",
                             .ext = "PNG",
                             .mime = "image/png",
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
  // A skipped file still ends with a "conversion:complete" event: the path is empty, the size is
  // 0, and both error and failure read "cancelled". The size before comes from the item, 900 here.
  report_file_end({.events = sink}, item, FileSkipped{});
  // Savings can be negative, when the outputs take more room than their sources.
  emit(sink, ConversionStatPayload{.count = 2, .savings = -15, .time = 1234});
  work::emit_notify(sink, "warn", kWatermarkNoComposite, "watermark skipped");
  // Unlike the general notice above, this one puts the item's name before the message and adds its
  // id: "a: watermark image missing" for "f1".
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

// A PDF stays a PDF whatever the target. Otherwise "originType" follows the MIME type, and another
// target is returned as it is.
TEST(OutputFormat, FollowsTheTargetAndTheMimeType) {
  struct Case {
    std::string target, mime, format;
  };
  // Case counts differently by branch: "Application/PDF" is still a PDF, but "IMAGE/JPEG" is not
  // recognised and falls back to png, as bmp and svg do. The target must match "originType"
  // exactly, so "origintype" and even an empty target come back unchanged.
  const Case cases[] = {
      {"webp", "application/pdf", "pdf"},
      {"originType", "Application/PDF", "pdf"},
      {"originType", "image/jpeg", "jpg"},
      {"originType", "image/jpg", "jpg"},
      {"originType", "image/png", "png"},
      {"originType", "image/gif", "gif"},
      {"originType", "image/webp", "webp"},
      {"originType", "image/tiff", "tiff"},
      {"originType", "image/avif", "avif"},
      {"originType", "image/heif", "heif"},
      {"originType", "image/heic", "heif"},
      {"originType", "image/jxl", "jxl"},
      {"originType", "image/jp2", "jp2"},
      {"originType", "image/bmp", "png"},
      {"originType", "image/svg+xml", "png"},
      {"originType", "IMAGE/JPEG", "png"},
      {"webp", "image/jpeg", "webp"},
      {"webp", "image/bmp", "webp"},
      {"origintype", "image/jpeg", "origintype"},
      {"", "image/jpeg", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(resolve_output_format(c.target, c.mime), c.format) << c.target << " " << c.mime;
}

// Unlike the output format, this has no png fallback for the types listed: bmp and svg keep their
// own names, because the bytes described are the source's.
TEST(SourceFormat, NamesTheFormatOfTheSourcesOwnBytes) {
  struct Case {
    std::string mime, ext, format;
  };
  const Case cases[] = {
      {"application/PDF", "PDF", "pdf"}, {"image/jpeg", "JPEG", "jpg"},
      {"image/heic", "HEIC", "heif"},    {"image/bmp", "BMP", "bmp"},
      {"image/svg+xml", "svg", "svg"},   {"image/tiff", "tiff", "tiff"},
  };
  for (const auto& c : cases) EXPECT_EQ(source_format(c.mime, c.ext), c.format) << c.mime;
}

}  // namespace
}  // namespace glimmerfold::infra::processor
