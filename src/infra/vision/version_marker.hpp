#pragma once
// The marker files beside an installed build of the inference program: ".version" holds its
// version, ".sha256" the digest of the archive it came from. Read here, written by installation.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "infra/vision/engine_catalog.hpp"

namespace glimmerfold::infra::vision {

// The trimmed text of ".version" beside the executable; none when missing, unreadable, not
// UTF-8 text or blank.
std::optional<std::string> read_version_marker(const std::filesystem::path& exe);

// Whether the catalogue offers another build than the installed one: the ".sha256" beside an
// existing executable differs (letter case aside) from the digest of the catalogue's `platform`
// asset, or is missing or blank. False without an executable, a catalogue or such an asset.
// The digest decides, not the version: a rebuilt release under the same number is offered.
bool infer_update_available(const std::optional<std::filesystem::path>& exe,
                            const std::optional<InferCatalog>& catalog, std::string_view platform);

}  // namespace glimmerfold::infra::vision
