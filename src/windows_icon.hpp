#pragma once
// The application icon for the window and the tray: which image of the multi-size icon serves
// which size. Decoding the chosen image is the window layer's part.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace glimmerfold::windows_icon {

using Bytes = std::vector<std::uint8_t>;

// An ICO file holding only the entry of `ico` whose width is nearest to `size` (the earlier
// entry on a tie; a single entry whatever its width), or nullopt when `ico` is no readable
// icon or the chosen payload is not a PNG or BMP image of the entry's size.
std::optional<Bytes> icon_for_size(std::span<const std::uint8_t> ico, std::uint32_t size);

// The image inside a one-entry ICO from icon_for_size, and whether it is a PNG (else a BMP
// device-independent bitmap); empty when the file is no such ICO.
struct IconImage {
  std::span<const std::uint8_t> bytes;
  bool png = false;
};
IconImage single_entry_image(std::span<const std::uint8_t> ico);

// Icon sizes in device pixels for a GDK scale factor: 16 (small, the tray) and 32 (large, the
// window) logical pixels; a factor of 0 or below counts as unavailable and gives 16 for both.
std::uint32_t small_icon_size(int scale_factor);
std::uint32_t large_icon_size(int scale_factor);

// The application icon at those sizes, each a one-entry ICO; read afresh at every call.
std::optional<Bytes> load_small_icon(int scale_factor);
std::optional<Bytes> load_large_icon(int scale_factor);
// Every image of the application icon, each a one-entry ICO, in file order.
std::vector<Bytes> window_icon_list();

// What the window layer offers for the window's icon.
class IconWindow {
 public:
  virtual ~IconWindow() = default;
  // Decodes the one-entry ICO files and gives them to the window as its icon list.
  virtual std::expected<void, std::string> set_icon_list(std::span<const Bytes> icons) = 0;
};

// Gives the window the application icon; a refusal is logged at Warn, an unreadable
// application icon leaves the window's icon as it is without a word.
void set_window_icon(IconWindow& window);

}  // namespace glimmerfold::windows_icon
