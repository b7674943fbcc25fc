#pragma once
// Captures what the module loggers write while it lives, so tests can assert on exact lines.
// The loggers are asynchronous: a capture waits out what was queued before it, so a record
// from an earlier case cannot reach it, and every reader waits out what was queued before the
// read. A thread that a case started and that still logs must have ended before the next
// capture begins.

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "log.hpp"
#include "log_queue.hpp"

namespace glimmerfold::testing {

struct LogLine {
  spdlog::level::level_enum level;
  std::string target;
  std::string message;
  bool operator==(const LogLine&) const = default;
};

class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<Sink>()) {
    drain();
    log::add_sink(sink_);
  }
  ~LogCapture() { log::remove_sink(sink_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // What reached the sink of the records logged so far.
  std::vector<LogLine> lines() const {
    drain();
    std::lock_guard lock(sink_->lines_mutex);
    return sink_->lines;
  }
  // Messages written under one target at one level, in order.
  std::vector<std::string> messages(std::string_view target,
                                    spdlog::level::level_enum level) const {
    std::vector<std::string> out;
    for (const auto& l : lines())
      if (l.target == target && l.level == level) out.push_back(l.message);
    return out;
  }
  bool contains(std::string_view target, spdlog::level::level_enum level,
                std::string_view message) const {
    for (const auto& l : lines())
      if (l.target == target && l.level == level && l.message == message) return true;
    return false;
  }
  // Waits until a line logged on another thread has reached the sink; false after `limit`.
  bool wait_for(std::string_view target, spdlog::level::level_enum level, std::string_view message,
                std::chrono::seconds limit = std::chrono::seconds(10)) const {
    std::unique_lock lock(sink_->lines_mutex);
    return sink_->added.wait_for(lock, limit, [&] {
      for (const auto& l : sink_->lines)
        if (l.target == target && l.level == level && l.message == message) return true;
      return false;
    });
  }

 private:
  static void drain() {
    if (!log::drain()) ADD_FAILURE() << "the log queue did not drain";
  }
  struct Sink : spdlog::sinks::base_sink<std::mutex> {
    mutable std::mutex lines_mutex;  // guards `lines`; sink_it_ runs on any logging thread
    std::condition_variable added;
    std::vector<LogLine> lines;
    void sink_it_(const spdlog::details::log_msg& msg) override {
      {
        std::lock_guard lock(lines_mutex);
        lines.push_back({msg.level, std::string(msg.logger_name.begin(), msg.logger_name.end()),
                         std::string(msg.payload.begin(), msg.payload.end())});
      }
      added.notify_all();
    }
    void flush_() override {}
  };
  std::shared_ptr<Sink> sink_;
};

}  // namespace glimmerfold::testing
