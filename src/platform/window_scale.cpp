/*
 * Turns a screen's resolution into a text scale and multiplies a window's wanted and least sizes
 * by it. Each scaled side is cut to the free work area, and the opening size is then raised to the
 * least size where needed.
 */
#include "platform/window_scale.hpp"

#include <algorithm>
#include <cmath>

namespace glimmerfold::platform {
namespace {

constexpr double kBaseDotsPerInch = 96;
// Desktops offer text scales of about 0.5 to 3; a resolution far outside says nothing usable.
constexpr double kSmallestScale = 0.25;
constexpr double kLargestScale = 8;

int scaled(int side, double scale) {
  // The small subtraction absorbs floating-point noise: 110 at scale 1.1 multiplies to just over
  // 121 and would otherwise round up to 122.
  return side <= 0 ? side : static_cast<int>(std::ceil(side * scale - 1e-9));
}

int within(int side, int free) {
  return free > 0 ? std::min(side, free) : side;
}

}  // namespace

double text_scale_of(double dots_per_inch) {
  const double scale = dots_per_inch / kBaseDotsPerInch;
  if (!std::isfinite(scale) || scale < kSmallestScale || scale > kLargestScale) return 1;
  return scale;
}

WindowSizes text_scaled_sizes(WindowSize size, WindowSize least, double text_scale,
                              std::optional<WindowSize> work_area) {
  const WindowSize free = work_area.value_or(WindowSize{});
  WindowSizes out;
  out.least = {within(scaled(least.width, text_scale), free.width),
               within(scaled(least.height, text_scale), free.height)};
  out.size = {std::max(within(scaled(size.width, text_scale), free.width), out.least.width),
              std::max(within(scaled(size.height, text_scale), free.height), out.least.height)};
  return out;
}

}  // namespace glimmerfold::platform
