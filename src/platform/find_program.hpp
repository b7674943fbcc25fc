#pragma once
// Finding a program the way a shell does, for the tools the application runs by name.

#include <filesystem>
#include <optional>
#include <string_view>

namespace glimmerfold::platform {

// The first regular, executable file `name` in a folder of PATH (split on ':'; only absolute
// entries count, so "", "." and "bin" are skipped); none when PATH is unset or nothing matches.
std::optional<std::filesystem::path> find_in_path(std::string_view name);

}  // namespace glimmerfold::platform
