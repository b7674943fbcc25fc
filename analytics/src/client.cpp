/*
 * Turns an event name and its properties into a queued record and runs the delivery of the queue.
 * track_event stamps the record with the time and session id and hands it to the dispatcher;
 * sending happens apart from that, on the periodic thread or in flush_blocking. Both threads hold
 * the dispatcher through a shared pointer, so a flush abandoned at its limit can outlast the
 * client. session_mutex_ guards the session, which callers on different threads share.
 */
#include "client.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <future>
#include <random>
#include <stop_token>

#include "feedback.hpp"
#include "log.hpp"

namespace glimmerfold::analytics {
namespace {

auto logger() {
  return log::get("veskanalytics::client");
}

std::uint64_t random_part() {
  // One generator per thread, so ids can be drawn concurrently without a lock.
  thread_local std::mt19937_64 rng(std::random_device{}());
  return std::uniform_int_distribution<std::uint64_t>(0, 99'999'999)(rng);
}

}  // namespace

AnalyticsSession new_session_id() {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  // A clock before 1970 counts as 1970.
  const std::uint64_t s = seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
  // The multiplication frees the last eight digits for the random part: second 1700000000 with 42
  // gives 170000000000000042.
  return {.id = std::to_string(s * 100'000'000ULL + random_part()),
          .last_touch = std::chrono::system_clock::now()};
}

std::string rfc3339_utc(std::chrono::system_clock::time_point t) {
  // Rounding down keeps the fraction from going negative before 1970. 5 ms gives 005000000, cut to
  // .005; without the nine-digit padding it would read .5.
  const auto secs = std::chrono::floor<std::chrono::seconds>(t);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(t - secs).count();
  std::string out = fmt::format("{:%Y-%m-%dT%H:%M:%S}", secs);
  if (nanos != 0) {
    std::string fraction = fmt::format("{:09}", nanos);
    while (fraction.ends_with('0')) fraction.pop_back();
    out += '.';
    out += fraction;
  }
  out += 'Z';
  return out;
}

VeskanalyticsClient::VeskanalyticsClient(const VeskanalyticsConfig& config, std::string app_version,
                                         SystemProps props, HttpSend send, Clock clock)
    : enabled_(!config.app_key.empty()),
      app_version_(std::move(app_version)),
      system_props_(std::move(props)),
      dispatcher_(std::make_shared<EventDispatcher>(config, system_props_, std::move(send))),
      clock_(std::move(clock)),
      session_(new_session_id()) {
  // Idle time is measured on the injected clock, so the starting point must come from it as well.
  session_.last_touch = clock_();
}

// periodic_ is the last member and so is destroyed first: it is asked to stop and joined while the
// other members still exist.
VeskanalyticsClient::~VeskanalyticsClient() = default;

std::string VeskanalyticsClient::session_id() const {
  std::lock_guard lock(session_mutex_);
  return session_.id;
}

std::expected<void, std::string> VeskanalyticsClient::track_event(
    std::string_view name, const std::optional<nlohmann::json>& props) {
  if (!enabled_) return {};
  const bool has_props = props && !props->is_null();
  if (has_props && !props->is_object())
    return std::unexpected(std::string("props must be either absent or a JSON object"));
  const auto timestamp = rfc3339_utc(clock_());
  std::string session_id;
  {
    std::lock_guard lock(session_mutex_);
    const auto now = clock_();
    // Idle time counts from the latest event, not from the session's start: a gap of exactly 4
    // hours keeps the session, a longer one opens a new one.
    if (now - session_.last_touch > kSessionIdle) {
      session_ = new_session_id();
      session_.last_touch = now;
    } else {
      session_.last_touch = now;
    }
    session_id = session_.id;
  }
  dispatcher_->enqueue({{"eventName", std::string(name)},
                        {"props", has_props ? *props : nlohmann::json(nullptr)},
                        {"sessionId", session_id},
                        {"systemProps", system_props_.to_json(app_version_)},
                        {"timestamp", timestamp}});
  return {};
}

void VeskanalyticsClient::flush_blocking(std::optional<std::chrono::nanoseconds> limit) {
  // The flush runs on a thread of its own, so that any caller (a worker of a pool included) can
  // wait for it, and so that at the limit it can be abandoned while the caller goes on.
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  std::stop_source stop;
  std::thread worker([dispatcher = dispatcher_, done, token = stop.get_token()] {
    dispatcher->flush(token);
    done->set_value();
  });
  if (!limit) {
    worker.join();
    return;
  }
  // The cap of 365 days keeps a huge limit from overflowing the deadline.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::min<std::chrono::nanoseconds>(*limit, std::chrono::hours(24 * 365));
  if (finished.wait_until(deadline) == std::future_status::ready) {
    worker.join();
    return;
  }
  stop.request_stop();
  // The abandoned request ends within curl's next progress call; nobody waits for it.
  worker.detach();
  logger()->debug("analytics flush timed out after {}", format_duration(*limit));
}

void VeskanalyticsClient::spawn_periodic_flush(std::chrono::nanoseconds interval) {
  periodic_ = std::jthread([dispatcher = dispatcher_, interval](std::stop_token stop) {
    std::mutex m;
    std::condition_variable_any wake;
    for (;;) {
      std::unique_lock lock(m);
      // Nothing notifies `wake` and the predicate stays false, so the wait ends by timeout or stop
      // and returns false both times; the next check tells them apart.
      if (wake.wait_for(lock, stop, interval, [] { return false; })) return;
      if (stop.stop_requested()) return;
      lock.unlock();
      dispatcher->flush(stop);
    }
  });
}

}  // namespace glimmerfold::analytics

namespace glimmerfold::analytics {

std::expected<FeedbackResponse, std::string> VeskanalyticsClient::submit_feedback(
    FeedbackPayload payload) {
  if (!enabled_) return std::unexpected(std::string("Veskanalytics client is disabled"));
  // Checked before the post, so an invalid form causes no request.
  if (auto valid = validate(payload); !valid) return std::unexpected(valid.error());
  return post_feedback(*dispatcher_, payload, system_props_, app_version_);
}

}  // namespace glimmerfold::analytics
