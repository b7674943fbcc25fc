#pragma once
// Running totals of every conversion, kept in stats.json in the data folder. Every batch and every
// watched file adds its own totals; the statistics screen reads them.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "infra/config/config_error.hpp"
#include "infra/json/read_error.hpp"
#include "infra/json/record_fields.hpp"

namespace glimmerfold::infra::stat {

// The totals of one output format.
struct FormatStat {
  std::int64_t count = 0;
  std::int64_t saved_bytes = 0;
  bool operator==(const FormatStat&) const = default;
};

// The totals (or a delta: the totals of one batch or one file).
struct Stat {
  std::int64_t byte_count = 0;
  std::int64_t image_count = 0;
  std::int64_t time_count = 0;
  std::int64_t original_byte_count = 0;
  std::int64_t fail_count = 0;
  std::map<std::string, FormatStat, std::less<>> by_format;
  bool operator==(const Stat&) const = default;
};

// One counter of a record, declared once for the writers, the reader and the merge.
template <typename Record>
struct CounterField {
  std::string_view key;
  std::int64_t Record::*member;
  bool required;  // a missing key fails the reading; else it reads as 0
  // Merge: the delta's value is added only when at least this (Stat only).
  std::int64_t added_from;
};

inline constexpr std::array<CounterField<Stat>, 5> kStatCounters{{
    {"byteCount", &Stat::byte_count, true, 1},
    {"imageCount", &Stat::image_count, true, 1},
    {"timeCount", &Stat::time_count, true, 0},
    {"originalByteCount", &Stat::original_byte_count, false, 1},
    {"failCount", &Stat::fail_count, false, 1},
}};
// The sixth key of a Stat, after the counters.
inline constexpr std::string_view kByFormatKey = "byFormat";

inline constexpr std::array<CounterField<FormatStat>, 2> kFormatStatCounters{{
    {"count", &FormatStat::count, true, 0},
    {"savedBytes", &FormatStat::saved_bytes, true, 0},
}};

// Compact JSON text (what the interface receives) and the pretty form of stats.json (two-space
// indent, keys in declared order, no final line break). Fails only with a format name that is
// not UTF-8 text.
std::expected<std::string, config::ConfigError> write_stat_json(const Stat& stat);
std::expected<std::string, config::ConfigError> write_stat_json_pretty(const Stat& stat);
std::string write_format_stat_json(const FormatStat& stat);
std::string write_format_stat_json_pretty(const FormatStat& stat);

// Reads a whole statistics text; the error shows its position (" at line {} column {}").
json::ReadResult<Stat> parse_stats_json(std::string_view text);

// Adds `delta` to `totals`. The five counters only grow (saturating at the largest value); the
// per-format entries follow the delta's sign, saturating both ways.
void merge_stat_delta(Stat& totals, const Stat& delta);

// Replaces the file at `path` with the pretty form of `stat`, atomically.
std::expected<void, config::ConfigError> write_stats_file(const std::filesystem::path& path,
                                                          const Stat& stat);

// The stored totals, or zero totals when they cannot be had (logged). While stats.json does not
// exist, the earlier generation's stats.json is imported and written as the new file.
Stat load_stats();

// Adds `delta` to the stored totals and writes them back; returns the new totals even when the
// write failed. Runs whole under the store's lock, so no concurrent addition is lost.
Stat record_stats(Stat delta);

}  // namespace glimmerfold::infra::stat

// The records as written (stats.json and the statistics command's answer): the counters of the
// tables above in their order, then the formats.
namespace glimmerfold::infra::json {

template <>
struct RecordInfo<stat::FormatStat> {
  using R = stat::FormatStat;
  static constexpr std::string_view kName = "FormatStat";
  static constexpr std::tuple kFields{
      field("count", &R::count).required_in_answers(),
      field("savedBytes", &R::saved_bytes).required_in_answers(),
  };
};

template <>
struct RecordInfo<stat::Stat> {
  using R = stat::Stat;
  static constexpr std::string_view kName = "Stat";
  static constexpr std::tuple kFields{
      field("byteCount", &R::byte_count).required_in_answers(),
      field("imageCount", &R::image_count).required_in_answers(),
      field("timeCount", &R::time_count).required_in_answers(),
      field("originalByteCount", &R::original_byte_count),
      field("failCount", &R::fail_count),
      field(stat::kByFormatKey, &R::by_format),
  };
};

// The counters' tables and the written records name the same keys in the same order.
template <class Record, std::size_t N>
constexpr bool same_counter_keys(const std::array<stat::CounterField<Record>, N>& counters) {
  for (std::size_t i = 0; i < N; ++i)
    if (field_key<Record>(i) != counters[i].key) return false;
  return true;
}
static_assert(same_counter_keys(stat::kStatCounters) &&
              field_key<stat::Stat>(stat::kStatCounters.size()) == stat::kByFormatKey);
static_assert(same_counter_keys(stat::kFormatStatCounters) &&
              field_count<stat::FormatStat> == stat::kFormatStatCounters.size());

}  // namespace glimmerfold::infra::json
