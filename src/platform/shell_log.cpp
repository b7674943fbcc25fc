#include "platform/shell_log.hpp"

#include <fcntl.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "app_identity.hpp"
#include "log.hpp"
#include "platform/fs.hpp"

namespace glimmerfold::platform {

std::optional<std::filesystem::path> shell_log_dir() {
  std::filesystem::path base;
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state)
    base = state;
  else if (const char* home = std::getenv("HOME"); home && *home)
    base = std::filesystem::path(home) / ".local" / "state";
  else
    return std::nullopt;
  return base / kAppIdentifier / "logs";
}

void apply_shell_log_levels() {
  log::set_level(spdlog::level::trace);
  log::get(kWindowLayerTarget)->set_level(spdlog::level::warn);
}

void add_shell_log_file() {
  auto dir = shell_log_dir();
  if (!dir) return;
  // The log holds the user's paths: a private folder, and the file made private before the
  // sink opens it (the folder also covers the file a rotation makes).
  if (auto made = create_private_directory(*dir); !made) {
    log::get("glimmerfold_lib")->warn("shell log file unavailable: {}", made.error().message());
    return;
  }
  const auto file = *dir / "glimmerfold.log";
  if (const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
      fd >= 0)
    ::close(fd);
  try {
    // The sink opens the file with fopen, inheritable; no child may get the log.
    spdlog::file_event_handlers handlers;
    handlers.after_open = [](const spdlog::filename_t&, std::FILE* stream) {
      ::fcntl(::fileno(stream), F_SETFD, FD_CLOEXEC);
    };
    // One file; when it reaches the cap it starts again, keeping one previous file.
    auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
        file.string(), kShellLogMaxBytes, 1, false, handlers);
    log::add_sink(std::move(sink));
  } catch (const std::exception& e) {
    log::get("glimmerfold_lib")->warn("shell log file unavailable: {}", e.what());
  }
}

}  // namespace glimmerfold::platform
