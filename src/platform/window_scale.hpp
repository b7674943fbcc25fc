#pragma once
// The web view zooms its pages by the desktop's text scale ("Large Text": the screen's resolution
// over 96 dots an inch), so a window of the same size gives its page fewer CSS pixels under large
// text: at 1.25 the 960 × 640 window held a 768 × 512 page, under the page's own least width.
// The window's sizes follow the text scale instead, so that the page keeps the sizes it was made
// for, as far as the screen holds them.

#include <optional>

namespace glimmerfold::platform {

struct WindowSize {
  int width = 0;
  int height = 0;
  bool operator==(const WindowSize&) const = default;
};

struct WindowSizes {
  WindowSize size;   // the size the window opens at
  WindowSize least;  // the size the user cannot make it smaller than
  bool operator==(const WindowSizes&) const = default;
};

// The text scale of a screen of `dots_per_inch`; 1 when the screen says none (0 or below) or
// one no desktop offers.
double text_scale_of(double dots_per_inch);

// The window's sizes for a page that wants `size` and at least `least` (its own pixels) under
// `text_scale`, on a screen whose free area is `work_area` (none when unknown): each side is the
// page's, times the scale, rounded up, and no larger than the free area, where the least size
// gives way first; the opening size is never below the least. A side of 0 in `least` stays 0
// (no least size on that side).
WindowSizes text_scaled_sizes(WindowSize size, WindowSize least, double text_scale,
                              std::optional<WindowSize> work_area);

}  // namespace glimmerfold::platform
