#pragma once
// An event sink that keeps every event's name and payload in the order they arrived, and can be
// told to refuse events so tests see that senders go on regardless.

#include <mutex>
#include <string>
#include <vector>

#include "platform/events.hpp"

namespace glimmerfold::testing {

struct RecordedEvent {
  std::string name;
  nlohmann::ordered_json payload;
  bool operator==(const RecordedEvent&) const = default;
};

class RecordingSink : public platform::EventSink {
 public:
  // Runs on whichever thread sends the event.
  std::expected<void, std::string> send(platform::EventName name,
                                        const nlohmann::ordered_json& payload) override {
    std::lock_guard lock(mutex_);
    if (refuse_) return std::unexpected(std::string("event refused"));
    events_.push_back({std::string(name), payload});
    return {};
  }

  std::vector<RecordedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  void refuse(bool on) {
    std::lock_guard lock(mutex_);
    refuse_ = on;
  }

 private:
  mutable std::mutex mutex_;  // guards `events_` and `refuse_`; senders run on any thread
  std::vector<RecordedEvent> events_;
  bool refuse_ = false;
};

}  // namespace glimmerfold::testing
