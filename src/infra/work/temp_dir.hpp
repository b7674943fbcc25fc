#pragma once
// The application's work folder for backup copies and intermediate files. It holds copies of the
// user's files, so it is a private folder of the user under the system temporary folder. It is
// the run's one folder there: the program has every child's private folder made in it too
// (platform::set_run_folder).

#include <expected>
#include <filesystem>
#include <string>

namespace glimmerfold::infra::work {

// The path of the work folder: the system temporary folder joined with "glimmerfold-<uid>", or,
// when another user holds that name, the folder used in its place (see ensure_app_temp_dir)
// once one was chosen. Creates nothing.
std::filesystem::path app_temp_dir();

// Creates the work folder when missing (mode 0700) and checks it before use: a real folder (not
// a symbolic link), owned by this user, closed to everyone else (a looser mode of our own folder
// is tightened). A name that another user made first (a folder of theirs, a link) is refused;
// then $XDG_RUNTIME_DIR/glimmerfold is used when XDG_RUNTIME_DIR is set, else a folder of a fresh
// unpredictable name beside it ("glimmerfold-<uid>-XXXXXX"), remembered in the data folder so
// that later runs and their sweeps use the same. Gives the folder or a message saying why none
// can be used.
std::expected<std::filesystem::path, std::string> ensure_app_temp_dir();

}  // namespace glimmerfold::infra::work
