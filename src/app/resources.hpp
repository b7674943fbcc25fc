#pragma once
// Files compiled into the program (see cmake/EmbedFile.cmake).

#include <cstdint>
#include <span>

namespace glimmerfold::resources {

// resources/icons/glimmerfold.ico: the application icon, nine PNG entries of 16 to 256 pixels.
std::span<const std::uint8_t> app_icon_ico();

}  // namespace glimmerfold::resources
