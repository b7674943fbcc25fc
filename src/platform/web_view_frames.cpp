/*
 * Switches WebKit to shared-memory frames through its environment variable when the device folder
 * shows no GPU render node.
 */
#include "platform/web_view_frames.hpp"

#include <cstdlib>
#include <system_error>

namespace glimmerfold::platform {

namespace {
constexpr const char* kDisableDmabuf = "WEBKIT_DISABLE_DMABUF_RENDERER";
}  // namespace

bool has_render_node(const std::filesystem::path& dri) {
  // A missing or unreadable folder sets ec instead of throwing, and counts as having no render
  // node.
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().starts_with("renderD")) return true;
  return false;
}

bool choose_web_view_frames(const std::filesystem::path& dri) {
  // Only the variable's presence counts, so even an empty value stays as the user's choice.
  if (std::getenv(kDisableDmabuf) || has_render_node(dri)) return false;
  return ::setenv(kDisableDmabuf, "1", 0) == 0;
}

}  // namespace glimmerfold::platform
