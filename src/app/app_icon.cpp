/*
 * Picks images out of the application's multi-size ICO and hands each on as an ICO of its own. A
 * logical size times the scale factor gives a wanted width, which the nearest directory entry then
 * serves; the window instead gets every image that can be repacked.
 */
#include "app/app_icon.hpp"

#include "app/resources.hpp"
#include "log.hpp"
#include "platform/ico.hpp"

namespace glimmerfold::app_icon {
namespace {

std::uint32_t scaled(std::uint32_t logical, int scale_factor) {
  // The test comes before the cast because a negative factor would turn into a huge unsigned one.
  // A factor of 2 makes 32 into 64.
  return scale_factor <= 0 ? 16 : logical * static_cast<std::uint32_t>(scale_factor);
}

}  // namespace

std::optional<Bytes> icon_for_size(std::span<const std::uint8_t> ico, std::uint32_t size) {
  const auto entries = platform::read_ico_directory(ico);
  if (!entries || entries->empty()) return std::nullopt;
  const platform::IcoEntry* best = &entries->front();
  auto distance = [size](const platform::IcoEntry& e) {
    // Subtracts the smaller from the larger, since unsigned values would wrap: width 16 against
    // size 24 gives 8.
    return e.width > size ? e.width - size : size - e.width;
  };
  for (const auto& entry : *entries)
    if (distance(entry) < distance(*best)) best = &entry;
  return platform::repack_ico_entry(*best);
}

std::uint32_t small_icon_size(int scale_factor) {
  return scaled(16, scale_factor);
}
std::uint32_t large_icon_size(int scale_factor) {
  return scaled(32, scale_factor);
}

std::optional<Bytes> load_small_icon(int scale_factor) {
  return icon_for_size(resources::app_icon_ico(), small_icon_size(scale_factor));
}
std::optional<Bytes> load_large_icon(int scale_factor) {
  return icon_for_size(resources::app_icon_ico(), large_icon_size(scale_factor));
}

std::vector<Bytes> window_icon_list() {
  std::vector<Bytes> out;
  // An entry that fails to repack is skipped, so the list can be shorter than the directory.
  if (auto entries = platform::read_ico_directory(resources::app_icon_ico()))
    for (const auto& entry : *entries)
      if (auto icon = platform::repack_ico_entry(entry)) out.push_back(std::move(*icon));
  return out;
}

void set_window_icon(platform::IconWindow& window) {
  const auto icons = window_icon_list();
  if (icons.empty()) return;
  if (auto set = window.set_icon_list(icons); !set)
    log::get("glimmerfold_lib::app_icon")
        ->warn("failed to set DPI-aware window icon: {}", set.error());
}

}  // namespace glimmerfold::app_icon
