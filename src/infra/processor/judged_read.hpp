#pragma once
// vips is given a picture only through the loader of the format its bytes were judged to be.
// vips picks a loader by its own tests when it opens a file by name: ImageMagick's takes an SVG
// whose root element lies past librsvg's first kilobyte, OpenSlide's a TIFF that says it is a
// slide, and librsvg resolves an SVG's references against the folder it lies in. Such a file is
// decoded first by its own loader, from the file as standard input (the loader has no name of
// it, so nothing beside it is reached), and the tools read the decoded copy; the others are read
// by name once vips's own choice has been checked where another loader could want the bytes.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "infra/processor/image_container.hpp"

namespace glimmerfold::infra::processor {

// The vips loader of a format's row ("bmp": ImageMagick's); none for a PDF or unknown bytes.
std::optional<std::string_view> judged_loader(config::InputFormat format);

// Whether OpenSlide could claim the TIFF: tiled in its first directory, or carrying
// Hamamatsu's tag there; a directory that cannot be read counts as such.
bool tiff_may_be_slide(const ByteSource& tiff);

// Whether the file judged `format` must be decoded by its own loader before vips reads it, as
// its row says: every SVG, and a TIFF that OpenSlide could claim.
bool needs_own_loader(config::InputFormat format, const std::filesystem::path& file);

struct JudgedReadOptions {
  std::uint32_t svg_dpi = 0;  // an SVG is rendered at this resolution (0: librsvg's own)
  bool all_pages = false;     // a TIFF keeps every page when they have one size
  // An SVG that comes out narrower is rendered again at the scale that gives this width, so
  // that a mark enlarged from it stays sharp.
  std::uint32_t min_width = 0;
  std::stop_token stop{};
  std::optional<std::chrono::milliseconds> time_limit{};
};

// What the tools read for `file`, judged `format` (a picture): `file` itself, or its copy
// decoded by the format's loader, `work_stem` + ".v" (an SVG) or + ".tif" (a TIFF, written
// by vips as strips, which no slide reader claims), which the caller deletes. Fails with the
// program's text when vips would read `file` as another format, or with the loader's.
std::expected<std::filesystem::path, std::string> judged_read(
    const std::filesystem::path& vips, const std::filesystem::path& file,
    config::InputFormat format, const std::filesystem::path& work_stem,
    const JudgedReadOptions& options = {});

// judged_read for a file whose format is sniffed here: none (no error) for a PDF or bytes of
// no format the program reads, which no tool may read.
std::expected<std::optional<std::filesystem::path>, std::string> judged_read_of_file(
    const std::filesystem::path& vips, const std::filesystem::path& file,
    const std::filesystem::path& work_stem, const JudgedReadOptions& options = {});

}  // namespace glimmerfold::infra::processor
