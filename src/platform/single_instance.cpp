/*
 * Holds a data folder for one process through flock on a file inside it, and derives a bus name
 * from the same folder. acquire_instance_lock makes the folder, opens the file and tries the lock
 * once without waiting. On success the descriptor moves into an InstanceLock, whose lifetime is
 * then the lock's; when the lock is refused, the descriptor is closed before the error is
 * returned.
 */
#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

#include "platform/fs.hpp"
#include "platform/os_error.hpp"

namespace glimmerfold::platform {

struct InstanceLockAccess {
  static InstanceLock make(int fd) { return InstanceLock(fd); }
};

// The source is left with -1, so its destructor closes nothing and the descriptor keeps a single
// owner.
InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  // Without this check a self-move would close the very descriptor it has to keep.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

// Closing the file drops the lock.
InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<InstanceLock, InstanceLockError> acquire_instance_lock(
    const std::filesystem::path& data_dir) {
  if (auto made = create_directories(data_dir, 0700); !made)
    return std::unexpected(
        InstanceLockError{.text = fmt::format("create {} failed: {}", data_dir.string(),
                                              os_error_text(made.error()))});
  const auto file = data_dir / kInstanceLockFile;
  // O_NOFOLLOW makes the open fail when the last path element is a symbolic link. A lock file left
  // by an earlier run is simply opened again: the flock counts, not the file's presence.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    return std::unexpected(InstanceLockError{
        .text = fmt::format("open {} failed: {}", file.string(), os_error_text(errno))});
  int taken;
  do {
    taken = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (taken != 0 && errno == EINTR);
  if (taken != 0) {
    // Saved first, because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK)
      return std::unexpected(InstanceLockError{.held_elsewhere = true, .text = {}});
    return std::unexpected(InstanceLockError{
        .text = fmt::format("lock {} failed: {}", file.string(), os_error_text(error))});
  }
  return InstanceLockAccess::make(fd);
}

std::string instance_bus_name(std::string_view app_id, const std::filesystem::path& data_dir) {
  const auto folder = normal_folder_path(data_dir);
  const std::string& text = folder.native();
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned size = 0;
  EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha256(), nullptr);
  // A bus name's element may not begin with a digit; 128 bits keep folders apart.
  std::string name = fmt::format("{}.Instance.d", app_id);
  // Sixteen digest bytes give 32 hex digits, so the last element is 33 characters long with its
  // leading d.
  for (unsigned i = 0; i < 16 && i < size; ++i) name += fmt::format("{:02x}", digest[i]);
  return name;
}

}  // namespace glimmerfold::platform
