#pragma once
// What the analytics plug-in needs of the application that hosts it, so that the plug-in never
// includes the application: the shell for its window, a worker pool for delivery on demand,
// and the registered client.

#include <chrono>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace glimmerfold::platform {
class Shell;
class WorkerPool;
}  // namespace glimmerfold::platform

namespace glimmerfold::analytics {

struct FeedbackPayload;
struct FeedbackResponse;

// The client as the shell sees it. Any thread.
class Client {
 public:
  virtual ~Client() = default;
  // `properties` null: none.
  virtual std::expected<void, std::string> track(std::string_view event,
                                                 const nlohmann::json& properties) = 0;
  // Sends what is queued, waiting at most `limit`.
  virtual void flush(std::chrono::milliseconds limit) = 0;
  // Posts one feedback form. A client that cannot deliver feedback refuses it.
  virtual std::expected<FeedbackResponse, std::string> submit_feedback(FeedbackPayload payload);
};

class Host {
 public:
  virtual ~Host() = default;
  // Main loop.
  virtual platform::Shell& shell() = 0;
  // Any thread.
  virtual platform::WorkerPool& pool() = 0;
  // Any thread: the registered client, or null when analytics is off in this process.
  virtual Client* analytics_client() = 0;
};

}  // namespace glimmerfold::analytics
