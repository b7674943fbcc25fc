#pragma once
// Folders of this user's alone, for what no other user may read or swap: the work folder, each
// child's temporary folder and what is made in it, the folders of work files beside outputs.
// Each is made and checked here, one way: made by mkdir (a new name; an existing one only where
// the caller takes back a folder of its own), mode 0700 whatever the umask, opened without
// following a link and checked through that descriptor, so that what was checked is what is
// used.

#include <expected>
#include <filesystem>
#include <string_view>

#include "platform/local_files.hpp"

namespace glimmerfold::platform {

struct PrivateFolderError {
  enum class Kind {
    make,     // mkdir failed (EEXIST: the name is taken, for a new folder)
    foreign,  // the name holds a link, a file or a folder of another user
    check,    // opening, reading or closing the folder failed
  };
  Kind kind;
  int code;  // errno
};

// What a private folder's name may hold already.
enum class ExistingFolder {
  refuse,    // the folder is new or fails with EEXIST: nothing made before is taken
  take_own,  // a folder of this user's (an earlier run's) is taken; a looser mode is tightened
};

// Makes the folder `name` (a name, or a path: absolute, or relative to `parent`) in the folder
// `parent` (a descriptor; AT_FDCWD for the working folder) and gives a handle of it (O_RDONLY,
// so that it can be locked): mode 0700, owned by this user, not a link. A folder this call made
// is removed again when a check fails.
std::expected<FileHandle, PrivateFolderError> make_private_folder(
    int parent, const std::filesystem::path& name,
    ExistingFolder existing = ExistingFolder::refuse);

// A new private folder of an unpredictable name, `prefix` and six random characters, in the
// folder `parent`.
struct FreshPrivateFolder {
  std::filesystem::path path;
  FileHandle handle;
};
std::expected<FreshPrivateFolder, PrivateFolderError> make_fresh_private_folder(
    const std::filesystem::path& parent, std::string_view prefix);

}  // namespace glimmerfold::platform
