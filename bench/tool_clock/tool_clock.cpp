// Stands in for vips, vipsheader and the other tools of a job in the untimed run of
// bench/convert_all_vs_vips.sh: runs the real tool of its own name, the first found in the
// folders of GLIMMERFOLD_BENCH_TOOLS (a list like PATH's), with its arguments, environment and
// streams, then adds the line "<start> <end> <name>" (the steady clock's nanoseconds around the
// tool's run) to the file GLIMMERFOLD_BENCH_STARTS. The benchmark counts the batch's vips starts
// by those lines and sees from their times when its processes ran.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

extern char** environ;

int main(int argc, char** argv) {
  const char* tools = std::getenv("GLIMMERFOLD_BENCH_TOOLS");
  const char* log = std::getenv("GLIMMERFOLD_BENCH_STARTS");
  if (argc < 1 || !tools || !log) return 127;
  const std::string name = std::filesystem::path(argv[0]).filename().string();
  std::string real;
  for (std::string_view rest = tools; real.empty() && !rest.empty();) {
    const auto colon = std::min(rest.find(':'), rest.size());
    const auto candidate = std::filesystem::path(rest.substr(0, colon)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) real = candidate.string();
    rest.remove_prefix(std::min(colon + 1, rest.size()));
  }
  if (real.empty()) return 127;
  argv[0] = real.data();
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (::posix_spawn(&pid, real.c_str(), nullptr, nullptr, argv, environ) != 0) return 127;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const auto end = std::chrono::steady_clock::now();
  // One write of a short line to a file opened for appending: lines of tools that end at the
  // same time never mix.
  const std::string line = std::to_string(start.time_since_epoch().count()) + ' ' +
                           std::to_string(end.time_since_epoch().count()) + ' ' + name + '\n';
  const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) {
    [[maybe_unused]] const auto written = ::write(fd, line.data(), line.size());
    ::close(fd);
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
