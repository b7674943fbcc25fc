#include "platform/local_files.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <string>

#include "support/scratch_dir.hpp"

namespace glimmerfold::platform {
namespace {

namespace fs = std::filesystem;

// The whole local path percent-encoded, as the page's asset address carries it.
std::string asset_path(const fs::path& path) {
  std::string out = "/";
  for (const unsigned char c : path.string()) {
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_')
      out += static_cast<char>(c);
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

std::string read_all(int fd) {
  std::string bytes;
  char buffer[256];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, got);
  return bytes;
}

// A home folder with pictures, a folder, a FIFO and links into and out of it.
class LocalAssets : public ::testing::Test {
 protected:
  LocalAssets() {
    scratch.write("home/a b.PNG", "png bytes");
    scratch.write("home/doc.pdf", "%PDF");
    scratch.write("home/notes", "text");
    scratch.write("outside/secret.txt", "secret");
    fs::create_directories(scratch / "home/folder");
    ::mkfifo((scratch / "home/pipe").c_str(), 0600);
    fs::create_symlink(scratch / "home/doc.pdf", scratch / "home/doc-link.pdf");
    fs::create_symlink(scratch / "outside/secret.txt", scratch / "home/secret-link.txt");
  }
  fs::path home() const { return scratch / "home"; }
  testing::ScratchDir scratch;
};

TEST_F(LocalAssets, ServeFilesInTheScopeAndRefuseTheRest) {
  struct Case {
    fs::path path;
    int status;  // 200, or the refusal's status
    std::string body_or_type;
  };
  const Case cases[] = {
      {home() / "a b.PNG", 200, "image/png"},
      {home() / "doc.pdf", 200, "application/pdf"},
      {home() / "notes", 200, "application/octet-stream"},
      {home() / "doc-link.pdf", 200, "application/pdf"},  // a link that stays inside
      {home() / "secret-link.txt", 403, ""},
      {home() / ".." / "outside" / "secret.txt", 403, ""},
      {scratch / "outside" / "secret.txt", 403, ""},
      {"relative.png", 403, ""},
      {home() / "missing.png", 404, ""},
      {home() / "folder", 404, ""},
      {home() / "pipe", 404, ""},  // refused without waiting for a writer
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    auto asset = open_local_asset(asset_path(c.path), home());
    if (c.status == 200) {
      ASSERT_TRUE(asset) << asset.error().message;
      EXPECT_EQ(asset->content_type, c.body_or_type);
      const auto bytes = read_all(asset->file.handle.get());
      EXPECT_EQ(bytes.size(), asset->file.size);
      EXPECT_EQ(bytes.size(), fs::file_size(c.path));
    } else {
      ASSERT_FALSE(asset);
      EXPECT_EQ(asset.error().status, c.status) << asset.error().message;
    }
  }
  EXPECT_EQ(open_local_asset(asset_path(scratch / "outside/secret.txt"), home()).error().message,
            "forbidden path: " + (scratch / "outside/secret.txt").string());
}

TEST_F(LocalAssets, OpeningRefusesALinkOnTheCheckedPath) {
  // A checked path is canonical, so a link found on it was put there after the check.
  fs::create_directory_symlink(home() / "folder", home() / "folder-link");
  scratch.write("home/folder/inside.txt", "x");
  for (const auto* name : {"secret-link.txt", "doc-link.pdf", "folder-link/inside.txt"}) {
    auto opened = open_regular_file(home() / name);
    ASSERT_FALSE(opened) << name;
    EXPECT_EQ(opened.error().code, ELOOP) << name;
  }
  EXPECT_TRUE(open_regular_file(fs::canonical(home() / "folder/inside.txt")));
}

TEST_F(LocalAssets, ReadFileAnswersBytesUpToItsLimit) {
  // Paths as the scope check hands them on: canonical.
  const auto file = fs::canonical(scratch.write("home/three", std::string("\x00\x7f\xff", 3)));
  EXPECT_EQ(read_file_json(file).value_or(""), "[0,127,255]");
  EXPECT_EQ(read_file_json(fs::canonical(scratch.write("home/empty", ""))).value_or(""), "[]");
  EXPECT_EQ(read_file_json(file, 2).error(),
            "failed to read file " + file.string() +
                ": 3 bytes is more than the 2 bytes read_file answers");
}

TEST(LocalContentType, FollowsTheExtensionWhateverItsCase) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/a/photo.JPG", "image/jpeg"},
      {"/a/photo.jpeg", "image/jpeg"},
      {"/a/x.webp", "image/webp"},
      {"/a/x.avif", "image/avif"},
      {"/a/x.svg", "image/svg+xml"},
      {"/a/x.tiff", "image/tiff"},
      {"/a/x.gif", "image/gif"},
      {"/a/x.tar.gz", "application/octet-stream"},
      {"/a/.png", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(local_content_type(path), type) << path;
}

TEST(AssetOrigin, OnlyTheAppsOwnPagesMayReadTheAnswers) {
  EXPECT_EQ(asset_allowed_origin("glimmerfold://localhost").value_or(""),
            "glimmerfold://localhost");
  for (const auto origin : {"https://example.com", "null", "", "glimmerfold://evil.example",
                            "veskanalytics-feedback://localhost"})
    EXPECT_FALSE(asset_allowed_origin(origin)) << origin;
}

}  // namespace
}  // namespace glimmerfold::platform
