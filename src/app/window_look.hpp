#pragma once
// A window's look at start and when the tray rebuilds the main window: its surface and icon
// given through what the window layer offers (platform/window_look.hpp).

#include <functional>
#include <memory>
#include <string_view>

#include "app/app_icon.hpp"
#include "app/window_surface.hpp"
#include "platform/window_look.hpp"

namespace glimmerfold {

// Main loop. The look of the window with that label; null when there is no such window or the
// window layer offers none.
using WindowLookup = std::function<std::unique_ptr<platform::WindowLook>(std::string_view label)>;

// The surface, then the icon; each logs its own failure.
inline void give_window_look(platform::WindowLook& window) {
  window_surface::apply_window_surface(window);
  app_icon::set_window_icon(window);
}

}  // namespace glimmerfold
