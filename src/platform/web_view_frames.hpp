#pragma once
// How the web view hands its frames to the window. WebKit passes them as DMA-BUF buffers by
// default; without a GPU render node those are made by the software GL driver, and a page with
// one turning glyph then took several processors from the batch it showed. Shared-memory
// frames cost a fraction of that on such machines.

#include <filesystem>

namespace glimmerfold::platform {

// True when `dri` holds a GPU render node ("renderD…").
bool has_render_node(const std::filesystem::path& dri);

// Without a render node in `dri`, asks WebKit for shared-memory frames and returns true. A
// choice already made in the environment stays. It sets an environment variable, so call it
// before any thread starts (first thing in main).
bool choose_web_view_frames(const std::filesystem::path& dri = "/dev/dri");

}  // namespace glimmerfold::platform
