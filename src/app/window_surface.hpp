#pragma once
// The main window's look: a transparent window and web view. Its corners are the compositor's.

#include "platform/window_look.hpp"

namespace glimmerfold::window_surface {

// Main loop. A refused background is logged at Warn; the corner request is accepted and logged
// at Debug, since on Linux the compositor draws the corners.
void apply_window_surface(platform::SurfaceWindow& window);

}  // namespace glimmerfold::window_surface
