#pragma once
// The one engine permit of the whole process: only one vision-engine child runs at a time, and
// the runs of all jobs are served in the order in which they asked.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace glimmerfold::infra::vision {

class EnginePermits {
 public:
  // Held while an engine child runs; given back on every way out.
  class Permit {
   public:
    explicit Permit(EnginePermits& owner) : owner_(&owner) {}
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;
    ~Permit() { owner_->release(); }

   private:
    EnginePermits* owner_;
  };

  // Blocks the calling worker until every earlier caller has had and returned the permit. The
  // wait is not cut short by cancellation: the holder checks that itself.
  [[nodiscard]] Permit acquire();

  // How many callers hold the permit or wait for it.
  std::uint64_t in_line();

 private:
  void release();

  std::mutex mutex_;  // guards the two counters; held only to take or return a ticket
  std::condition_variable turn_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
};

// The process-wide permit of every vision stage.
EnginePermits& engine_permits();

}  // namespace glimmerfold::infra::vision
