#pragma once
// Folder listings and removals that never follow a symbolic link and touch only what this user
// owns: the temporary folders are shared with other users, who could plant links or files there.
// Every call works relative to an open folder descriptor, so a folder swapped for a link between
// the listing and the removal is not followed either.

#include <sys/stat.h>

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace glimmerfold::infra::temp_cleanup {

struct FolderEntry {
  std::string name;  // the raw bytes of the name
  struct stat info;  // of the entry itself, never of a link's target
};

class OwnFolder {
 public:
  // Opens `path` as a folder without following a link at its last component. With
  // `require_own`, a folder owned by another user is refused with EACCES.
  static std::expected<OwnFolder, std::error_code> open(const std::filesystem::path& path,
                                                        bool require_own);
  OwnFolder(OwnFolder&& other) noexcept;
  OwnFolder& operator=(OwnFolder&&) = delete;
  OwnFolder(const OwnFolder&) = delete;
  ~OwnFolder();

  // The entries besides "." and ".."; entries whose metadata cannot be read are left out.
  std::expected<std::vector<FolderEntry>, std::error_code> entries() const;

  // Removes a regular file of this user; anything else is refused.
  std::error_code remove_file(const FolderEntry& entry) const;
  // Removes a folder of this user with everything in it; links, special files and entries of
  // other users inside stay, so such a folder is left (ENOTEMPTY).
  std::error_code remove_tree(const FolderEntry& entry) const;
  // The same for a folder that no process holds a lock on (flock); a locked one is refused with
  // EWOULDBLOCK. The lock is held through the removal, so that its owner cannot take the
  // folder up while it goes.
  std::error_code remove_unlocked_tree(const FolderEntry& entry) const;

 private:
  explicit OwnFolder(int fd) : fd_(fd) {}
  int fd_;
};

// What OwnFolder::remove_tree does, for the folder `entry` names in the open folder `parent_fd`
// (only while that name is still the folder `entry` describes).
std::error_code remove_tree_at(int parent_fd, const FolderEntry& entry);

bool owned_by_me(const struct stat& info);
bool is_valid_utf8(std::string_view text);
// The path between double quotes, with every backslash and double quote inside escaped.
std::string quoted_path(const std::filesystem::path& path);

}  // namespace glimmerfold::infra::temp_cleanup
