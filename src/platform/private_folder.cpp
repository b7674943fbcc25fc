#include "platform/private_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/fs.hpp"

namespace glimmerfold::platform {

std::expected<FileHandle, PrivateFolderError> make_private_folder(int parent,
                                                                  const std::filesystem::path& name,
                                                                  ExistingFolder existing) {
  using Kind = PrivateFolderError::Kind;
  const bool made = ::mkdirat(parent, name.c_str(), 0700) == 0;
  if (!made && (errno != EEXIST || existing == ExistingFolder::refuse))
    return std::unexpected(PrivateFolderError{Kind::make, errno});
  const auto fail = [&](Kind kind, int code) {
    if (made) (void)::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
    return std::unexpected(PrivateFolderError{kind, code});
  };
  // What the name holds is told apart first, by the name: a folder of another user's that is
  // closed to us cannot be opened, and is theirs, not a failure to read.
  struct stat seen {};
  if (::fstatat(parent, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0)
    return fail(Kind::check, errno);
  if (!S_ISDIR(seen.st_mode)) return fail(Kind::foreign, S_ISLNK(seen.st_mode) ? ELOOP : ENOTDIR);
  if (seen.st_uid != ::geteuid()) return fail(Kind::foreign, EPERM);
  // Then checked again through the handle that is used: the name may have changed since.
  FileHandle folder(
      ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0) {
    const int e = errno;
    return fail(e == ELOOP || e == ENOTDIR ? Kind::foreign : Kind::check, e);
  }
  struct stat info {};
  if (::fstat(folder.get(), &info) != 0) return fail(Kind::check, errno);
  if (info.st_uid != ::geteuid()) return fail(Kind::foreign, EPERM);
  // The umask may have taken bits away (the owner's too), an earlier run left it looser.
  if ((info.st_mode & 07777) != 0700 && ::fchmod(folder.get(), 0700) != 0)
    return fail(Kind::check, errno);
  return folder;
}

std::expected<FreshPrivateFolder, PrivateFolderError> make_fresh_private_folder(
    const std::filesystem::path& parent, std::string_view prefix) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string name(prefix);
    name += random_name_part(6);
    std::filesystem::path path = parent / name;
    auto made = make_private_folder(AT_FDCWD, path);
    if (made) return FreshPrivateFolder{std::move(path), std::move(*made)};
    if (made.error().kind != PrivateFolderError::Kind::make || made.error().code != EEXIST)
      return std::unexpected(made.error());
  }
  return std::unexpected(PrivateFolderError{PrivateFolderError::Kind::make, EEXIST});
}

}  // namespace glimmerfold::platform
