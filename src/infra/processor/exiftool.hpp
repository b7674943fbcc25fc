#pragma once
// Metadata edits that the vips tool cannot make: exiftool (or, for whole WebP chunks, the
// format's own muxer) rewrites a file's metadata and copies its image data as it is, so no pixel
// is encoded again.

#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace glimmerfold::infra::processor {

// Writes `from` with the exiftool `edits` applied ("-XMP:All=", "-tagsFromFile", "@", ...) into
// the new file `to` (which must not exist; the tool writes beside it, to `to` and ".part", and
// that file is renamed). The tool reads no configuration of the session, and a name that starts
// with '-' is read as a file. Gives "exiftool not found" or the tool's own
// text when it fails; `stop` ends the run.
std::expected<void, std::string> exiftool_rewrite(const std::filesystem::path& from,
                                                  const std::filesystem::path& to,
                                                  const std::vector<std::string>& edits,
                                                  std::stop_token stop = {});

// Runs `rewrite(file, work)` into a new work file in the application's temporary folder and
// copies that back over `file`, which keeps its own mode and place.
using Rewrite = std::function<std::expected<void, std::string>(const std::filesystem::path& from,
                                                               const std::filesystem::path& to)>;
std::expected<void, std::string> rewrite_in_place(const std::filesystem::path& file,
                                                  const Rewrite& rewrite);

// exiftool's `edits` in place.
std::expected<void, std::string> exiftool_edit(const std::filesystem::path& file,
                                               const std::vector<std::string>& edits,
                                               std::stop_token stop = {});

// Takes the WebP chunks named ("exif", "xmp", "icc") out of `file` in place with webpmux, which
// starts in milliseconds where exiftool takes a fifth of a second a file. Each chunk must be
// there: the muxer fails on one that is not. Gives "webpmux not found" or the tool's own text.
std::expected<void, std::string> webpmux_strip(const std::filesystem::path& file,
                                               std::span<const std::string_view> chunks,
                                               std::stop_token stop = {});

}  // namespace glimmerfold::infra::processor
