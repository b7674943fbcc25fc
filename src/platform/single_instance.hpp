#pragma once
// One running copy per data folder. The guard is an exclusive lock on a file in the data folder,
// held for the life of the process: the system ties it to the open file, so it is gone however
// the process ends (kill -9 included). The file is opened close-on-exec, so a child that outlives
// the program never keeps it, and a restart that replaces the program image takes it anew.
// Copies with data folders of their own never meet.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace glimmerfold::platform {

// The lock file's name in the data folder.
inline constexpr std::string_view kInstanceLockFile = "instance.lock";

// Held while the object lives; moving hands the lock on.
class InstanceLock {
 public:
  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

 private:
  friend struct InstanceLockAccess;
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

struct InstanceLockError {
  // Another process holds the lock: a copy of the program runs on this data folder.
  bool held_elsewhere = false;
  // Otherwise what kept the lock from being taken (the folder or the file could not be made).
  std::string text;
};

// Creates the data folder when missing (private to the user, as the settings store makes it),
// then takes the lock without waiting.
std::expected<InstanceLock, InstanceLockError> acquire_instance_lock(
    const std::filesystem::path& data_dir);

// The session-bus name of the copy that runs on `data_dir`: `app_id`, then an element derived
// from the folder's resolved path, so that every spelling of one folder gives one name and other
// folders give other names. Always a valid bus name.
std::string instance_bus_name(std::string_view app_id, const std::filesystem::path& data_dir);

}  // namespace glimmerfold::platform
