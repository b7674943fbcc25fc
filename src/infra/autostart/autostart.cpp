/*
 * Switches start at login on and off by keeping one desktop entry file in the user's autostart
 * folder. Each operation works out the entry's path from the environment anew, so nothing is
 * cached between calls. Enabling builds the entry's text and hands it to a helper that writes a
 * temporary file and renames it into place; reading the state looks for the file and then for a
 * Hidden line. The sync function sits on top and changes the file only when the state differs from
 * the wanted one or cannot be read.
 */
#include "infra/autostart/autostart.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "app_identity.hpp"
#include "log.hpp"
#include "platform/os_error.hpp"

namespace glimmerfold::infra::autostart {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTarget = "glimmerfold_lib::infra::autostart";

// The result is a view into the caller's text, so that text must outlive it.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // A carriage return is cut at the end only: getline leaves one there when the file has CRLF line
  // ends.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// Exec's quoting: the whole path as one quoted argument, then the string escapes of values.
std::string exec_value(const fs::path& program) {
  // Two layers, undone by a reader in reverse order: argument quoting first, then the escapes of a
  // string value. A $ in the path becomes \$ here and \\$ after the second pass; one backslash
  // ends up as four.
  std::string quoted = "\"";
  for (const char c : program.string()) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';  // field codes start with %
    quoted += c;
  }
  quoted += '"';
  std::string escaped;
  for (const char c : quoted) {
    switch (c) {
      case '\\':
        escaped += "\\\\";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\t':
        escaped += "\\t";
        break;
      case '\r':
        escaped += "\\r";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

// Writes `text` to a temporary file beside `path`, flushes it to disk and renames it over.
std::expected<void, std::string> replace_file(const fs::path& path, const std::string& text) {
  // The temporary file shares the target's folder because rename cannot cross file systems; the
  // process id keeps two running instances from sharing a name.
  const fs::path temp =
      path.parent_path() / fmt::format(".{}.{}.tmp", path.filename().string(), ::getpid());
  // O_TRUNC clears a leftover of the same name, and O_NOFOLLOW makes the open fail if that name is
  // a symbolic link.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(platform::os_error_text(errno));
  std::string_view rest = text;
  int error = 0;
  // A write may take only part of the text, so the rest is offered again; an interrupted write
  // changes nothing and is simply repeated.
  while (!rest.empty() && error == 0) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno != EINTR) error = errno;
    if (n > 0) rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // The data must reach the disk before the rename, or a crash could leave the entry's name on an
  // incomplete file.
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  // Closing happens even after a failure, and the first error is the one kept.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    return std::unexpected(platform::os_error_text(error));
  }
  return {};
}

}  // namespace

std::expected<fs::path, std::string> autostart_entry_path() {
  fs::path config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME");
      xdg != nullptr && fs::path(xdg).is_absolute()) {
    config = xdg;
  } else if (const char* home = std::getenv("HOME");
             home != nullptr && fs::path(home).is_absolute()) {
    config = fs::path(home) / ".config";
  } else {
    return std::unexpected(std::string("no configuration folder: HOME is not set"));
  }
  return config / "autostart" / fmt::format("{}.desktop", kAppIdentifier);
}

std::string autostart_entry_text(const fs::path& program) {
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name={}\n"
      "Exec={}\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n",
      kProductName, exec_value(program));
}

XdgAutostart::XdgAutostart(fs::path program) : program_(std::move(program)) {}

std::expected<bool, std::string> XdgAutostart::is_enabled() {
  auto path = autostart_entry_path();
  if (!path) return std::unexpected(path.error());
  std::error_code ec;
  // The link itself is tested, not its target, so a dangling link counts as present and then fails
  // to open, which answers an error instead of false.
  if (!fs::exists(fs::symlink_status(*path, ec))) return false;
  std::ifstream in(*path);
  if (!in) return std::unexpected(platform::os_error_text(errno));
  std::string line;
  bool in_main_group = false;
  while (std::getline(in, line)) {
    const auto text = trim(line);
    if (text.starts_with('[')) {
      // Only keys of the main group count; a Hidden line under another heading is passed over.
      in_main_group = text == "[Desktop Entry]";
      continue;
    }
    const auto eq = text.find('=');
    if (!in_main_group || eq == std::string_view::npos) continue;
    if (trim(text.substr(0, eq)) == "Hidden" && trim(text.substr(eq + 1)) == "true") return false;
  }
  return true;
}

std::expected<void, std::string> XdgAutostart::enable() {
  auto path = autostart_entry_path();
  if (!path) return std::unexpected(path.error());
  fs::path program = program_;
  std::error_code ec;
  // The error code stays clear when a program was given, so the check below concerns this lookup
  // alone.
  if (program.empty()) program = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(platform::os_error_text(ec));
  fs::create_directories(path->parent_path(), ec);
  if (ec) return std::unexpected(platform::os_error_text(ec));
  return replace_file(*path, autostart_entry_text(program));
}

std::expected<void, std::string> XdgAutostart::disable() {
  auto path = autostart_entry_path();
  if (!path) return std::unexpected(path.error());
  std::error_code ec;
  // Removing a file that is not there is no error, so disabling twice succeeds.
  fs::remove(*path, ec);
  if (ec) return std::unexpected(platform::os_error_text(ec));
  return {};
}

std::expected<void, std::string> sync_autostart(Autostart& autostart, bool desired) {
  auto logger = log::get(kTarget);
  if (auto enabled = autostart.is_enabled(); !enabled) {
    logger->warn("autostart is_enabled failed: {}; falling back to direct set", enabled.error());
  } else if (*enabled == desired) {
    return {};
  }
  auto applied = desired ? autostart.enable() : autostart.disable();
  if (!applied) logger->warn("autostart apply failed: {}", applied.error());
  return applied;
}

}  // namespace glimmerfold::infra::autostart
