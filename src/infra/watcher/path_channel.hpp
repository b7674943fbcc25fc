#pragma once
// The unbounded channel from the change notifier to the event loop of one watcher. Sending
// never blocks; after the loop has ended the channel is closed and sent paths are dropped.

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <stop_token>
#include <utility>

#include "infra/watcher/watch_paths.hpp"

namespace glimmerfold::infra::watcher {

// What a notification says of its path besides that it changed.
enum class PathNote {
  changed,
  written,  // written through a descriptor that may still be open
  closed,   // a writer closed it
};

class PathChannel {
 public:
  enum class Received { path, timeout, closed };

  // Any thread. False when the channel is closed (the path is dropped).
  bool send(std::filesystem::path path, PathNote note = PathNote::changed) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return false;
      queue_.emplace_back(std::move(path), note);
    }
    ready_.notify_one();
    return true;
  }

  // Any thread. Later sends fail.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      queue_.clear();
    }
    ready_.notify_all();
  }

  // The receiving loop: waits for a path, `deadline` or a stop request (reported as closed).
  Received receive(std::filesystem::path& out, Clock::time_point deadline, std::stop_token stop,
                   PathNote* note = nullptr) {
    std::unique_lock lock(mutex_);
    bool woke = ready_.wait_until(lock, stop, deadline, [&] { return closed_ || !queue_.empty(); });
    if (stop.stop_requested() || closed_) return Received::closed;
    if (!woke) return Received::timeout;
    out = std::move(queue_.front().first);
    if (note) *note = queue_.front().second;
    queue_.pop_front();
    return Received::path;
  }

 private:
  std::mutex mutex_;  // guards `queue_` and `closed_`; taken by senders and the loop
  std::condition_variable_any ready_;
  std::deque<std::pair<std::filesystem::path, PathNote>> queue_;
  bool closed_ = false;
};

}  // namespace glimmerfold::infra::watcher
