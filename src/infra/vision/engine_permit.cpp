/*
 * Serves callers in the order they ask: acquire draws a number and sleeps until serving_ reaches
 * it, and the returned Permit's destructor calls release, which moves serving_ on by one.
 */
#include "infra/vision/engine_permit.hpp"

namespace glimmerfold::infra::vision {

EnginePermits::Permit EnginePermits::acquire() {
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  turn_.wait(lock, [&] { return serving_ == ticket; });
  return Permit(*this);
}

std::uint64_t EnginePermits::in_line() {
  std::lock_guard lock(mutex_);
  return next_ticket_ - serving_;
}

void EnginePermits::release() {
  {
    std::lock_guard lock(mutex_);
    ++serving_;
  }
  // Each waiter watches for its own number, so waking just one could rouse the wrong thread and
  // stall the line.
  turn_.notify_all();
}

EnginePermits& engine_permits() {
  static EnginePermits permits;
  return permits;
}

}  // namespace glimmerfold::infra::vision
