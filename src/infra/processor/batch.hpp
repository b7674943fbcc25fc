#pragma once
// The batch run: one worker per queued file, at most `permits` jobs at once, permits handed out
// first come, first served; counts, saved bytes and per-format totals for the statistics store.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stop_token>
#include <string>
#include <vector>

#include "infra/config/app_config.hpp"
#include "infra/json/record_fields.hpp"
#include "infra/processor/queue.hpp"
#include "infra/vips/help_cache.hpp"
#include "platform/events.hpp"

namespace glimmerfold::infra::processor {

// The answer of convert_all.
struct ConvertAllResult {
  std::uint32_t succeeded = 0;
  std::uint32_t failed = 0;
  bool operator==(const ConvertAllResult&) const = default;
};

// A counting semaphore that serves its waiters strictly in the order they asked (a ticket
// queue); std::counting_semaphore promises no order.
class TicketSemaphore {
 public:
  explicit TicketSemaphore(std::size_t permits) : free_(permits) {}
  // Any thread: blocks until this caller's ticket is first in line and a permit is free.
  void acquire();
  // Any thread.
  void release();

 private:
  std::mutex mutex_;  // guards the counters below; taken by the batch's workers
  std::condition_variable turn_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
  std::size_t free_;
};

// The logical processors the system reports; 4 when it reports none.
unsigned logical_processors();
// The same rule for a reported count.
unsigned permits_for(unsigned reported_processors);

// Everything the workers of one batch share. The caller keeps it alive until run_batch returns.
struct BatchInput {
  platform::EventSink& events;
  const config::AppConfig& settings;  // the batch's snapshot; every file gets its own copy
  std::filesystem::path vips_path;
  std::vector<std::string> base_directories;
  vips::HelpCache& help_cache;
  std::stop_token cancel;
  unsigned permits = 0;  // 0: logical_processors()
  // Runs on the batch's task once every worker has ended, before the statistics are recorded
  // (the command withdraws its cancellation token there).
  std::function<void()> workers_done{};
};

// Runs on the command's task: starts one worker per item (on threads of the batch's own, joined
// before it returns), waits for all of them, records the statistics, emits "conversion:stat"
// and answers the counts. Files waiting for a permit when the token is cancelled fail with
// "cancelled"; running jobs stop at their next check.
ConvertAllResult run_batch(const BatchInput& input, std::vector<work::QueueItem> items);

}  // namespace glimmerfold::infra::processor

namespace glimmerfold::infra::json {

template <>
struct RecordInfo<processor::ConvertAllResult> {
  using R = processor::ConvertAllResult;
  static constexpr std::string_view kName = "ConvertAllResult";
  static constexpr std::tuple kFields{
      field("succeeded", &R::succeeded).required_in_answers(),
      field("failed", &R::failed).required_in_answers(),
  };
};

}  // namespace glimmerfold::infra::json
