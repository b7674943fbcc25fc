#pragma once
// Removes what earlier updates left in the system temporary folder, once at start.

#include <filesystem>
#include <string_view>

namespace glimmerfold::infra::updater_clean {

// Removes the entries of `temp_dir` whose names begin with "Glimmerfold", contain "updater" and
// do not contain `today` ("%Y%m%d"): folders with their content, files alone. Only regular
// files and folders of this user are removed; links are never followed nor removed.
void clean_updater_temp_in(const std::filesystem::path& temp_dir, std::string_view today);

// The same for the system temporary folder and today's local date.
void clean_updater_temp();

}  // namespace glimmerfold::infra::updater_clean
