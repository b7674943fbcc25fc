#pragma once
// The main window's look: a transparent window and web view. Its corners are the compositor's.

#include <expected>
#include <string>

namespace glimmerfold::window_surface {

// What the window layer offers for the window's look.
class SurfaceWindow {
 public:
  virtual ~SurfaceWindow() = default;
  // Fully transparent background (red, green, blue and alpha 0) of the window, then of its view.
  virtual std::expected<void, std::string> set_window_background_transparent() = 0;
  virtual std::expected<void, std::string> set_webview_background_transparent() = 0;
};

// Main loop. A refused background is logged at Warn; the corner request is accepted and logged
// at Debug, since on Linux the compositor draws the corners.
void apply_window_surface(SurfaceWindow& window);

}  // namespace glimmerfold::window_surface
