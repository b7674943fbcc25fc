#include "platform/processors.hpp"

#include <sched.h>

#include <cerrno>
#include <memory>
#include <thread>

namespace glimmerfold::platform {

unsigned usable_processors() {
  // The mask is sized for up to `count` processors; a machine with more answers EINVAL, and
  // the mask is tried again twice as large.
  for (int count = 1024; count <= (1 << 20); count *= 2) {
    const std::size_t size = CPU_ALLOC_SIZE(count);
    const auto free_mask = [](cpu_set_t* set) { CPU_FREE(set); };
    const std::unique_ptr<cpu_set_t, decltype(free_mask)> mask(CPU_ALLOC(count), free_mask);
    if (!mask) break;
    CPU_ZERO_S(size, mask.get());
    if (::sched_getaffinity(0, size, mask.get()) == 0) {
      const int usable = CPU_COUNT_S(size, mask.get());
      if (usable > 0) return static_cast<unsigned>(usable);
      break;
    }
    if (errno != EINVAL) break;
  }
  return std::thread::hardware_concurrency();
}

}  // namespace glimmerfold::platform
