#pragma once
// Metadata fixes on a finished work file that the vips tool cannot make itself: the WebP saver
// of older builds ignores "--strip", and an image whose pixels were turned upright keeps the
// orientation tag of its source, so viewers would turn it once more.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "infra/config/app_config.hpp"
#include "infra/processor/colour.hpp"
#include "infra/processor/job.hpp"

namespace glimmerfold::infra::processor {

// Drops the EXIF and XMP chunks of a WebP file (and their flags). Other files are left as they
// are. Gives the operating-system text of a failed read or write.
std::expected<void, std::string> strip_webp_metadata(const std::filesystem::path& file);

// Drops the EXIF chunk and the text chunks (where XMP lives) and the time stamp of a PNG file;
// the profile and every pixel chunk stay as they are. Other files are left as they are.
std::expected<void, std::string> strip_png_metadata(const std::filesystem::path& file);

// The file whose bytes a reverted or passed-through output in `format` gets: the backup itself,
// or, when the format keeps no metadata and the source carries some, a work file in the
// application's temporary folder (the caller deletes it) with that metadata dropped and the
// pixels untouched: JPEG through jpegtran (which also turns the picture upright losslessly),
// PNG and WebP by their chunks. The profile stays: it is what the pixels mean. A file whose
// metadata cannot be dropped that way keeps it, and a "notify" of level "info" says so.
std::expected<std::filesystem::path, std::string> source_bytes_for_copy(const FileJobInput& in,
                                                                        std::string_view format,
                                                                        const PixelFacts& facts);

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
