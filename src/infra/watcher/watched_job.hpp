#pragma once
// The job of one settled file of a watched folder: the folder's plan made into settings, the
// per-file job run on the file outside the window's queue, one file's statistics, and the event
// "watch:processed" or "watch:error".

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>
#include <string>
#include <tuple>
#include <vector>

#include "infra/config/app_config.hpp"
#include "infra/json/record_fields.hpp"
#include "infra/processor/job_error.hpp"
#include "infra/processor/queue.hpp"
#include "infra/processor/raster_plan.hpp"
#include "infra/vips/help_cache.hpp"
#include "infra/vips/resolve.hpp"
#include "infra/watcher/watch_paths.hpp"
#include "platform/events.hpp"

namespace glimmerfold::infra::watcher {

// A watched file done: its output with forward slashes and the bytes it saved.
struct WatchProcessedPayload {
  std::string file;
  std::string output;
  std::int64_t saved_bytes = 0;
  std::string plan_name;
  std::string dir;
};

struct WatchErrorPayload {
  std::string file;
  std::string dir;
  std::string error;
  // The failure's code, which words it; the key left out for a failure of no known code.
  std::optional<std::string> failure{};
};

inline constexpr platform::Event<WatchProcessedPayload> kWatchProcessedEvent{"watch:processed"};
inline constexpr platform::Event<WatchErrorPayload> kWatchErrorEvent{"watch:error"};

// The events this header declares, for the interface's contract.
inline constexpr std::tuple kWatchedJobEvents{&kWatchProcessedEvent, &kWatchErrorEvent};

// The waits of the service; tests shorten them.
struct WatchTimings {
  std::chrono::milliseconds tick{200};     // how often pending paths are looked at
  std::chrono::milliseconds quiet{500};    // no notification for this long: the path is settled
  std::chrono::milliseconds settle{500};   // size and time must then hold for this long
  std::chrono::seconds recent_window{30};  // a job's own outputs are ignored this long after it
  // A file written through a descriptor still open waits for its close this long at most after
  // its last notification (a writer that never says it closed, such as a truncate alone).
  std::chrono::milliseconds open_writer{60000};
};

// What the per-file job is handed; every part outlives the call.
struct FileJobRequest {
  const config::AppConfig& settings;
  const work::QueueItem& item;
  const std::filesystem::path& vips;
  const std::vector<std::string>& base_directories;
  const vips::SharedHelpCache& help_cache;
  std::stop_token cancel;
};

// The per-file job: the bytes saved, or the failure. Runs on a watched-job thread.
using FileJob = std::function<processor::JobResult(const FileJobRequest&)>;

// What the watched jobs need of the application, fixed when the service is built.
struct WatchServices {
  platform::EventSink* events = nullptr;  // the shell's; outlives the service
  vips::VipsLocations vips_locations;
  // reconcile_watch_folders replaces it with the state's, the queue's cache.
  vips::SharedHelpCache help_cache = vips::new_help_cache();
  FileJob file_job;             // empty: the per-file job of the batch (process_file)
  std::size_t job_permits = 0;  // watched jobs at once; 0: as many as the batch's permits
  WatchTimings timings;
};

// The watched-job pool size: `job_permits`, or the batch's permit count.
std::size_t watch_job_permits(const WatchServices& services);

// One accepted path: the settings at resolution time, the matched folder, the normalised path.
struct WatchJob {
  config::AppConfig settings;
  config::WatchFolder folder;
  std::filesystem::path path;
};

// Size and last-write time of a regular file (not a link or a folder), or none.
struct FileSnapshot {
  std::uint64_t size = 0;
  std::filesystem::file_time_type written;
  bool operator==(const FileSnapshot&) const = default;
};
std::optional<FileSnapshot> read_file_snapshot(const std::filesystem::path& path);

// What the per-file job will write for `item`, decided before it runs as the job decides it.
struct WatchedOutputs {
  std::filesystem::path output;  // the main output, as the job names it
  // Normalised, every path the job may write: the main output (first), each size output, where
  // a revert may put the source's bytes, then the work files renamed into their place.
  std::vector<std::filesystem::path> written;
};

// `pdf` says whether the copy's bytes are a PDF, which is how the job picks its road; `source` is
// the raster source as the job will probe it (for a PDF it is not asked).
WatchedOutputs watched_job_outputs(const config::AppConfig& settings, const work::QueueItem& item,
                                   bool pdf, const processor::RasterSource& source,
                                   const std::vector<std::string>& bases);

// Runs on a watched-job thread, after the file has settled: plan, vips, outputs registered in
// `recent`, the per-file job, statistics, the outcome event. `cancel` ends only waiting work.
void process_watched_file(const WatchJob& job, const WatchServices& services, RecentOutputs& recent,
                          std::stop_token cancel = {});

}  // namespace glimmerfold::infra::watcher

namespace glimmerfold::infra::json {

template <>
struct RecordInfo<watcher::WatchProcessedPayload> {
  using P = watcher::WatchProcessedPayload;
  static constexpr std::string_view kName = "WatchProcessedPayload";
  static constexpr std::tuple kFields{
      field("file", &P::file),
      field("output", &P::output),
      field("savedBytes", &P::saved_bytes),
      field("planName", &P::plan_name),
      field("dir", &P::dir),
  };
};

template <>
struct RecordInfo<watcher::WatchErrorPayload> {
  using P = watcher::WatchErrorPayload;
  static constexpr std::string_view kName = "WatchErrorPayload";
  static constexpr std::tuple kFields{field("file", &P::file), field("dir", &P::dir),
                                      field("error", &P::error),
                                      field("failure", &P::failure).omitted_when_absent()};
};

}  // namespace glimmerfold::infra::json
