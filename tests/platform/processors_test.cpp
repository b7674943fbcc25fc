#include "platform/processors.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

namespace glimmerfold::platform {
namespace {

// A process narrowed to some processors (taskset, a container's CPU set) counts those only; the
// machine's count would start that many jobs on fewer processors.
TEST(UsableProcessors, CountsTheProcessorsTheAffinityMaskAllows) {
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(usable_processors(), static_cast<unsigned>(CPU_COUNT(&all)));

  // The mask is the calling thread's: a thread of its own is narrowed to one processor.
  unsigned narrowed = 0;
  std::thread([&] {
    int first = 0;
    while (!CPU_ISSET(first, &all)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (::sched_setaffinity(0, sizeof one, &one) == 0) narrowed = usable_processors();
  }).join();
  EXPECT_EQ(narrowed, 1u);
}

}  // namespace
}  // namespace glimmerfold::platform
