#pragma once
// What the window layer offers for a window's look at start and when the tray rebuilds the main
// window: its shadow, its transparent surface and its icon list.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "window_surface.hpp"
#include "windows_icon.hpp"

namespace glimmerfold {

// Main loop only.
class WindowLook : public window_surface::SurfaceWindow, public windows_icon::IconWindow {
 public:
  virtual std::expected<void, std::string> set_shadow(bool on) = 0;
};

// Main loop. The look of the window with that label; null when there is no such window or the
// window layer offers none.
using WindowLookup = std::function<std::unique_ptr<WindowLook>(std::string_view label)>;

// The surface, then the icon; each logs its own failure.
inline void give_window_look(WindowLook& window) {
  window_surface::apply_window_surface(window);
  windows_icon::set_window_icon(window);
}

}  // namespace glimmerfold
