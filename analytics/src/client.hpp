#pragma once
// The one analytics client: turns a name and properties into an event record, keeps the
// analytics session, and runs the periodic delivery on a thread of its own.

#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "config.hpp"
#include "dispatcher.hpp"
#include "system_props.hpp"

namespace glimmerfold::analytics {

inline constexpr std::chrono::seconds kSessionIdle{14400};

struct AnalyticsSession {
  std::string id;
  std::chrono::system_clock::time_point last_touch;
};

// Unix seconds followed by eight random digits.
AnalyticsSession new_session_id();
// RFC 3339 in UTC; the fraction only when not zero, without trailing zeros.
std::string rfc3339_utc(std::chrono::system_clock::time_point t);

struct FeedbackPayload;
struct FeedbackResponse;

class VeskanalyticsClient {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  VeskanalyticsClient(
      const VeskanalyticsConfig& config, std::string app_version, SystemProps props,
      HttpSend send = platform::http_send,
      Clock clock = [] { return std::chrono::system_clock::now(); });
  ~VeskanalyticsClient();
  VeskanalyticsClient(const VeskanalyticsClient&) = delete;
  VeskanalyticsClient& operator=(const VeskanalyticsClient&) = delete;

  bool enabled() const { return enabled_; }
  const std::string& app_version() const { return app_version_; }
  const SystemProps& system_props() const { return system_props_; }
  EventDispatcher& dispatcher() { return *dispatcher_; }
  std::string session_id() const;

  // No I/O: one locked append. A disabled client accepts anything and keeps nothing.
  std::expected<void, std::string> track_event(std::string_view name,
                                               const std::optional<nlohmann::json>& props);
  // One flush, waiting at most `limit` for it; past the limit it is abandoned.
  void flush_blocking(std::optional<std::chrono::nanoseconds> limit);
  // Starts the delivery loop: a flush every `interval`, the first one interval from now.
  void spawn_periodic_flush(std::chrono::nanoseconds interval);

  std::expected<FeedbackResponse, std::string> submit_feedback(FeedbackPayload payload);

 private:
  bool enabled_;
  std::string app_version_;
  SystemProps system_props_;
  std::shared_ptr<EventDispatcher> dispatcher_;
  Clock clock_;
  mutable std::mutex session_mutex_;
  AnalyticsSession session_;
  std::jthread periodic_;
};

}  // namespace glimmerfold::analytics
