#pragma once
// The EXIF orientation of an image, read from the file's own bytes: the per-file job asks it
// whether the main output needs a rotation step, without starting a vips child for every file.

#include <filesystem>
#include <optional>

namespace glimmerfold::infra::processor {

// The EXIF orientation (1..8) of a JPEG, TIFF, PNG or WebP file, read from its own bytes; none
// when the file has no orientation tag or is of another kind.
std::optional<int> read_exif_orientation(const std::filesystem::path& file);

}  // namespace glimmerfold::infra::processor
