#pragma once
// The cache of vips operation help texts, shared by every job of the process so that vips is
// asked for an operation's help once per vips path. Keys: vips path, "::", operation name.

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace glimmerfold::infra::vips {

class HelpCache {
 public:
  using Entries = std::map<std::string, std::string, std::less<>>;

  // Runs `fn(entries)` under the lock and returns true, or returns false without running it when
  // the lock is poisoned: a body that threw while holding it poisons the cache for good (the
  // exception goes on to its caller), as the shared state's locks do.
  template <class Fn>
  bool with_lock(Fn&& fn) {
    std::lock_guard lock(mutex_);
    if (poisoned_) return false;
    try {
      fn(entries_);
    } catch (...) {
      poisoned_ = true;
      throw;
    }
    return true;
  }

 private:
  std::mutex mutex_;  // guards entries_ and poisoned_; taken by job threads, never across a run
  Entries entries_;
  bool poisoned_ = false;
};

// The process-wide cache lives in the shared state; jobs hold it by this handle.
using SharedHelpCache = std::shared_ptr<HelpCache>;

inline SharedHelpCache new_help_cache() {
  return std::make_shared<HelpCache>();
}

}  // namespace glimmerfold::infra::vips
