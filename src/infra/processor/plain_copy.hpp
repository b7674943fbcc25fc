#pragma once
// The bytes a file keeps when the job copies its source instead of encoding it again.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "infra/processor/colour.hpp"
#include "infra/processor/job.hpp"

namespace glimmerfold::infra::processor {

// The file whose bytes a copy of the source in `format` gets: the backup itself, or, when the
// source carries metadata that the format's `keep` does not name, a work file in the
// application's temporary folder (the caller deletes it) with that metadata dropped and the
// pixels untouched: JPEG through jpegtran (which also turns the picture upright losslessly),
// PNG and WebP by their chunks, and these and every other format exiftool writes (TIFF, HEIF,
// ...) through exiftool, which keeps the orientation. The profile stays: it is what the pixels
// mean. None when the metadata cannot be dropped that way.
std::expected<std::optional<std::filesystem::path>, std::string> stripped_source_copy(
    const FileJobInput& in, std::string_view format, const PixelFacts& facts);

// The bytes a passed-through output gets: stripped_source_copy, or, when that cannot drop the
// metadata, the backup with a "notify" of level "info" that says so.
std::expected<std::filesystem::path, std::string> source_bytes_for_copy(const FileJobInput& in,
                                                                        std::string_view format,
                                                                        const PixelFacts& facts);

}  // namespace glimmerfold::infra::processor
