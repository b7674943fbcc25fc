/*
 * Recognises a full disk by error code or by measuring the free space, and words the message for
 * it.
 */
#include "platform/no_space.hpp"

#include <fmt/format.h>
#include <sys/statvfs.h>

#include "platform/os_error.hpp"

namespace glimmerfold::platform {

bool is_no_space(int code) {
  return code == ENOSPC || code == EDQUOT;
}

bool is_no_space(const std::error_code& ec) {
  // The same number in another category is no errno value.
  return (ec.category() == std::system_category() || ec.category() == std::generic_category()) &&
         is_no_space(ec.value());
}

bool folder_nearly_full(const std::filesystem::path& folder) {
  constexpr unsigned long long kRoom = 1ull << 20;
  struct statvfs st {};
  // An empty path stands for the working folder. A failed query counts as not full.
  if (::statvfs(folder.empty() ? "." : folder.c_str(), &st) != 0) return false;
  // f_bavail counts the blocks open to unprivileged users: 255 blocks of 4096 bytes are below 1
  // MiB, 256 are not.
  return static_cast<unsigned long long>(st.f_bavail) * st.f_frsize < kRoom;
}

std::string full_folder_text(const std::filesystem::path& folder, int code, std::string_view what) {
  return fmt::format("the {} {} is full: {}", what, folder.string(),
                     os_error_text(is_no_space(code) ? code : ENOSPC));
}

}  // namespace glimmerfold::platform
