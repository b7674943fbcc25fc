#include "infra/work/temp_dir.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/no_space.hpp"
#include "platform/os_error.hpp"

namespace glimmerfold::infra::work {
namespace fs = std::filesystem;

fs::path app_temp_dir() {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  return base / fmt::format("glimmerfold-{}", ::geteuid());
}

std::expected<fs::path, std::string> ensure_app_temp_dir() {
  const fs::path dir = app_temp_dir();
  std::error_code ec;
  fs::create_directories(dir.parent_path(), ec);
  if (ec) return std::unexpected(platform::os_error_text(ec));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    if (platform::is_no_space(errno))
      return std::unexpected(
          platform::full_folder_text(dir.parent_path(), errno, "temporary folder"));
    return std::unexpected(platform::os_error_text(errno));
  }
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(platform::os_error_text(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return std::unexpected(
        fmt::format("temporary folder {} is not a private folder of this user", dir.string()));
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
    return std::unexpected(platform::os_error_text(errno));
  return dir;
}

}  // namespace glimmerfold::infra::work
