#pragma once
// A home folder for the asset scheme's tests: pictures, a folder, a FIFO and links into and out
// of it, with a sibling folder "outside" that holds a secret; and reading back what was opened.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/scratch_dir.hpp"

namespace glimmerfold::testing {

// What is left to read from the descriptor.
inline std::string read_all(int fd) {
  std::string bytes;
  char buffer[256];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, got);
  return bytes;
}

class AssetHome : public ::testing::Test {
 protected:
  AssetHome() {
    scratch.write("home/a b.PNG", "png bytes");
    scratch.write("home/doc.pdf", "%PDF");
    scratch.write("home/notes", "text");
    scratch.write("home/photo.jp2", "jp2 bytes");
    scratch.write("home/scan.TIF", "tiff bytes");
    scratch.write("outside/secret.txt", "secret");
    std::filesystem::create_directories(scratch / "home/folder");
    ::mkfifo((scratch / "home/pipe").c_str(), 0600);
    std::filesystem::create_symlink(scratch / "home/doc.pdf", scratch / "home/doc-link.pdf");
    std::filesystem::create_symlink(scratch / "outside/secret.txt",
                                    scratch / "home/secret-link.txt");
  }
  std::filesystem::path home() const { return scratch / "home"; }
  ScratchDir scratch;
};

}  // namespace glimmerfold::testing
