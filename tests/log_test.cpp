/*
 * Checks that asking twice for one log target gives equal loggers, and that a capture made
 * beforehand sees messages by target and level, debug ones included.
 */
#include "log.hpp"

#include <gtest/gtest.h>

#include "support/log_capture.hpp"

namespace glimmerfold {
namespace {

TEST(Log, ModuleLoggersAreSharedByTargetAndCaptured) {
  testing::LogCapture capture;
  auto a = log::get("glimmerfold_lib::infra::config");
  EXPECT_EQ(a, log::get("glimmerfold_lib::infra::config"));
  a->warn("settings file unreadable: {}", 42);
  log::get("glimmerfold_lib::infra::stat")->debug("other");
  // The captured text is already formatted, with 42 in place of the braces.
  EXPECT_EQ(capture.messages("glimmerfold_lib::infra::config", spdlog::level::warn),
            std::vector<std::string>{"settings file unreadable: 42"});
  EXPECT_TRUE(capture.contains("glimmerfold_lib::infra::stat", spdlog::level::debug, "other"));
}

}  // namespace
}  // namespace glimmerfold
