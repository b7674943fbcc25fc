#include "infra/processor/batch.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <future>
#include <map>
#include <memory>

#include "infra/processor/events.hpp"
#include "infra/processor/job.hpp"
#include "infra/processor/naming.hpp"
#include "infra/processor/outcome.hpp"
#include "infra/stat/stat.hpp"
#include "infra/vips/run_command.hpp"
#include "platform/process.hpp"
#include "platform/processors.hpp"
#include "platform/worker_pool.hpp"

namespace glimmerfold::infra::processor {
namespace {

// Shared by the batch and all of its workers.
struct BatchTotals {
  explicit BatchTotals(std::size_t permits) : permits(permits) {}
  TicketSemaphore permits;
  std::atomic<std::uint32_t> succeeded{0};
  std::atomic<std::uint32_t> failed{0};
  std::atomic<std::uint64_t> saved{0};  // two's complement: wrapping addition of signed savings
  std::atomic<std::uint64_t> source_bytes{0};
  std::mutex by_format_mutex;  // guards `by_format`; one worker's addition, then the final copy
  std::map<std::string, stat::FormatStat, std::less<>> by_format;
  OutputClaims claims;  // the output names the batch's files write
};

// Holds a permit for one worker's whole run, released however the worker ends.
class PermitHold {
 public:
  explicit PermitHold(TicketSemaphore& s) : s_(s) { s_.acquire(); }
  ~PermitHold() { s_.release(); }
  PermitHold(const PermitHold&) = delete;
  PermitHold& operator=(const PermitHold&) = delete;

 private:
  TicketSemaphore& s_;
};

JobResult run_job_guarded(const FileJobInput& job) {
  // A job that throws is a failed file, never a lost one.
  try {
    return process_file(job);
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("conversion failed unexpectedly: {}", e.what()));
  } catch (...) {
    return std::unexpected(std::string("conversion failed unexpectedly"));
  }
}

// Runs on a thread of the batch's pool: one file from permit to clean-up.
void run_conversion_worker(const BatchInput& input, BatchTotals& totals,
                           const work::QueueItem& item) {
  PermitHold permit(totals.permits);
  const EndReport report{.events = input.events, .written = input.output_written};
  if (input.cancel.stop_requested()) {
    report_file_end(report, item, FileSkipped{});
    totals.failed.fetch_add(1);
    // The job never ran, so the backup copy holds nothing the user could need.
    remove_temp_file(item);
    return;
  }
  emit(input.events, ConversionStartPayload{.id = item.id});
  // The user waits for this file: its tools get their fair share beside other programs (a
  // watched folder's stay in the background).
  const platform::ToolPriorityScope waited(platform::ToolPriority::waited_for);
  const config::AppConfig settings = input.settings;
  const auto result = run_job_guarded({.events = input.events,
                                       .settings = settings,
                                       .item = item,
                                       .vips_path = input.vips_path,
                                       .base_directories = input.base_directories,
                                       .help_cache = input.help_cache,
                                       .cancel = input.cancel,
                                       .claims = &totals.claims});
  report_file_end(report, item, file_end(result));
  if (result) {
    const std::int64_t saved = result->saved;
    totals.succeeded.fetch_add(1);
    totals.saved.fetch_add(static_cast<std::uint64_t>(saved));
    totals.source_bytes.fetch_add(item.size);
    // Filed under the format the job wrote, which conversion being off or a cut-out may make
    // other than the target setting's.
    std::lock_guard lock(totals.by_format_mutex);
    auto& entry = totals.by_format[result->format];
    entry.count += 1;
    entry.saved_bytes += saved;
    remove_temp_file(item);
    return;
  }
  totals.failed.fetch_add(1);
  settle_backup_copy(item, result);
}

}  // namespace

void TicketSemaphore::acquire() {
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  turn_.wait(lock, [&] { return serving_ == ticket && free_ > 0; });
  --free_;
  ++serving_;
  turn_.notify_all();
}

void TicketSemaphore::release() {
  {
    std::lock_guard lock(mutex_);
    ++free_;
  }
  turn_.notify_all();
}

unsigned permits_for(unsigned reported_processors) {
  return reported_processors == 0 ? 4 : reported_processors;
}

unsigned logical_processors() {
  return permits_for(platform::usable_processors());
}

ConvertAllResult run_batch(const BatchInput& input, std::vector<work::QueueItem> items) {
  const unsigned permits = input.permits == 0 ? logical_processors() : input.permits;
  BatchTotals totals(permits);
  const auto started = std::chrono::steady_clock::now();
  {
    platform::WorkerPool pool(
        std::max<std::size_t>(1, std::min<std::size_t>(permits, items.size())));
    std::vector<std::future<void>> done;
    done.reserve(items.size());
    for (const work::QueueItem& item : items) {
      auto finished = std::make_shared<std::promise<void>>();
      done.push_back(finished->get_future());
      // Runs on a batch thread; a dropped task breaks the promise and is passed over below.
      pool.submit([&input, &totals, &item, finished] {
        run_conversion_worker(input, totals, item);
        finished->set_value();
      });
    }
    for (auto& f : done) {
      try {
        f.get();
      } catch (...) {
        // A worker that ended abnormally counts in neither total.
      }
    }
    pool.stop();
  }
  if (input.workers_done) input.workers_done();
  const auto elapsed = std::chrono::steady_clock::now() - started;
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();

  const auto saved = static_cast<std::int64_t>(totals.saved.load());
  stat::Stat delta;
  delta.byte_count = saved;
  delta.image_count = totals.succeeded.load();
  delta.time_count = millis;
  delta.original_byte_count = static_cast<std::int64_t>(totals.source_bytes.load());
  delta.fail_count = totals.failed.load();
  {
    std::lock_guard lock(totals.by_format_mutex);
    delta.by_format = totals.by_format;
  }
  stat::record_stats(std::move(delta));
  emit(input.events, ConversionStatPayload{.count = totals.succeeded.load(),
                                           .savings = saved,
                                           .time = static_cast<std::uint64_t>(millis)});
  return {.succeeded = totals.succeeded.load(), .failed = totals.failed.load()};
}

}  // namespace glimmerfold::infra::processor
