#pragma once
// The application's work folder for backup copies and intermediate files. It holds copies of the
// user's files, so it is a private folder of the user under the system temporary folder.

#include <expected>
#include <filesystem>
#include <string>

namespace glimmerfold::infra::work {

// The path of the work folder: the system temporary folder joined with "glimmerfold-<uid>".
// Builds the path only.
std::filesystem::path app_temp_dir();

// Creates the work folder when missing (mode 0700) and checks it before use: a real folder (not
// a symbolic link), owned by this user, closed to everyone else (a looser mode of our own folder
// is tightened). Gives the folder or a message saying why it cannot be used.
std::expected<std::filesystem::path, std::string> ensure_app_temp_dir();

}  // namespace glimmerfold::infra::work
