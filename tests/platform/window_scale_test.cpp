/*
 * Checks the two steps from screen to window: a resolution gives a text scale, and that scale,
 * with the screen's size, gives the opening and least window sizes. The table cases feed kSize and
 * kLeast through the second step; the last test passes sizes of its own.
 */
#include "platform/window_scale.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace glimmerfold::platform {
namespace {

constexpr WindowSize kSize{960, 640};
constexpr WindowSize kLeast{830, 556};

TEST(WindowScale, TextScaleIsTheResolutionOverNinetySixOrOne) {
  EXPECT_DOUBLE_EQ(text_scale_of(96), 1);
  EXPECT_DOUBLE_EQ(text_scale_of(120), 1.25);
  EXPECT_DOUBLE_EQ(text_scale_of(144), 1.5);
  EXPECT_DOUBLE_EQ(text_scale_of(76.8), 0.8);
  // A screen that says nothing (GDK answers -1), or nonsense.
  for (double dpi : {-1.0, 0.0, 1.0, 10000.0, std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity()})
    EXPECT_EQ(text_scale_of(dpi), 1) << dpi;
}

TEST(WindowScale, SizesFollowTheTextScaleAsFarAsTheScreenHoldsThem) {
  struct Case {
    std::string name;
    double scale;
    std::optional<WindowSize> screen;
    WindowSizes want;
  };
  // Each side is multiplied by the scale, rounded up and then cut to the screen. At 1.25 the least
  // width is 830 × 1.25 = 1037.5, so 1038; at 1.5 on 1366 × 768 the opening size 1440 × 960 is cut
  // on both sides.
  const Case cases[] = {
      {"normal text", 1, WindowSize{1366, 768}, {{960, 640}, {830, 556}}},
      {"1.25: rounded up, so the page keeps at least 830",
       1.25,
       WindowSize{1920, 1080},
       {{1200, 800}, {1038, 695}}},
      {"1.5 on a large screen", 1.5, WindowSize{1920, 1080}, {{1440, 960}, {1245, 834}}},
      // The least width fits; the height gives way to the screen, and so does the opening size.
      {"1.5 on 1366 × 768", 1.5, WindowSize{1366, 768}, {{1366, 768}, {1245, 768}}},
      {"1.25 on 1366 × 768", 1.25, WindowSize{1366, 768}, {{1200, 768}, {1038, 695}}},
      {"an unknown screen holds anything", 1.5, std::nullopt, {{1440, 960}, {1245, 834}}},
      {"a screen of no size counts as unknown", 1.25, WindowSize{0, 0}, {{1200, 800}, {1038, 695}}},
      {"small text makes the window smaller too",
       0.8,
       WindowSize{1366, 768},
       {{768, 512}, {664, 445}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text_scaled_sizes(kSize, kLeast, c.scale, c.screen), c.want);
  }
}

TEST(WindowScale, NoLeastSizeStaysNone) {
  // 800 × 600 at 1.5 would be 1200 × 900 and is cut to the screen; the zero least size stays zero
  // on both sides.
  const WindowSizes sizes = text_scaled_sizes({800, 600}, {0, 0}, 1.5, WindowSize{1000, 700});
  EXPECT_EQ(sizes, (WindowSizes{{1000, 700}, {0, 0}}));
}

}  // namespace
}  // namespace glimmerfold::platform
