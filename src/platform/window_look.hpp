#pragma once
// What the window layer offers for a window's look: its transparent surface, its icon list and
// its shadow. Main loop only.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace glimmerfold::platform {

class SurfaceWindow {
 public:
  virtual ~SurfaceWindow() = default;
  // Fully transparent background (red, green, blue and alpha 0) of the window, then of its view.
  virtual std::expected<void, std::string> set_window_background_transparent() = 0;
  virtual std::expected<void, std::string> set_webview_background_transparent() = 0;
};

class IconWindow {
 public:
  virtual ~IconWindow() = default;
  // Decodes the one-entry ICO files and gives them to the window as its icon list.
  virtual std::expected<void, std::string> set_icon_list(
      std::span<const std::vector<std::uint8_t>> icons) = 0;
};

class WindowLook : public SurfaceWindow, public IconWindow {
 public:
  virtual std::expected<void, std::string> set_shadow(bool on) = 0;
};

}  // namespace glimmerfold::platform
