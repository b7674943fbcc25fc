#pragma once
// The asynchronous runtime's worker threads: asynchronous commands and long tasks run here.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace glimmerfold::platform {

class WorkerPool {
 public:
  // `threads` 0: one per processor this process may use (4 when that number cannot be had).
  explicit WorkerPool(std::size_t threads = 0);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool();

  // Any thread. False (and `task` dropped) after stop. An exception that escapes `task` goes
  // to the panic handler (platform/panic_handler.hpp) and the worker goes on.
  bool submit(std::function<void()> task);

  // Any thread but a worker's: refuses new work, drops the tasks still queued, waits for the
  // running ones and returns when every worker thread has ended.
  void stop();

  // Any thread: true on one of this pool's workers.
  bool on_worker_thread() const;

  // Any thread: asked to stop as stop() begins, so that a running task can end the child it
  // waits for rather than hold up the program's end.
  std::stop_token stopping() const { return stopping_.get_token(); }

 private:
  void work(std::stop_token stop);

  // Guards `queue_` and `stopped_`; `wake_` waits on it.
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<std::function<void()>> queue_;
  bool stopped_ = false;
  std::stop_source stopping_;
  std::vector<std::jthread> threads_;
};

}  // namespace glimmerfold::platform
