#pragma once
// The system's default handlers as the application uses them: open an address or a file with the
// program the desktop chose, and show files in the file manager.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace glimmerfold::platform {

class Opener {
 public:
  virtual ~Opener() = default;
  // Any thread. An address ("https://…", "mailto:…") with the default handler of its scheme.
  virtual std::expected<void, std::string> open_url(std::string_view url) = 0;
  // Any thread. A file or folder with the default program for its type.
  virtual std::expected<void, std::string> open_path(const std::filesystem::path& path) = 0;
  // Any thread. Opens the folder of each path in the file manager with the item selected.
  virtual std::expected<void, std::string> reveal(
      const std::vector<std::filesystem::path>& paths) = 0;
};

}  // namespace glimmerfold::platform
