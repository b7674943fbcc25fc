#include "infra/json/record_value.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "infra/json/record_writer.hpp"
#include "infra/json/text_record_reader.hpp"
#include "infra/json/value_record_decoder.hpp"
#include "infra/processor/events.hpp"
#include "infra/vision/engine_download.hpp"
#include "infra/watcher/service.hpp"
#include "infra/watcher/watched_job.hpp"

namespace glimmerfold::infra::json {
namespace {

struct Signed {
  std::int64_t value = 0;
};

}  // namespace

template <>
struct RecordInfo<Signed> {
  static constexpr std::string_view kName = "Signed";
  static constexpr std::tuple kFields{field("value", &Signed::value)};
};

namespace {

TEST(SignedSixtyFour, RoundTripsThroughTheWriterAndBothReaders) {
  for (std::int64_t value :
       {std::int64_t{0}, std::int64_t{-15}, std::int64_t{1} << 53,
        std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
    const std::string text = write_json(Signed{value});
    EXPECT_EQ(text, "{\"value\":" + std::to_string(value) + "}");
    auto read = parse_record_text<Signed>(text);
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_EQ(read->value, value);
    Signed decoded;
    ASSERT_TRUE(decode_json_value(nlohmann::json::parse(text), decoded));
    EXPECT_EQ(decoded.value, value);
    EXPECT_EQ(to_json_value(Signed{value}).dump(), text);
  }
}

TEST(SignedSixtyFour, RefusesWhatDoesNotFit) {
  struct Case {
    std::string text, error;
  };
  const Case cases[] = {
      {R"({"value":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 10"},
      {R"({"value":1.5})", "invalid type: floating point `1.5`, expected i64 at line 1 column 10"},
      {R"({"value":"1"})", "invalid type: string \"1\", expected i64 at line 1 column 10"},
  };
  for (const auto& c : cases) {
    auto read = parse_record_text<Signed>(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error().to_string(), c.error) << c.text;
  }
}

// Each payload as the senders built it by hand before their records had field tables.
TEST(EventPayloadRecords, GiveTheTextTheSendersWroteByHand) {
  struct Case {
    std::string label;
    nlohmann::ordered_json written;
    std::string expected;
  };
  const Case cases[] = {
      {"watch:processed",
       to_json_value(watcher::WatchProcessedPayload{.file = "a.png",
                                                    .output = "/out/a.webp",
                                                    .saved_bytes = -12,
                                                    .plan_name = "Compress",
                                                    .dir = "/in"}),
       R"({"file":"a.png","output":"/out/a.webp","savedBytes":-12,"planName":"Compress","dir":"/in"})"},
      {"watch:error",
       to_json_value(watcher::WatchErrorPayload{.file = "a.png", .dir = "/in", .error = "E"}),
       R"({"file":"a.png","dir":"/in","error":"E"})"},
      {"watch:state",
       to_json_value(watcher::WatchStatePayload{
           .dir = "/in", .state = "WATCH_DIR_MISSING", .reason = "gone"}),
       R"({"dir":"/in","state":"WATCH_DIR_MISSING","reason":"gone"})"},
      {"engine:download with its length",
       to_json_value(vision::EngineDownloadProgress{.id = "infer", .received = 10, .total = 99}),
       R"({"id":"infer","received":10,"total":99})"},
      {"engine:download without",
       to_json_value(vision::EngineDownloadProgress{.id = "infer", .received = 10}),
       R"({"id":"infer","received":10})"},
      {"conversion:stat",
       to_json_value(processor::ConversionStatPayload{.count = 2, .savings = -15, .time = 1234}),
       R"({"count":2,"savings":-15,"time":1234})"},
      {"a text that is not UTF-8",
       to_json_value(work::NotifyPayload{
           .level = "warn", .message = "a\xff: x", .code = "FILE_FAILED", .id = "f1"}),
       "{\"level\":\"warn\",\"message\":\"a\xEF\xBF\xBD: x\",\"code\":\"FILE_FAILED\",\"id\":"
       "\"f1\"}"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.written.dump(), c.expected) << c.label;
}

}  // namespace
}  // namespace glimmerfold::infra::json
