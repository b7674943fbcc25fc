/*
 * Lists folders and deletes entries in them through open descriptors, and supplies the owner,
 * UTF-8 and quoting checks that go with that. OwnFolder::open yields a descriptor that the object
 * owns until its destruction. entries() takes a snapshot of names with their metadata, and the
 * removal methods take such an entry back and decide by its recorded type and owner before they
 * touch the disk. Folder removals end in remove_tree_at, which calls itself for subfolders. An
 * empty error code from a removal means success.
 */
#include "infra/temp_cleanup/own_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace glimmerfold::infra::temp_cleanup {
namespace {

std::error_code last_error() {
  return {errno, std::system_category()};
}

// Lists the folder behind `fd` (which stays open and owned by the caller).
std::expected<std::vector<FolderEntry>, std::error_code> list(int fd) {
  // closedir also closes the descriptor it was given, so the stream gets a duplicate and `fd`
  // stays usable. Both share one read position, so without the rewind below a second listing of
  // the same folder would start where the first one ended.
  const int listing_fd = ::dup(fd);
  if (listing_fd < 0) return std::unexpected(last_error());
  DIR* dir = ::fdopendir(listing_fd);
  if (dir == nullptr) {
    // Taken before close, which may overwrite errno.
    const auto error = last_error();
    ::close(listing_fd);
    return std::unexpected(error);
  }
  ::rewinddir(dir);
  std::vector<FolderEntry> out;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    FolderEntry item{entry->d_name, {}};
    if (::fstatat(fd, entry->d_name, &item.info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    out.push_back(std::move(item));
  }
  ::closedir(dir);
  return out;
}

}  // namespace

std::error_code remove_tree_at(int parent_fd, const FolderEntry& entry) {
  if (!S_ISDIR(entry.info.st_mode) || !owned_by_me(entry.info))
    return std::make_error_code(std::errc::operation_not_permitted);
  const int fd =
      ::openat(parent_fd, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return last_error();
  struct stat opened {};
  // The folder may have been swapped since it was listed; only the one listed is entered.
  if (::fstat(fd, &opened) != 0 || opened.st_ino != entry.info.st_ino ||
      opened.st_dev != entry.info.st_dev) {
    ::close(fd);
    return std::make_error_code(std::errc::operation_not_permitted);
  }
  // A child that fails does not stop the loop, so its siblings still go. The first error is kept
  // because it names the cause, while the final removal would only report that the folder is not
  // empty.
  std::error_code first_error;
  if (auto children = list(fd)) {
    for (const auto& child : *children) {
      std::error_code ec;
      if (S_ISDIR(child.info.st_mode)) {
        ec = remove_tree_at(fd, child);
      } else if (S_ISREG(child.info.st_mode) && owned_by_me(child.info)) {
        if (::unlinkat(fd, child.name.c_str(), 0) != 0) ec = last_error();
      }
      if (ec && !first_error) first_error = ec;
    }
  } else {
    first_error = children.error();
  }
  ::close(fd);
  // The folder must be empty by now. Skipped links and foreign files set no error of their own, so
  // for them the error of this call is what the caller gets.
  if (::unlinkat(parent_fd, entry.name.c_str(), AT_REMOVEDIR) != 0) {
    const auto ec = last_error();
    return first_error ? first_error : ec;
  }
  return {};
}

bool owned_by_me(const struct stat& info) {
  return info.st_uid == ::geteuid();
}

std::expected<OwnFolder, std::error_code> OwnFolder::open(const std::filesystem::path& path,
                                                          bool require_own) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  struct stat info {};
  // The owner is read from the open descriptor and not from the path, so the folder that was
  // checked is the one used later.
  if (::fstat(fd, &info) != 0 || (require_own && !owned_by_me(info))) {
    ::close(fd);
    return std::unexpected(std::make_error_code(std::errc::permission_denied));
  }
  return OwnFolder(fd);
}

OwnFolder::OwnFolder(OwnFolder&& other) noexcept : fd_(other.fd_) {
  // -1 marks the moved-from object as empty, so that its destructor does not close the descriptor
  // a second time.
  other.fd_ = -1;
}

OwnFolder::~OwnFolder() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<std::vector<FolderEntry>, std::error_code> OwnFolder::entries() const {
  return list(fd_);
}

std::error_code OwnFolder::remove_file(const FolderEntry& entry) const {
  if (!S_ISREG(entry.info.st_mode) || !owned_by_me(entry.info))
    return std::make_error_code(std::errc::operation_not_permitted);
  if (::unlinkat(fd_, entry.name.c_str(), 0) != 0) return last_error();
  return {};
}

std::error_code OwnFolder::remove_tree(const FolderEntry& entry) const {
  return remove_tree_at(fd_, entry);
}

std::error_code OwnFolder::remove_unlocked_tree(const FolderEntry& entry) const {
  if (!S_ISDIR(entry.info.st_mode) || !owned_by_me(entry.info))
    return std::make_error_code(std::errc::operation_not_permitted);
  const int fd = ::openat(fd_, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return last_error();
  std::error_code ec;
  // The lock belongs to this open of the folder. remove_tree_at opens the folder again without
  // asking for a lock, so it does not block on this one, and `fd` must stay open until it returns.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ec = last_error();
  } else {
    ec = remove_tree_at(fd_, entry);
  }
  ::close(fd);
  return ec;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    char32_t code = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      code = c & 0x07;
    } else {
      return false;
    }
    // The last continuation byte must lie inside the text; a sequence cut off at the end is
    // refused before it is read.
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC starts with 2, becomes 130, then 8364
      // (U+20AC), which is above the three-byte minimum of 0x800. C0 80 gives 0, below 0x80, and
      // is refused.
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past the last code point are not text.
    static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    if (code < kMinimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

std::string quoted_path(const std::filesystem::path& path) {
  std::string out = "\"";
  for (const char c : path.string()) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace glimmerfold::infra::temp_cleanup
