#pragma once
// The marker files beside an installed build of the inference program: ".version" holds its
// version, ".sha256" the digest of the archive it came from. Read here, written by installation.

#include <filesystem>
#include <optional>
#include <string>

namespace glimmerfold::infra::vision {

// The trimmed text of ".version" beside the executable; none when missing, unreadable, not
// UTF-8 text or blank.
std::optional<std::string> read_version_marker(const std::filesystem::path& exe);

}  // namespace glimmerfold::infra::vision
