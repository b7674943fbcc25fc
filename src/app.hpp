#pragma once
// The application handle that commands and tasks receive: the shell, the worker pool and the
// managed shared state.

#include <memory>
#include <mutex>

#include "platform/shell.hpp"
#include "platform/worker_pool.hpp"

namespace glimmerfold {

struct AppState;

class App {
 public:
  App(platform::Shell& shell, platform::WorkerPool& pool) : shell_(shell), pool_(pool) {}
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  platform::Shell& shell() { return shell_; }
  platform::WorkerPool& pool() { return pool_; }

  // Any thread: registers the one shared state; the first registration stays.
  void manage(std::shared_ptr<AppState> state);
  // Any thread: the registered state, or null before set-up registered it.
  std::shared_ptr<AppState> state() const;

 private:
  platform::Shell& shell_;
  platform::WorkerPool& pool_;
  // Guards `state_`.
  mutable std::mutex mutex_;
  std::shared_ptr<AppState> state_;
};

}  // namespace glimmerfold
