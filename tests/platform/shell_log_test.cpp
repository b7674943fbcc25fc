/*
 * Logs one message at each of five levels to two loggers, then checks from the captured lines that
 * the window layer's target keeps warn and err while an application target keeps all five.
 */
#include "platform/shell_log.hpp"

#include <gtest/gtest.h>

#include "support/log_capture.hpp"

namespace glimmerfold::platform {
namespace {

TEST(ShellLogLevels, HoldTheWindowLayerToWarnAndPassEveryLevelOfTheApplication) {
  testing::LogCapture capture;
  apply_shell_log_levels();
  auto window_layer = log::get(kWindowLayerTarget);
  auto sweep = log::get("glimmerfold_lib::infra::temp_cleanup");
  for (auto level : {spdlog::level::trace, spdlog::level::debug, spdlog::level::info,
                     spdlog::level::warn, spdlog::level::err}) {
    window_layer->log(level, "window");
    sweep->log(level, "sweep");
  }
  // Levels are collected per target in the order they were logged, so the comparisons below check
  // order and repeats too; lines of other targets are ignored.
  std::vector<spdlog::level::level_enum> window_levels, sweep_levels;
  for (const auto& line : capture.lines()) {
    if (line.target == kWindowLayerTarget) window_levels.push_back(line.level);
    if (line.target == "glimmerfold_lib::infra::temp_cleanup") sweep_levels.push_back(line.level);
  }
  using enum spdlog::level::level_enum;
  EXPECT_EQ(window_levels, (std::vector{warn, err}));
  EXPECT_EQ(sweep_levels, (std::vector{trace, debug, info, warn, err}));
  log::set_level(spdlog::level::debug);  // as the other tests expect
}

}  // namespace
}  // namespace glimmerfold::platform
