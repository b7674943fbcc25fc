#pragma once
// Runs a piece of a test in a child process in which one folder is a small file system of its
// own (a tmpfs in private user and mount namespaces, which needs no privilege), so that writes
// there really fail with ENOSPC. The child's answer comes back as text; nothing is mounted for
// the rest of the system.

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace glimmerfold::testing {

// Fills the file system of `folder` with one file until a write fails.
inline void fill_up(const std::filesystem::path& folder) {
  std::FILE* f = std::fopen((folder / "filler").c_str(), "wb");
  if (!f) return;
  const std::string block(4096, 'x');
  while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
  }
  std::fclose(f);
}

// What `body` returned in the child, or none when this system allows no such namespace (the
// caller skips the test then). A child that ends abnormally gives a text saying so. `flags` are
// the mount's (MS_RDONLY for a folder nothing can be written to).
inline std::optional<std::string> run_with_small_folder(const std::filesystem::path& folder,
                                                        const std::string& size,
                                                        const std::function<std::string()>& body,
                                                        unsigned long flags = 0) {
  std::filesystem::create_directories(folder);
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const auto put = [](const char* file, const std::string& text) { std::ofstream(file) << text; };
    std::string answer;
    int code = 0;
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      code = 3;
    } else {
      put("/proc/self/setgroups", "deny");
      put("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
      put("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
      if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount("tmpfs", folder.c_str(), "tmpfs", flags, ("size=" + size).c_str()) != 0) {
        code = 3;
      } else {
        answer = body();
      }
    }
    std::size_t at = 0;
    while (at < answer.size()) {
      const auto n = ::write(fds[1], answer.data() + at, answer.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    ::_exit(code);
  }
  ::close(fds[1]);
  std::string answer;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
    answer.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 3) return std::nullopt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "the child ended with status " + std::to_string(status) + ": " + answer;
  return answer;
}

}  // namespace glimmerfold::testing
