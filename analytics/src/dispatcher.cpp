/*
 * Holds event records in memory and posts them in batches. Records enter at the back through
 * enqueue_many and leave at the front through dequeue; flush repeats the dequeue until nothing is
 * left, then puts the batches worth retrying back. mutex_ is held only while the queue is touched,
 * not during a request, so events can be queued while a slow post is under way. send adds the
 * common headers and reads no queue state.
 */
#include "dispatcher.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "log.hpp"

namespace glimmerfold::analytics {
namespace {

auto logger() {
  return log::get("veskanalytics::dispatcher");
}

[[noreturn]] void fatal(std::string_view message) {
  logger()->critical("{}", message);
  // The view need not end in a null character, so its length is passed along.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::abort();
}

}  // namespace

EventDispatcher::EventDispatcher(const VeskanalyticsConfig& config, const SystemProps& props,
                                 HttpSend send)
    : app_key_(config.app_key),
      user_agent_(fmt::format("{}/{} {}/{} {}", props.os_name, props.os_version, props.engine_name,
                              props.engine_version, props.locale)),
      events_url_(config.events_url),
      feedback_url_(config.feedback_url),
      send_(std::move(send)) {
  if (!platform::is_header_value(app_key_)) fatal("failed to define App Key header value");
  if (!platform::is_header_value(user_agent_)) fatal("could not build http client");
}

void EventDispatcher::enqueue(nlohmann::json record) {
  std::vector<nlohmann::json> one;
  // push_back moves the record; an initializer list would copy it.
  one.push_back(std::move(record));
  enqueue_many(std::move(one));
}

void EventDispatcher::enqueue_many(std::vector<nlohmann::json> records) {
  std::size_t dropped = 0;
  {
    std::unique_lock lock(mutex_);
    for (auto& record : records) queue_.push_back(std::move(record));
    // Trimmed after the append, so the limit also holds for a large batch: 9,990 queued plus 25
    // new drops the 15 at the front.
    while (queue_.size() > kMaxQueued) {
      queue_.pop_front();
      ++dropped;
    }
  }
  if (dropped)
    logger()->debug("dropped {} oldest tracking events: the queue holds at most {}", dropped,
                    kMaxQueued);
}

std::vector<nlohmann::json> EventDispatcher::dequeue(std::size_t max) {
  std::unique_lock lock(mutex_);
  const std::size_t n = std::min(max, queue_.size());
  // Moved out under the same lock that erases them, so two flushes running at once cannot take the
  // same record.
  std::vector<nlohmann::json> batch(std::make_move_iterator(queue_.begin()),
                                    std::make_move_iterator(queue_.begin() + n));
  queue_.erase(queue_.begin(), queue_.begin() + n);
  return batch;
}

bool EventDispatcher::is_empty() const {
  std::shared_lock lock(mutex_);
  return queue_.empty();
}

std::size_t EventDispatcher::size() const {
  std::shared_lock lock(mutex_);
  return queue_.size();
}

std::expected<platform::HttpResponse, std::string> EventDispatcher::send(
    platform::HttpRequest request, std::stop_token stop) const {
  request.method = "POST";
  request.timeout = kRequestTimeout;
  request.headers.emplace_back("App-Key", app_key_);
  request.headers.emplace_back("User-Agent", user_agent_);
  // A form body is not JSON, so it gets no JSON type here.
  if (!request.form) request.headers.emplace_back("Content-Type", "application/json");
  return send_(request, std::move(stop));
}

void EventDispatcher::flush(std::stop_token stop) {
  logger()->trace("flushing tracking events");
  if (is_empty()) {
    logger()->trace("nothing to send");
    return;
  }
  // Failed batches wait here until the loop ends. Put back at once, they would be dequeued again,
  // and the loop would go on for as long as the service is down.
  std::vector<nlohmann::json> retry;
  for (;;) {
    auto batch = dequeue(kBatchSize);
    if (batch.empty()) break;
    logger()->trace("preparing {} events to send", batch.size());
    platform::HttpRequest request;
    request.url = events_url_;
    request.body = nlohmann::json(batch).dump();
    auto answer = send(std::move(request), stop);
    // Abandoned: what is in flight or kept is lost, the rest stays queued.
    if (stop.stop_requested()) return;
    if (!answer) {
      for (auto& record : batch) retry.push_back(std::move(record));
      logger()->debug("failed to track_event: {}", answer.error());
      continue;
    }
    if (answer->status >= 200 && answer->status <= 299) {
      logger()->trace("sent {} tracking events", batch.size());
      continue;
    }
    logger()->debug("failed to track_event with status code {}",
                    platform::status_text(answer->status));
    if (answer->status >= 500 && answer->status <= 599)
      for (auto& record : batch) retry.push_back(std::move(record));
  }
  // The kept records go to the back, behind events queued during the flush.
  if (!retry.empty()) enqueue_many(std::move(retry));
}

std::string format_duration(std::chrono::nanoseconds d) {
  using namespace std::chrono;
  const auto ns = d.count();
  struct Unit {
    long long size;
    const char* name;
  };
  // The largest unit that fits wins. 1,050,000 ns is 1 ms with 50,000 over, padded to 050000 and
  // cut to 05, which gives 1.05ms; unpadded it would read 1.5ms.
  for (const Unit unit :
       {Unit{1'000'000'000LL, "s"}, Unit{1'000'000LL, "ms"}, Unit{1'000LL, "µs"}}) {
    if (ns < unit.size) continue;
    if (ns % unit.size == 0) return fmt::format("{}{}", ns / unit.size, unit.name);
    std::string fraction = fmt::format("{:0{}}", ns % unit.size,
                                       unit.size == 1'000'000'000LL ? 9
                                       : unit.size == 1'000'000LL   ? 6
                                                                    : 3);
    while (fraction.ends_with('0')) fraction.pop_back();
    return fmt::format("{}.{}{}", ns / unit.size, fraction, unit.name);
  }
  // Values below 1,000 ns end up here, zero and negative ones included.
  return fmt::format("{}ns", ns);
}

}  // namespace glimmerfold::analytics
