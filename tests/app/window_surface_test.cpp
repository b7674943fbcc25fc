/*
 * Runs apply_window_surface on a fake window that records its calls and returns preset results.
 * The window background is set first, and the webview's follows only when that succeeded. A
 * refusal from either gives the same warning text, so the recorded calls are what tell the two
 * apart.
 */
#include "app/window_surface.hpp"

#include <gtest/gtest.h>

#include "support/log_capture.hpp"

namespace glimmerfold::window_surface {
namespace {

class FakeWindow : public platform::SurfaceWindow {
 public:
  std::expected<void, std::string> window_result, view_result;
  std::vector<std::string> calls;
  std::expected<void, std::string> set_window_background_transparent() override {
    calls.push_back("window");
    return window_result;
  }
  std::expected<void, std::string> set_webview_background_transparent() override {
    calls.push_back("view");
    return view_result;
  }
};

TEST(ApplyWindowSurface, MakesWindowThenViewTransparentAndLeavesCornersToTheCompositor) {
  struct Case {
    std::expected<void, std::string> window, view;
    std::vector<std::string> calls;
    std::vector<std::string> warnings;
  };
  const std::unexpected<std::string> refused("refused");
  const Case cases[] = {
      {{}, {}, {"window", "view"}, {}},
      {refused, {}, {"window"}, {"set_background_color failed: refused"}},
      {{}, refused, {"window", "view"}, {"set_background_color failed: refused"}},
  };
  for (const auto& c : cases) {
    FakeWindow window;
    window.window_result = c.window;
    window.view_result = c.view;
    // Made before the call and anew for each case, since the check below expects exactly one debug
    // message per window.
    glimmerfold::testing::LogCapture logs;
    apply_window_surface(window);
    EXPECT_EQ(window.calls, c.calls);
    EXPECT_EQ(logs.messages("glimmerfold_lib::window_surface", spdlog::level::warn), c.warnings);
    // Accepted every time, at Debug only.
    EXPECT_EQ(logs.messages("glimmerfold_lib::window_surface", spdlog::level::debug).size(), 1u);
  }
}

}  // namespace
}  // namespace glimmerfold::window_surface
