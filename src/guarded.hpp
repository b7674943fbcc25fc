#pragma once
// A value behind a mutex that is poisoned when a holder leaves by an exception, so that later
// takers refuse to work on a value that may be half changed.

#include <exception>
#include <expected>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace glimmerfold {

inline constexpr std::string_view kPoisonedLock = "poisoned lock: another task failed inside";

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Runs `f(value)` while holding the lock, on the caller's thread. Fails with kPoisonedLock,
  // without calling `f`, when an earlier holder left by an exception.
  template <class F>
  auto with(F&& f) -> std::expected<std::invoke_result_t<F, T&>, std::string> {
    std::lock_guard lock(mutex_);
    if (poisoned_) return std::unexpected(std::string(kPoisonedLock));
    PoisonOnThrow guard{poisoned_, std::uncaught_exceptions()};
    if constexpr (std::is_void_v<std::invoke_result_t<F, T&>>) {
      std::forward<F>(f)(value_);
      return {};
    } else {
      return std::forward<F>(f)(value_);
    }
  }

  bool poisoned() const {
    std::lock_guard lock(mutex_);
    return poisoned_;
  }

 private:
  struct PoisonOnThrow {
    bool& poisoned;
    int exceptions_on_entry;
    ~PoisonOnThrow() {
      if (std::uncaught_exceptions() > exceptions_on_entry) poisoned = true;
    }
  };
  mutable std::mutex mutex_;  // guards value_ and poisoned_; taken by any thread
  T value_{};
  bool poisoned_ = false;
};

}  // namespace glimmerfold
