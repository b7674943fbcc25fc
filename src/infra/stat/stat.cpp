/*
 * Keeps running totals in stats.json: record_stats loads them, adds a delta and writes the sum
 * back, while load_stats gives them as they stand. load_locked does the reading for both and says
 * how it went, and record_stats decides from that whether the file may be replaced. Reading and
 * writing problems are logged rather than returned by these two, so callers get usable totals
 * either way. The functions that take the mutex must not be called while it is held.
 */
#include "infra/stat/stat.hpp"

#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>

#include "infra/config/data_dir.hpp"
#include "infra/json/record_value.hpp"
#include "log.hpp"
#include "platform/fs.hpp"

namespace glimmerfold::infra::stat {
namespace {

using config::ConfigError;
namespace fs = std::filesystem;

constexpr std::string_view kTarget = "glimmerfold_lib::infra::stat";
constexpr unsigned kStatsFileMode = 0600;

// Serialises every access to stats.json in this process: each load and each whole
// read-add-write of record_stats, from the batch, the watch-folder tasks and get_stats.
std::mutex stats_file_mutex;

// Adds without wrapping. A sum overflows only when both numbers have the same sign, so the sign of
// b tells which limit was passed: max + 1 stays max, min + (-1) stays min.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<std::int64_t>::max()
               : std::numeric_limits<std::int64_t>::min();
}

// The field table supplies both the keys and the members, and ordered_json keeps the table's order
// in the output.
template <typename Record, size_t N>
nlohmann::ordered_json counters_json(const Record& r,
                                     const std::array<CounterField<Record>, N>& fields) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  for (const auto& f : fields) j[std::string(f.key)] = r.*f.member;
  return j;
}

// Format names that are not UTF-8 are kept, so that the dump refuses them.
nlohmann::ordered_json stat_json(const Stat& s) {
  return json::to_json_value(s, json::TextBytes::kKept);
}

// The JSON library throws on text that is not UTF-8; here that becomes an error value. An indent
// of -1 gives one compact line.
std::expected<std::string, ConfigError> dump(const nlohmann::ordered_json& j, int indent) {
  try {
    return j.dump(indent);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(ConfigError::json(e.what()));
  }
}

// What a reading of stats.json found.
enum class Found { Read, Missing, Unreadable, Corrupt };
// totals can be used whatever found says: it is zero for Unreadable and Corrupt, and for Missing
// it holds the imported legacy totals or zero.
struct Loaded {
  Stat totals;
  Found found = Found::Read;
  std::error_code read_error;  // Unreadable: why
  std::string bytes;           // Corrupt: the file's content, for its backup
};

// Called only once stats.json is known to be missing, as the write would replace it. No legacy
// folder, an unreadable file and one that does not parse all give zero totals.
Stat import_legacy_stats(const fs::path& stats_path) {
  auto legacy = config::legacy_data_dir();
  if (!legacy) return {};
  auto text = platform::read_text_file(*legacy / "stats.json");
  if (!text) return {};
  auto totals = parse_stats_json(*text);
  if (!totals) return {};
  log::get(kTarget)->info("imported legacy Glimmerfold 1.x stats.json");
  (void)write_stats_file(stats_path, *totals);  // a failed import write is retried at next load
  return std::move(*totals);
}

// Caller holds stats_file_mutex.
Loaded load_locked(const fs::path& dir) {
  const auto path = dir / "stats.json";
  auto text = platform::read_text_file(path);
  if (!text) {
    // Only a file that is really absent leads to the import; any other read error may hide
    // existing totals, so it is reported as Unreadable.
    if (platform::is_not_found(text.error()))
      return {import_legacy_stats(path), Found::Missing, {}, {}};
    log::get(kTarget)->warn("failed to read stats.json: {}", text.error().message());
    return {{}, Found::Unreadable, text.error(), {}};
  }
  auto totals = parse_stats_json(*text);
  if (!totals) {
    log::get(kTarget)->warn("stats.json corrupted, fallback to zero: {}",
                            totals.error().to_string());
    return {{}, Found::Corrupt, {}, std::move(*text)};
  }
  return {std::move(*totals), Found::Read, {}, {}};
}

std::expected<fs::path, ConfigError> resolve_dir() {
  auto dir = config::data_dir();
  if (!dir) log::get(kTarget)->warn("stats path resolution failed: {}", dir.error());
  return dir;
}

}  // namespace

std::expected<std::string, ConfigError> write_stat_json(const Stat& stat) {
  return dump(stat_json(stat), -1);
}

std::expected<std::string, ConfigError> write_stat_json_pretty(const Stat& stat) {
  return dump(stat_json(stat), 2);
}

std::string write_format_stat_json(const FormatStat& stat) {
  // Only counters go in, no format name, so this dumps directly without the error path of dump.
  return counters_json(stat, kFormatStatCounters).dump();
}

std::string write_format_stat_json_pretty(const FormatStat& stat) {
  return counters_json(stat, kFormatStatCounters).dump(2);
}

// A counter whose delta is below its added_from is left as it was. The per-format counters have no
// such threshold, and a format not seen before starts from a fresh entry.
void merge_stat_delta(Stat& totals, const Stat& delta) {
  for (const auto& f : kStatCounters)
    if (delta.*f.member >= f.added_from)
      totals.*f.member = saturating_add(totals.*f.member, delta.*f.member);
  for (const auto& [name, entry] : delta.by_format) {
    auto& total = totals.by_format[name];
    for (const auto& f : kFormatStatCounters)
      total.*f.member = saturating_add(total.*f.member, entry.*f.member);
  }
}

// Takes no lock itself, because the legacy import calls it with stats_file_mutex held. The text is
// built first, so a format name that cannot be dumped leaves the old file in place.
std::expected<void, ConfigError> write_stats_file(const fs::path& path, const Stat& stat) {
  auto text = write_stat_json_pretty(stat);
  if (!text) return std::unexpected(std::move(text.error()));
  if (auto replaced = platform::replace_file(path, *text, kStatsFileMode, config::kDataDirMode);
      !replaced)
    return std::unexpected(ConfigError::from_io(replaced.error()));
  return {};
}

// Can also write: when stats.json is missing, the load imports legacy totals and saves them.
Stat load_stats() {
  std::lock_guard lock(stats_file_mutex);
  auto dir = resolve_dir();
  if (!dir) return {};
  return std::move(load_locked(*dir).totals);
}

// Returns the new totals even when they could not be saved; a failure to save is only logged.
Stat record_stats(Stat delta) {
  std::lock_guard lock(stats_file_mutex);
  auto dir = resolve_dir();
  if (!dir) {
    // Without a data folder the delta is still merged into zero totals, so that the added_from
    // thresholds apply as usual.
    Stat totals;
    merge_stat_delta(totals, delta);
    return totals;
  }
  auto loaded = load_locked(*dir);
  merge_stat_delta(loaded.totals, delta);
  auto logger = log::get(kTarget);
  const auto path = *dir / "stats.json";

  // With 10 on disk but unreadable and a delta of 1, the caller gets 1 and the file keeps its 10.
  if (loaded.found == Found::Unreadable) {
    // Writing now would replace totals that are still on disk with this delta alone.
    logger->warn("failed to persist stats: {}", ConfigError::from_io(loaded.read_error));
    return std::move(loaded.totals);
  }
  if (loaded.found == Found::Corrupt) {
    // The corrupt file is about to be replaced: keep its bytes for whoever wants to mend it.
    auto kept = platform::replace_file(*dir / "stats.json.bak", loaded.bytes, kStatsFileMode,
                                       config::kDataDirMode);
    // Without the backup the corrupt file may be the only copy of its content, so it is not
    // replaced.
    if (!kept) {
      logger->warn("failed to persist stats: {}", ConfigError::from_io(kept.error()));
      return std::move(loaded.totals);
    }
  }
  // Reached after a good read, a missing file or a corrupt one that has been backed up.
  if (auto written = write_stats_file(path, loaded.totals); !written)
    logger->warn("failed to persist stats: {}", written.error());
  return std::move(loaded.totals);
}

}  // namespace glimmerfold::infra::stat
