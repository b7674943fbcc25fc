#include "platform/find_program.hpp"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace glimmerfold::platform {
namespace fs = std::filesystem;

std::optional<fs::path> find_in_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string_view rest(path);
  while (true) {
    auto colon = rest.find(':');
    std::string_view entry = rest.substr(0, colon);
    // Only an absolute folder counts: ".", "bin" or an empty entry would find a program in
    // whatever folder the program was started from.
    if (entry.starts_with('/')) {
      fs::path candidate = fs::path(entry) / name;
      std::error_code ec;
      if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace glimmerfold::platform
