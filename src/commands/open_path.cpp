/*
 * Reveals an existing file through the process's opener, which may be null and is therefore
 * checked before it is dereferenced.
 */
#include "commands/open_path.hpp"

#include <filesystem>
#include <system_error>

#include "platform/os_error.hpp"

namespace glimmerfold::commands {

std::expected<void, std::string> open_path(platform::Opener& opener, const std::string& path) {
  std::error_code ec;
  // Links are followed, so the target is shown, not the link; a failure arrives in ec instead of
  // being thrown.
  std::filesystem::path resolved = std::filesystem::canonical(path, ec);
  if (ec) return std::unexpected(platform::os_error_text(ec));
  return opener.reveal({resolved});
}

Answered<void> open_path_body(App& app, const OpenPathArgs& args) {
  platform::Opener* opener = app.services().opener;
  if (!opener)
    return std::unexpected(not_available_text("open_path", "this process has no opener"));
  return open_path(*opener, args.path);
}

}  // namespace glimmerfold::commands
