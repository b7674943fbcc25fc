#pragma once
// A window's look on GTK: a transparent window and web view, its icon list from the
// application icon; the shadow and the round corners are the compositor's. Main loop only, but
// for IconImages, whose decoding runs on a thread of its own.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <future>
#include <memory>
#include <span>
#include <vector>

#include "platform/gtk/gtk_shell.hpp"
#include "platform/window_look.hpp"

namespace glimmerfold::platform::gtk {

// The images of an icon list (one-entry ICO files), decoded on a thread started when it is made,
// so that a window given that list on the main loop only takes the ready images. Made on any
// thread (before gtk_init too); read on the main loop.
class IconImages {
 public:
  explicit IconImages(std::vector<std::vector<std::uint8_t>> icons);
  ~IconImages();  // waits for the decoding
  IconImages(const IconImages&) = delete;
  IconImages& operator=(const IconImages&) = delete;

  // The images of the entries that could be decoded, in list order, when `icons` is the list
  // this was made from (waiting for the decoding if it has not ended); null for any other list.
  const std::vector<GdkPixbuf*>* images_for(std::span<const std::vector<std::uint8_t>> icons);

 private:
  const std::vector<std::vector<std::uint8_t>> icons_;
  std::future<std::vector<GdkPixbuf*>> decoding_;
  std::vector<GdkPixbuf*> images_;  // owned references, once the decoding has been taken
  bool taken_ = false;
};

// The look of the shell's window with that label; null when there is no such window. An icon
// list that `icons` holds decoded is taken from it, any other is decoded on the spot.
std::unique_ptr<WindowLook> window_look(const GtkShell& shell, std::string_view label,
                                        IconImages* icons = nullptr);

}  // namespace glimmerfold::platform::gtk
