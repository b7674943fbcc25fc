#pragma once
// The bytes a file keeps when the job copies its source instead of encoding it again.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "infra/processor/colour.hpp"
#include "infra/processor/job.hpp"

namespace glimmerfold::infra::processor {

// The file whose bytes a reverted or passed-through output in `format` gets: the backup itself,
// or, when the format keeps no metadata and the source carries some, a work file in the
// application's temporary folder (the caller deletes it) with that metadata dropped and the
// pixels untouched: JPEG through jpegtran (which also turns the picture upright losslessly),
// PNG and WebP by their chunks. The profile stays: it is what the pixels mean. A file whose
// metadata cannot be dropped that way keeps it, and a "notify" of level "info" says so.
std::expected<std::filesystem::path, std::string> source_bytes_for_copy(const FileJobInput& in,
                                                                        std::string_view format,
                                                                        const PixelFacts& facts);

}  // namespace glimmerfold::infra::processor
