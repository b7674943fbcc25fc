#include "poison_mutex.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace glimmerfold {
namespace {

TEST(PoisonMutex, AHolderLeavingByExceptionPoisonsTheLock) {
  PoisonMutex<int> value(1);
  {
    auto guard = value.lock();
    ASSERT_TRUE(guard);
    **guard = 2;
  }
  EXPECT_FALSE(value.is_poisoned());
  EXPECT_THROW(
      {
        auto guard = value.lock();
        **guard = 3;
        throw std::runtime_error("inside");
      },
      std::runtime_error);
  auto again = value.lock();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "poisoned lock: another task failed inside");
}

TEST(PoisonMutex, ALockTakenDuringUnwindingIsNotPoisonedByIt) {
  PoisonMutex<int> value(1);
  struct Cleanup {
    PoisonMutex<int>& v;
    ~Cleanup() {
      auto guard = v.lock();  // taken and released while an exception unwinds past us
      if (guard) **guard = 5;
    }
  };
  try {
    Cleanup c{value};
    throw 1;
  } catch (int) {
  }
  // The guard lived entirely inside the unwinding, so it does not count as a failed holder.
  auto guard = value.lock();
  ASSERT_TRUE(guard);
  EXPECT_EQ(**guard, 5);
}

}  // namespace
}  // namespace glimmerfold
