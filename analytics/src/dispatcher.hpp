#pragma once
// The event queue and its delivery: records wait in memory and go out in batches of 25, one POST
// of a JSON array each, to the events address. Server errors and transport errors keep a batch
// for the next flush; any other answer outside 2xx drops it.

#include <chrono>
#include <cstddef>
#include <deque>
#include <expected>
#include <nlohmann/json.hpp>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "config.hpp"
#include "platform/http_client.hpp"
#include "system_props.hpp"

namespace glimmerfold::analytics {

inline constexpr std::size_t kBatchSize = 25;
inline constexpr std::chrono::seconds kRequestTimeout{10};
// While the service cannot be reached the queue would grow without end; past this many records
// the oldest are dropped.
inline constexpr std::size_t kMaxQueued = 10'000;

// How a request is sent; the program's is libcurl, tests may count or hold requests.
using HttpSend = std::function<std::expected<platform::HttpResponse, std::string>(
    const platform::HttpRequest&, std::stop_token)>;

class EventDispatcher {
 public:
  // Stops the program when the key cannot be a header value, as the service could never be
  // reached with it.
  EventDispatcher(const VeskanalyticsConfig& config, const SystemProps& props,
                  HttpSend send = platform::http_send);

  void enqueue(nlohmann::json record);
  std::vector<nlohmann::json> dequeue(std::size_t max);
  void enqueue_many(std::vector<nlohmann::json> records);
  bool is_empty() const;
  std::size_t size() const;

  // Sends the whole queue, batch after batch. A stop abandons the request in flight; that batch
  // and the batches kept so far are then lost.
  void flush(std::stop_token stop = {});

  // One request through the component's client, with its headers and time limit.
  std::expected<platform::HttpResponse, std::string> send(platform::HttpRequest request,
                                                          std::stop_token stop = {}) const;

  const std::string& events_url() const { return events_url_; }
  const std::string& feedback_url() const { return feedback_url_; }
  const std::string& user_agent() const { return user_agent_; }

 private:
  std::string app_key_;
  std::string user_agent_;
  std::string events_url_;
  std::string feedback_url_;
  HttpSend send_;
  mutable std::shared_mutex mutex_;  // guards queue_
  std::deque<nlohmann::json> queue_;
};

// "3s", "1.5s", "500ms": the shortest unit form of a duration.
std::string format_duration(std::chrono::nanoseconds d);

}  // namespace glimmerfold::analytics
