#pragma once
// Files named like photos that hold no picture and never end: a FIFO, whose open waits for a
// writer and whose read waits for bytes, and a link to /dev/zero, whose reads never end.

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace glimmerfold::testing {

struct OddFiles {
  std::filesystem::path fifo;  // "pipe.jpg"
  std::filesystem::path zero;  // "zero.png", a link to /dev/zero
};

// Makes both in `dir` (created when missing).
inline OddFiles make_odd_files(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  OddFiles odd{dir / "pipe.jpg", dir / "zero.png"};
  if (::mkfifo(odd.fifo.c_str(), 0600) != 0)
    throw std::filesystem::filesystem_error("mkfifo", odd.fifo,
                                            std::error_code(errno, std::generic_category()));
  std::filesystem::create_symlink("/dev/zero", odd.zero);
  return odd;
}

}  // namespace glimmerfold::testing
