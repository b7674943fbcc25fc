/*
 * Checks how a statistics record is parsed from JSON, written back, merged with a delta and kept
 * on disk. The first tests call the parser, writer and merge directly and pin exact texts. The
 * StatStore tests go through load_stats and record_stats: a record call reads the stored totals,
 * adds the delta, writes the indented form and returns the sum. They share a data folder, a legacy
 * folder and a log capture, because a failure is reported through the log while the call still
 * returns totals.
 */
#include "infra/stat/stat.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <thread>
#include <variant>

#include "support/data_folder.hpp"
#include "support/file_size_limit.hpp"
#include "support/log_capture.hpp"

namespace glimmerfold::infra::stat {
namespace {

namespace fs = std::filesystem;
using glimmerfold::testing::DataFolder;
using glimmerfold::testing::LogCapture;
using glimmerfold::testing::read_bytes;
using glimmerfold::testing::ScopedEnv;
using glimmerfold::testing::write_bytes;
using spdlog::level::info;
using spdlog::level::warn;

// Captured messages are filtered by this target and a level, so the expected lists hold only the
// statistics code's own lines.
constexpr std::string_view kTarget = "glimmerfold_lib::infra::stat";
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Five arguments share one type, so a swapped pair still compiles. The order is that of the JSON
// array form: make(1, 2, 3, 0, 0) equals "[1, 2, 3]".
Stat make(std::int64_t bytes, std::int64_t images, std::int64_t time, std::int64_t original,
          std::int64_t fails, std::map<std::string, FormatStat, std::less<>> formats = {}) {
  return {bytes, images, time, original, fails, std::move(formats)};
}

TEST(ParseStatsJson, ReadsBothFormsAndRefusesWhatIsNotAStatistic) {
  struct Case {
    std::string text;
    std::variant<Stat, std::string> expected;  // the record, or the error's message
  };
  const std::vector<Case> cases = {
      {R"({"byteCount": 10, "imageCount": 2, "timeCount": 30, "originalByteCount": 40,
          "failCount": 1, "byFormat": {"webp": {"count": 2, "savedBytes": -5}}})",
       make(10, 2, 30, 40, 1, {{"webp", {2, -5}}})},
      {"\n{\"timeCount\":3,\"imageCount\":2,\"byteCount\":1}\r\n\t ", make(1, 2, 3, 0, 0)},
      {R"({"byteCount":1,"imageCount":2,"timeCount":3,"extra":[{"a":[null,true]}],"extra":1})",
       make(1, 2, 3, 0, 0)},
      {R"({"byteCount":-9223372036854775808,"imageCount":9223372036854775807,"timeCount":0})",
       make(kMin, kMax, 0, 0, 0)},
      {R"({"byteCount":1,"imageCount":1,"timeCount":1,"byFormat":{"png":{"count":1,"savedBytes":1},"p\u006eg":{"savedBytes":7,"count":9,"x":0}}})",
       make(1, 1, 1, 0, 0, {{"png", {9, 7}}})},
      {"[1, 2, 3]", make(1, 2, 3, 0, 0)},
      {R"([1,2,3,4,5,{"jpg":[6,7]}])", make(1, 2, 3, 4, 5, {{"jpg", {6, 7}}})},
      {"[]", "invalid length 0, expected struct Stat with 6 elements"},
      {"[1, 2]", "invalid length 2, expected struct Stat with 6 elements"},
      {"[1,2,3,4,5,{},7]", "trailing characters"},
      {"[1,2,3,]", "trailing comma"},
      {"[1,2,3", "EOF while parsing a list"},
      {"{}", "missing field `byteCount`"},
      {R"({"byteCount":1,"imageCount":2,"failCount":0})", "missing field `timeCount`"},
      {R"({"byteCount":1,"imageCount":2,"timeCount":12.0})",
       "invalid type: floating point `12.0`, expected i64"},
      {R"({"byteCount":1,"imageCount":2,"timeCount":-0})",
       "invalid type: floating point `-0.0`, expected i64"},
      {R"({"byteCount":9223372036854775808,"imageCount":2,"timeCount":3})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"byteCount":"5","imageCount":2,"timeCount":3})",
       "invalid type: string \"5\", expected i64"},
      {R"({"byteCount":1,"byteCount":1,"imageCount":2,"timeCount":3})",
       "duplicate field `byteCount`"},
      {R"({"byteCount":1,"imageCount":2,"timeCount":3,"byFormat":{},"byFormat":{}})",
       "duplicate field `byFormat`"},
      {R"({"byteCount":1,"imageCount":2,"timeCount":3,"byFormat":[]})",
       "invalid type: sequence, expected a map"},
      {R"({"byteCount":1,"imageCount":2,"timeCount":3,"byFormat":{"gif":{"count":1}}})",
       "missing field `savedBytes`"},
      {R"({"byteCount":1,"imageCount":2,"timeCount":3,"byFormat":{"gif":[1]}})",
       "invalid length 1, expected struct FormatStat with 2 elements"},
      {R"({"byteCount":1,"imageCount":2,"timeCount":3,"byFormat":{"gif":null}})",
       "invalid type: null, expected struct FormatStat"},
      {R"({"byteCount":1,"imageCount":2,"timeCount":3,})", "trailing comma"},
      {R"({"byteCount":1 "imageCount":2})", "expected `,` or `}`"},
      {R"({"byteCount" 1})", "expected `:`"},
      {R"({"byteCount":1,"imageCount":2,"timeCount":3} {})", "trailing characters"},
      {"\xEF\xBB\xBF{\"byteCount\":1,\"imageCount\":2,\"timeCount\":3}", "expected value"},
      {"", "EOF while parsing a value"},
      {"null", "invalid type: null, expected struct Stat"},
      {"7", "invalid type: integer `7`, expected struct Stat"},
      {R"({"byteCount":1)", "EOF while parsing an object"},
  };
  for (const auto& c : cases) {
    auto got = parse_stats_json(c.text);
    if (const auto* stat = std::get_if<Stat>(&c.expected)) {
      // The assertion stops the test before the dereference below, which would be undefined on a
      // failed parse.
      ASSERT_TRUE(got) << c.text << ": " << got.error().to_string();
      EXPECT_EQ(*got, *stat) << c.text;
    } else {
      ASSERT_FALSE(got) << c.text;
      // Only the message is compared here; the position is part of to_string(), which
      // ErrorShowsItsPosition covers.
      EXPECT_EQ(got.error().message, std::get<std::string>(c.expected)) << c.text;
    }
  }
}

TEST(ParseStatsJson, ErrorShowsItsPosition) {
  // Lines and columns count from 1, and the column is that of the value's first character: two
  // spaces, eleven characters of quoted name, a colon and a space put the 1 at column 16.
  auto got = parse_stats_json("{\n  \"byteCount\": 1.5}");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().to_string(),
            "invalid type: floating point `1.5`, expected i64 at line 2 column 16");
}

TEST(WriteStatJson, WritesKeysInOrderInBothForms) {
  const auto stat = make(1, 2, 3, -4, 5, {{"avif", {6, -7}}, {"jpg", {8, 9}}});
  EXPECT_EQ(write_stat_json(stat).value(),
            R"({"byteCount":1,"imageCount":2,"timeCount":3,"originalByteCount":-4,)"
            R"("failCount":5,"byFormat":{"avif":{"count":6,"savedBytes":-7},)"
            R"("jpg":{"count":8,"savedBytes":9}}})");
  EXPECT_EQ(write_stat_json_pretty(stat).value(), R"({
  "byteCount": 1,
  "imageCount": 2,
  "timeCount": 3,
  "originalByteCount": -4,
  "failCount": 5,
  "byFormat": {
    "avif": {
      "count": 6,
      "savedBytes": -7
    },
    "jpg": {
      "count": 8,
      "savedBytes": 9
    }
  }
})");
  // An empty map stays on one line as {} even in the indented form, and zero fields are written,
  // not left out.
  EXPECT_EQ(write_stat_json_pretty(Stat{}).value(), R"({
  "byteCount": 0,
  "imageCount": 0,
  "timeCount": 0,
  "originalByteCount": 0,
  "failCount": 0,
  "byFormat": {}
})");
  EXPECT_EQ(write_format_stat_json({1, -2}), R"({"count":1,"savedBytes":-2})");
  EXPECT_EQ(write_format_stat_json_pretty({1, -2}), "{\n  \"count\": 1,\n  \"savedBytes\": -2\n}");
  // A written record reads back as itself.
  EXPECT_EQ(parse_stats_json(write_stat_json_pretty(stat).value()).value(), stat);
  // The byte 0xff cannot occur in UTF-8, so a format name holding it makes the writer return an
  // error instead of invalid JSON.
  EXPECT_FALSE(write_stat_json(make(0, 0, 0, 0, 0, {{"\xff", {}}})));
}

TEST(MergeStatDelta, GrowsCountersOnlyAndSaturates) {
  struct Case {
    Stat totals, delta, expected;
  };
  // In the per-format row the delta's byte count of -5 is ignored, yet its formats still merge:
  // png goes from {2, 10} to {2 + 1, 10 - 30}, which is {3, -20}. Names are compared with case, so
  // "PNG" and "png" remain two entries. In the last row kMax - 1 plus 5 stops at kMax, and kMin +
  // 1 minus 5 stops at kMin.
  const std::vector<Case> cases = {
      {make(10, 1, 5, 100, 2), make(3, 1, 7, 50, 1), make(13, 2, 12, 150, 3)},
      // Negative values never lower the counters; zeros change nothing.
      {make(10, 1, 5, 100, 2), make(-3, -1, -7, -50, -1), make(10, 1, 5, 100, 2)},
      {make(10, 1, 5, 100, 2), make(0, 0, 0, 0, 0), make(10, 1, 5, 100, 2)},
      // Per-format entries follow the delta's sign and are created when missing.
      {make(0, 0, 0, 0, 0, {{"png", {2, 10}}}),
       make(-5, 0, 0, 0, 0, {{"png", {1, -30}}, {"webp", {1, 4}}}),
       make(0, 0, 0, 0, 0, {{"png", {3, -20}}, {"webp", {1, 4}}})},
      {make(0, 0, 0, 0, 0, {{"PNG", {1, 1}}}), make(0, 0, 0, 0, 0, {{"png", {1, 1}}}),
       make(0, 0, 0, 0, 0, {{"PNG", {1, 1}}, {"png", {1, 1}}})},
      // Additions stop at the ends of the range instead of wrapping.
      {make(kMax - 1, kMax, 0, 0, 0, {{"jpg", {kMax, kMin + 1}}}),
       make(5, 1, kMax, 0, 0, {{"jpg", {1, -5}}}),
       make(kMax, kMax, kMax, 0, 0, {{"jpg", {kMax, kMin}}})},
  };
  // Each case is copied because the merge changes its totals in place and the table is const.
  for (auto c : cases) {
    merge_stat_delta(c.totals, c.delta);
    EXPECT_EQ(c.totals, c.expected) << write_stat_json(c.expected).value();
  }
}

// Each test gets a new fixture, hence its own folders and captured lines. load_stats and
// record_stats take no path; they find the data folder through the environment, which is why some
// tests change variables such as GLIMMERFOLD_DATA_DIR.
class StatStore : public ::testing::Test {
 protected:
  fs::path stats() const { return folder.data() / "stats.json"; }
  fs::path legacy_stats() const { return folder.legacy() / "stats.json"; }
  DataFolder folder;
  LogCapture capture;
};

TEST_F(StatStore, FirstRunStartsFromZeroAndTheFirstBatchCreatesTheFile) {
  EXPECT_EQ(load_stats(), Stat{});
  // Loading is read-only when there is nothing to import: it must not even create the folder.
  EXPECT_FALSE(fs::exists(folder.data()));
  const auto delta = make(5, 1, 9, 20, 0, {{"webp", {1, 5}}});
  EXPECT_EQ(record_stats(delta), delta);
  EXPECT_EQ(read_bytes(stats()), write_stat_json_pretty(delta).value());
  EXPECT_EQ(record_stats(delta), make(10, 2, 18, 40, 0, {{"webp", {2, 10}}}));
  EXPECT_EQ(load_stats(), make(10, 2, 18, 40, 0, {{"webp", {2, 10}}}));
  // A missing file is the normal first run, so it must not log a warning as a corrupt one does.
  EXPECT_TRUE(capture.lines().empty());
}

TEST_F(StatStore, OlderFileGainsAllKeysAtTheNextRecord) {
  write_bytes(stats(), R"({"byteCount":1,"imageCount":1,"timeCount":1})");
  EXPECT_EQ(load_stats(), make(1, 1, 1, 0, 0));
  // The delta touches only time and fails, giving 1 + 1 = 2 and 0 + 1 = 1; the rewritten file then
  // has all six keys, including those the older one lacked.
  record_stats(make(0, 0, 1, 0, 1));
  EXPECT_EQ(read_bytes(stats()), write_stat_json_pretty(make(1, 1, 2, 0, 1)).value());
}

TEST_F(StatStore, ImportsTheLegacyFileOnce) {
  const std::string legacy = R"({"byteCount":7,"imageCount":3,"timeCount":100})";
  write_bytes(legacy_stats(), legacy);
  EXPECT_EQ(load_stats(), make(7, 3, 100, 0, 0));
  EXPECT_EQ(capture.messages(kTarget, info),
            std::vector<std::string>{"imported legacy Glimmerfold 1.x stats.json"});
  // The load itself writes the imported totals to the data folder. That file is what later calls
  // find, and the legacy one stays byte for byte as it was.
  EXPECT_EQ(read_bytes(stats()), write_stat_json_pretty(make(7, 3, 100, 0, 0)).value());
  EXPECT_EQ(read_bytes(legacy_stats()), legacy);

  // Large values make a second import obvious: the result must be 7 + 1, 3 + 1 and 100 + 1, with
  // nothing taken from the changed legacy file.
  write_bytes(legacy_stats(), R"({"byteCount":1000,"imageCount":1000,"timeCount":1000})");
  EXPECT_EQ(record_stats(make(1, 1, 1, 0, 0)), make(8, 4, 101, 0, 0));
  EXPECT_EQ(capture.messages(kTarget, info).size(), 1u);
}

TEST_F(StatStore, LegacyFileThatDoesNotReadIsTriedAgainSilently) {
  write_bytes(legacy_stats(), "{not json");
  EXPECT_EQ(load_stats(), Stat{});
  // No zero record may be written after a failed import, since an existing stats.json would keep
  // the repaired legacy file from being imported on the next load.
  EXPECT_FALSE(fs::exists(stats()));
  EXPECT_TRUE(capture.lines().empty());
  write_bytes(legacy_stats(), R"([1,2,3])");
  EXPECT_EQ(load_stats(), make(1, 2, 3, 0, 0));
}

TEST_F(StatStore, LegacyFolderIsNeverTheDataFolder) {
  ScopedEnv env;
  // Both roles now point at one file. A broken legacy file is passed over silently, so the single
  // warning shows that this one was handled as the data file.
  env.set("GLIMMERFOLD_DATA_DIR", folder.legacy().string());
  write_bytes(folder.legacy() / "stats.json", "{broken");
  EXPECT_EQ(load_stats(), Stat{});
  EXPECT_EQ(capture.messages(kTarget, warn).size(), 1u);
}

TEST_F(StatStore, CorruptFileIsKeptAsBackupBeforeItIsReplaced) {
  const std::string corrupt = R"({"byteCount":1,"imageCount":1,"timeCount":12.0})";
  write_bytes(stats(), corrupt);
  EXPECT_EQ(load_stats(), Stat{});
  // Loading reports the damage but leaves the file alone; the backup is made only when
  // record_stats is about to replace it.
  EXPECT_EQ(read_bytes(stats()), corrupt);
  EXPECT_FALSE(fs::exists(folder.data() / "stats.json.bak"));

  const auto delta = make(2, 1, 3, 4, 0);
  EXPECT_EQ(record_stats(delta), delta);
  EXPECT_EQ(read_bytes(folder.data() / "stats.json.bak"), corrupt);
  EXPECT_EQ(read_bytes(stats()), write_stat_json_pretty(delta).value());
  const std::string line =
      "stats.json corrupted, fallback to zero: invalid type: floating point `12.0`, expected i64 "
      "at line 1 column 43";
  // One line comes from the load and one from the record, each of which read the corrupt file.
  EXPECT_EQ(capture.messages(kTarget, warn), (std::vector<std::string>{line, line}));
}

// A stats.json that is there but cannot be read still holds the totals: it is never replaced by
// one delta.
TEST_F(StatStore, UnreadableFileIsNeitherReplacedNorCountedAsCorrupt) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make_unreadable;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"folder", [](const fs::path& p) { fs::create_directories(p); }, "Is a directory"},
      {"utf16", [](const fs::path& p) { write_bytes(p, std::string("\xff\xfe{\0}\0", 6)); },
       "stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    // A capture for each case keeps the expected list at three lines instead of growing with the
    // earlier case.
    LogCapture lines;
    // The first case leaves a folder named stats.json, which has to go before the next case can
    // write a file there.
    fs::remove_all(folder.data());
    c.make_unreadable(stats());
    // A folder has no bytes to compare, so an empty `before` marks that case and skips the content
    // check below.
    const auto before = fs::is_directory(stats()) ? std::string() : read_bytes(stats());
    EXPECT_EQ(load_stats(), Stat{}) << c.name;
    // The stored totals are unknown here, so the call returns the delta alone, and that sum must
    // not reach the disk.
    EXPECT_EQ(record_stats(make(1, 1, 1, 0, 0)), make(1, 1, 1, 0, 0)) << c.name;
    if (!before.empty()) {
      EXPECT_EQ(read_bytes(stats()), before) << c.name;
    }
    EXPECT_FALSE(fs::exists(folder.data() / "stats.json.bak")) << c.name;
    const auto read_line = "failed to read stats.json: " + c.error;
    // The load logs the read failure once; the record logs it again and then adds that it could
    // not persist.
    EXPECT_EQ(lines.messages(kTarget, warn),
              (std::vector<std::string>{read_line, read_line,
                                        "failed to persist stats: IO error: " + c.error}))
        << c.name;
  }
}

TEST_F(StatStore, FailedWriteStillReturnsTheTotalsAndKeepsTheFile) {
  record_stats(make(1, 1, 1, 0, 0));
  const auto before = read_bytes(stats());
  // The lambda confines the 8-byte limit to this one call, so the write fails while the checks and
  // the later record run without it.
  auto totals = [] {
    glimmerfold::testing::FileSizeLimit limit(8);
    return record_stats(make(1, 1, 1, 0, 0));
  }();

  EXPECT_EQ(totals, make(2, 2, 2, 0, 0));
  EXPECT_EQ(read_bytes(stats()), before);
  EXPECT_EQ(capture.messages(kTarget, warn),
            std::vector<std::string>{"failed to persist stats: IO error: File too large"});
  // The result is 1 + 1 = 2 and not 3: totals are read from the file again, so a delta whose write
  // failed is not carried over in memory.
  EXPECT_EQ(record_stats(make(1, 1, 1, 0, 0)), make(2, 2, 2, 0, 0));
}

TEST_F(StatStore, UnresolvableDataFolderLogsOnceAndWritesNothing) {
  ScopedEnv env;
  env.set("GLIMMERFOLD_DATA_DIR", std::nullopt)
      .set("XDG_DATA_HOME", std::nullopt)
      .set("HOME", std::nullopt);
  // With no path there is nothing to add to, so the delta comes back as the total. Each call logs
  // one line, without a second one about persisting.
  EXPECT_EQ(record_stats(make(1, 1, 1, 0, 0)), make(1, 1, 1, 0, 0));
  EXPECT_EQ(load_stats(), Stat{});
  const std::string line = "stats path resolution failed: Path resolution failed: unknown path";
  EXPECT_EQ(capture.messages(kTarget, warn), (std::vector<std::string>{line, line}));
}

TEST_F(StatStore, ConcurrentRecordsLoseNoAddition) {
  constexpr int kThreads = 6;
  constexpr int kEach = 40;
  {
    // The inner block matters: jthread joins in its destructor, so all the records are finished
    // before the totals are checked.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([t] {
        const std::string format = t % 2 ? "png" : "webp";
        for (int i = 0; i < kEach; ++i) {
          record_stats(make(3, 1, 2, 10, 0, {{format, {1, 3}}}));
          load_stats();  // readers between writers must never meet a half-written file
        }
      });
  }
  // n is 6 * 40 = 240. Three threads record each format, so each has 120 entries and 360 saved
  // bytes, while the totals are 720 bytes, 240 images, 480 time and 2400 original bytes. An even
  // thread count keeps the two halves equal.
  constexpr std::int64_t n = kThreads * kEach;
  EXPECT_EQ(load_stats(), make(3 * n, n, 2 * n, 10 * n, 0,
                               {{"png", {n / 2, 3 * n / 2}}, {"webp", {n / 2, 3 * n / 2}}}));
  // A reader that met a partial file would have logged it as corrupt, so an empty list covers the
  // loads whose results are dropped.
  EXPECT_TRUE(capture.messages(kTarget, warn).empty());
}

}  // namespace
}  // namespace glimmerfold::infra::stat
