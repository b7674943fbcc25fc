/*
 * Checks how a local file reaches a page: a scope callback judges the asked path, the path it
 * answers is opened, and the result is an open file with its size and content type, or an error
 * with a status and message. Other tests take the parts alone: opening without following links,
 * the JSON byte answer and its limit, the type chosen by extension, and the origins that may read
 * answers. The file tests share a fixture with a prepared home folder.
 */
#include "platform/local_files.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/os_error.hpp"
#include "support/asset_home.hpp"

namespace glimmerfold::platform {
namespace {

namespace fs = std::filesystem;

using LocalAssets = testing::AssetHome;

TEST_F(LocalAssets, ServeWhatTheScopeLetsThroughAndRefuseTheRest) {
  struct Case {
    std::expected<fs::path, std::string> checked;  // the scope's answer
    int status;                                    // 200, or the refusal's status
    std::string type_or_message;
  };
  // Paths as the scope check hands them on: canonical.
  const fs::path dir = fs::canonical(home());
  // An empty last field means that the message is not compared. The file a b.PNG shows that the
  // extension is lowered before the lookup, which below knows only png and pdf; notes has no
  // extension and gets the general type.
  const Case cases[] = {
      {dir / "a b.PNG", 200, "image/png"},
      {dir / "doc.pdf", 200, "application/pdf"},
      {dir / "notes", 200, "application/octet-stream"},
      {std::unexpected(std::string("forbidden path: /etc/passwd")), 403,
       "forbidden path: /etc/passwd"},
      // A link on the checked path was put there after the check.
      {dir / "secret-link.txt", 403,
       (dir / "secret-link.txt").string() + ": " + os_error_text(ELOOP)},
      {dir / "missing.png", 404, ""},
      {dir / "folder", 404, ""},
      {dir / "pipe", 404, ""},  // refused without waiting for a writer
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.checked ? c.checked->string() : c.checked.error());
    std::string asked;
    fs::path asked_home;
    std::string asked_by;
    // Stands in for the real scope: it records what it was given and returns the case's answer, so
    // each case tests what is done with a verdict, not how it is reached.
    const AssetScope scope = [&](const AssetPage& page, std::string_view uri_path,
                                 const fs::path& in) {
      asked_by = fmt::format("{} {}", page.window, page.url);
      asked = uri_path;
      asked_home = in;
      return c.checked;
    };
    auto asset = open_local_asset({"main", "glimmerfold://localhost/index.html"},
                                  "/the%2Fasked%2Fpath", home(), scope, [](std::string_view ext) {
                                    return ext == "png" || ext == "pdf"
                                               ? std::optional<std::string_view>(
                                                     ext == "png" ? "image/png" : "application/pdf")
                                               : std::nullopt;
                                  });
    EXPECT_EQ(asked_by, "main glimmerfold://localhost/index.html");
    // The %2F is still there: the path reaches the scope undecoded.
    EXPECT_EQ(asked, "/the%2Fasked%2Fpath");
    EXPECT_EQ(asked_home, home());
    if (c.status == 200) {
      ASSERT_TRUE(asset) << asset.error().message;
      EXPECT_EQ(asset->content_type, c.type_or_message);
      const auto bytes = testing::read_all(asset->file.handle.get());
      // The bytes read, the size reported with the handle and the size on disk must all agree.
      EXPECT_EQ(bytes.size(), asset->file.size);
      EXPECT_EQ(bytes.size(), fs::file_size(*c.checked));
    } else {
      ASSERT_FALSE(asset);
      EXPECT_EQ(asset.error().status, c.status) << asset.error().message;
      if (!c.type_or_message.empty()) {
        EXPECT_EQ(asset.error().message, c.type_or_message);
      }
    }
  }
}

TEST_F(LocalAssets, OpeningRefusesALinkOnTheCheckedPath) {
  // A checked path is canonical, so a link found on it was put there after the check.
  fs::create_directory_symlink(home() / "folder", home() / "folder-link");
  // Gives the link a real file to lead to, so that the refusal cannot be for a missing file.
  scratch.write("home/folder/inside.txt", "x");
  // The last name has its link in the middle of the path. O_NOFOLLOW by itself guards only the
  // final part, so the earlier parts need guarding as well.
  for (const auto* name : {"secret-link.txt", "doc-link.pdf", "folder-link/inside.txt"}) {
    auto opened = open_regular_file(home() / name);
    ASSERT_FALSE(opened) << name;
    EXPECT_EQ(opened.error().code, ELOOP) << name;
  }
  // The same file opens by its real path, so the link was the reason for the refusal.
  EXPECT_TRUE(open_regular_file(fs::canonical(home() / "folder/inside.txt")));
}

TEST_F(LocalAssets, ReadFileAnswersBytesUpToItsLimit) {
  // Paths as the scope check hands them on: canonical.
  const auto file = fs::canonical(scratch.write("home/three", std::string("\x00\x7f\xff", 3)));
  // Bytes are written as unsigned decimal numbers, so ff gives 255 and not -1.
  EXPECT_EQ(read_file_json(file).value_or(""), "[0,127,255]");
  EXPECT_EQ(read_file_json(fs::canonical(scratch.write("home/empty", ""))).value_or(""), "[]");
  // Three bytes against a limit of 2 are refused outright, not shortened to [0,127].
  EXPECT_EQ(read_file_json(file, 2).error(),
            "failed to read file " + file.string() +
                ": 3 bytes is more than the 2 bytes read_file answers");
}

TEST(LocalContentType, FollowsTheExtensionWhateverItsCase) {
  // The formats' types as the application hands them in; the page files' are the platform's.
  const FormatContentTypes formats = [](std::string_view ext) -> std::optional<std::string_view> {
    if (ext == "jpg") return "image/jpeg";
    if (ext == "html") return "text/x-handed-in";
    return std::nullopt;
  };
  // A type from the handed-in lookup is used for html; css is unknown to that lookup and gets the
  // platform's own type; png is known to neither here. The leading dot of .jpg starts a name, not
  // an extension.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/a/photo.JPG", "image/jpeg"},           {"/a/photo.jpg", "image/jpeg"},
      {"/a/page.html", "text/x-handed-in"},     {"/a/page.CSS", "text/css"},
      {"/a/x.png", "application/octet-stream"}, {"/a/x.tar.gz", "application/octet-stream"},
      {"/a/.jpg", "application/octet-stream"},  {"/a/jpg", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(local_content_type(path, formats), type) << path;
  // With no lookup handed in, the platform's own types still answer.
  EXPECT_EQ(local_content_type("/a/x.js", {}), "text/javascript");
}

TEST(AssetOrigin, OnlyTheAppsOwnPagesMayReadTheAnswers) {
  EXPECT_EQ(asset_allowed_origin("glimmerfold://localhost").value_or(""),
            "glimmerfold://localhost");
  // One entry has the right scheme with another host and one the right host with another scheme,
  // so both parts must match. Browsers send the word null for an opaque origin, such as a
  // sandboxed frame's.
  for (const auto origin : {"https://example.com", "null", "", "glimmerfold://evil.example",
                            "veskanalytics-feedback://localhost"})
    EXPECT_FALSE(asset_allowed_origin(origin)) << origin;
}

}  // namespace
}  // namespace glimmerfold::platform
