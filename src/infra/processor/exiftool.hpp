#pragma once
// Metadata edits that the vips tool cannot make: exiftool rewrites a file's metadata and copies
// its image data as it is, so no pixel is encoded again.

#include <expected>
#include <filesystem>
#include <stop_token>
#include <string>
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

// The same in place: through a work file in the application's temporary folder, copied back.
std::expected<void, std::string> exiftool_edit(const std::filesystem::path& file,
                                               const std::vector<std::string>& edits,
                                               std::stop_token stop = {});

}  // namespace glimmerfold::infra::processor
