/*
 * Makes the window's background transparent, then the web view's.
 */
#include "app/window_surface.hpp"

#include "log.hpp"

namespace glimmerfold::window_surface {

void apply_window_surface(platform::SurfaceWindow& window) {
  auto logger = log::get("glimmerfold_lib::window_surface");
  auto set = window.set_window_background_transparent();
  // Skipped when the window's own background was refused, so the warning carries the first error.
  if (set) set = window.set_webview_background_transparent();
  if (!set) logger->warn("set_background_color failed: {}", set.error());
  logger->debug("round window corners are left to the compositor");
}

}  // namespace glimmerfold::window_surface
