#pragma once
// The application icon for the window and the tray: which image of the multi-size icon serves
// which size. Decoding the chosen image is the window layer's part.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/window_look.hpp"

namespace glimmerfold::app_icon {

using Bytes = std::vector<std::uint8_t>;

// An ICO file holding only the entry of `ico` whose width is nearest to `size` (the earlier
// entry on a tie; a single entry whatever its width), or nullopt when `ico` is no readable
// icon or the chosen payload is not a PNG or BMP image of the entry's size.
std::optional<Bytes> icon_for_size(std::span<const std::uint8_t> ico, std::uint32_t size);

// Icon sizes in device pixels for a GDK scale factor: 16 (small, the tray) and 32 (large, the
// window) logical pixels; a factor of 0 or below counts as unavailable and gives 16 for both.
std::uint32_t small_icon_size(int scale_factor);
std::uint32_t large_icon_size(int scale_factor);

// The application icon at those sizes, each a one-entry ICO; read afresh at every call.
std::optional<Bytes> load_small_icon(int scale_factor);
std::optional<Bytes> load_large_icon(int scale_factor);
// Every image of the application icon, each a one-entry ICO, in file order.
std::vector<Bytes> window_icon_list();

// Gives the window the application icon; a refusal is logged at Warn, an unreadable
// application icon leaves the window's icon as it is without a word.
void set_window_icon(platform::IconWindow& window);

}  // namespace glimmerfold::app_icon
