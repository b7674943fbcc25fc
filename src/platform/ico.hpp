#pragma once
// Reading ICO files: the directory of images, each image's size as its own header states it, and
// one image repacked as an ICO of its own, which is what the window system is given.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace glimmerfold::platform {

struct IcoEntry {
  std::uint32_t width;  // from the image's own header when it is readable, else the directory's
  std::uint32_t height;
  std::span<const std::uint8_t> payload;  // a PNG file or a device-independent bitmap
};

// The entries of an ICO file in file order; nullopt when it is no icon or an entry's payload
// lies outside the file.
std::optional<std::vector<IcoEntry>> read_ico_directory(std::span<const std::uint8_t> ico);

// An ICO file holding only `entry`, provided its image header states the entry's size.
std::optional<std::vector<std::uint8_t>> repack_ico_entry(const IcoEntry& entry);

// The image inside a one-entry ICO from repack_ico_entry, and whether it is a PNG (else a BMP
// device-independent bitmap); empty when the file is no such ICO.
struct IconImage {
  std::span<const std::uint8_t> bytes;
  bool png = false;
};
IconImage single_entry_image(std::span<const std::uint8_t> ico);

}  // namespace glimmerfold::platform
