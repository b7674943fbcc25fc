/*
 * Runs queued tasks on a fixed set of threads. submit() puts a task at the back of a queue under
 * the mutex and wakes one worker; each worker takes tasks from the front and runs them with the
 * mutex released.
 */
#include "platform/worker_pool.hpp"

#include <algorithm>
#include <exception>

#include "platform/panic_handler.hpp"
#include "platform/processors.hpp"

namespace glimmerfold::platform {

WorkerPool::WorkerPool(std::size_t threads) {
  if (threads == 0) {
    threads = usable_processors();
    if (threads == 0) threads = 4;
  }
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i)
    threads_.emplace_back([this](std::stop_token stop) { work(stop); });
}

WorkerPool::~WorkerPool() {
  stop();
}

bool WorkerPool::submit(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return false;
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
  return true;
}

void WorkerPool::stop() {
  // Asked first, so that a running task that watches stopping() can end before the joins below
  // wait for it.
  stopping_.request_stop();
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    dropped.swap(queue_);
  }
  dropped.clear();  // outside the lock: a dropped task's destructor may answer its call
  for (auto& t : threads_) t.request_stop();
  wake_.notify_all();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
}

bool WorkerPool::on_worker_thread() const {
  auto self = std::this_thread::get_id();
  return std::ranges::any_of(threads_, [&](const std::jthread& t) { return t.get_id() == self; });
}

// Runs on each worker thread until stop.
void WorkerPool::work(std::stop_token stop) {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      // A wait with a stop token still returns true while tasks are queued, so workers end
      // promptly only because stop() empties the queue first.
      if (!wake_.wait(lock, stop, [&] { return !queue_.empty(); })) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      task();
    } catch (...) {
      report_panic(std::current_exception());
    }
  }
}

}  // namespace glimmerfold::platform
