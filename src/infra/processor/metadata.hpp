#pragma once
// Metadata fixes on a finished work file that the vips tool cannot make itself: the WebP saver
// of older builds ignores "--strip", and an image whose pixels were turned upright keeps the
// orientation tag of its source, so viewers would turn it once more.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "infra/config/app_config.hpp"

namespace glimmerfold::infra::processor {

// Drops the EXIF and XMP chunks of a WebP file (and their flags). Other files are left as they
// are. Gives the operating-system text of a failed read or write.
std::expected<void, std::string> strip_webp_metadata(const std::filesystem::path& file);

// Drops the EXIF chunk and the text chunks (where XMP lives) and the time stamp of a PNG file;
// the profile and every pixel chunk stay as they are. Other files are left as they are.
std::expected<void, std::string> strip_png_metadata(const std::filesystem::path& file);

// Sets every EXIF and XMP orientation of the file to 1 (upright), in place; the file's layout
// and every other byte stay as they are. PNG chunks get their checksum again.
std::expected<void, std::string> mark_upright(const std::filesystem::path& file);

// The fixes an output written in `format` needs: with "keep none" no EXIF or XMP stays, and
// when the pixels were turned upright no orientation but 1 stays.
std::expected<void, std::string> finish_output_metadata(const config::AppConfig& settings,
                                                        std::string_view format,
                                                        const std::filesystem::path& file,
                                                        bool pixels_upright);

}  // namespace glimmerfold::infra::processor
