/*
 * Checks that an exception leaving the callback of Guarded::with poisons the lock, after which
 * with returns an error and no longer runs callbacks.
 */
#include "guarded.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace glimmerfold {
namespace {

TEST(Guarded, HolderLeavingByAnExceptionPoisonsTheLock) {
  Guarded<int> value(1);
  EXPECT_EQ(value.with([](int& v) { return ++v; }).value(), 2);
  EXPECT_THROW(value.with([](int& v) {
    // Changed before the throw, so the value is left as the failed callback had it.
    v = 99;
    throw std::runtime_error("task failed");
  }),
               std::runtime_error);
  EXPECT_TRUE(value.poisoned());
  bool called = false;
  auto refused = value.with([&](int&) { called = true; });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "poisoned lock: another task failed inside");
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace glimmerfold
