/*
 * Opens local files and answers with an open handle, the leading bytes or JSON text.
 * open_local_asset asks the caller's scope for a path and opens that one through
 * open_regular_file; read_file_json shares this opener but consults no scope, so its path must
 * have been checked before. File type and size are taken from the open descriptor rather than the
 * name, so a name that changes afterwards does not alter what is read. Failures travel as an errno
 * with its text until the caller's form of refusal is made from them.
 */
#include "platform/local_files.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/app_urls.hpp"
#include "platform/os_error.hpp"

namespace glimmerfold::platform {

namespace fs = std::filesystem;

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  // Without this test a self-move would close the descriptor it is meant to keep. The source is
  // left at -1, so its destructor closes nothing.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<OpenFile, FileError> open_regular_file(const fs::path& path) {
  const auto failed = [](int code) {
    return std::unexpected(FileError{code, os_error_text(code)});
  };
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below anyway.
  FileHandle handle(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (handle.get() < 0) return failed(errno);
  // The file opened must be the one checked: a folder on the way swapped for a link after the
  // check would lead elsewhere. Without /proc the guard of the last component alone holds.
  std::error_code ec;
  const auto opened = fs::read_symlink(fmt::format("/proc/self/fd/{}", handle.get()), ec);
  // The comparison is exact, so `path` must be absolute and canonical: "/home/a/../b" opens
  // "/home/b" and is refused with ELOOP though no link is involved.
  if (!ec && opened != path) return failed(ELOOP);
  struct stat info {};
  if (::fstat(handle.get(), &info) != 0) return failed(errno);
  if (S_ISDIR(info.st_mode)) return failed(EISDIR);
  if (!S_ISREG(info.st_mode)) return failed(ENODEV);
  const int flags = ::fcntl(handle.get(), F_GETFL);
  // The flag served only the open; the caller gets an ordinary blocking descriptor. A failure is
  // ignored, since the flag does not affect reads of regular files.
  if (flags >= 0) (void)::fcntl(handle.get(), F_SETFL, flags & ~O_NONBLOCK);
  return OpenFile{std::move(handle), static_cast<std::uint64_t>(info.st_size)};
}

std::expected<FileHead, FileError> read_file_head(const fs::path& path, LastLink last_link,
                                                  std::size_t count) {
  const auto failed = [](int code) {
    return std::unexpected(FileError{code, os_error_text(code)});
  };
  // O_NOFOLLOW concerns the last component alone; links among the folders before it are still
  // followed.
  const int no_follow = last_link == LastLink::refuse ? O_NOFOLLOW : 0;
  FileHandle handle(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | no_follow));
  if (handle.get() < 0) return failed(errno);
  struct stat info {};
  if (::fstat(handle.get(), &info) != 0) return failed(errno);
  if (!S_ISREG(info.st_mode)) return failed(S_ISDIR(info.st_mode) ? EISDIR : ENODEV);
  FileHead file;
  file.identity = {static_cast<std::uint64_t>(info.st_dev),
                   static_cast<std::uint64_t>(info.st_ino)};
  // Where the descriptor leads is the file read, whatever links the path went through.
  std::error_code ec;
  file.path = fs::read_symlink(fmt::format("/proc/self/fd/{}", handle.get()), ec);
  // Without /proc the name itself is resolved; if that fails too, no head is returned.
  if (ec) file.path = fs::canonical(path, ec);
  if (ec) return failed(ec.value());
  file.head.resize(count);
  std::size_t got = 0;
  // One read may give fewer bytes than asked, so reading goes on until `count` bytes are in or the
  // file ends.
  while (got < count) {
    const auto n = ::read(handle.get(), file.head.data() + got, count - got);
    // A signal interrupted the call before any byte arrived; the same read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(errno);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // Cuts off the unused zero bytes: a count of 64 on a 10-byte file leaves 10.
  file.head.resize(got);
  return file;
}

std::optional<FileIdentity> regular_file_identity(const fs::path& path) {
  struct stat info {};
  // lstat does not follow a link, so a link gives nullopt and not its target's identity.
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
}

fs::path home_folder() {
  const char* home = std::getenv("HOME");
  return home ? fs::path(home) : fs::path();
}

namespace {

struct ContentType {
  std::string_view extension;  // lower case, with the dot
  std::string_view type;
};

// The page files and media the interface shows from local folders beside the formats' own.
constexpr std::array kContentTypes{
    ContentType{".css", "text/css"},       ContentType{".htm", "text/html"},
    ContentType{".html", "text/html"},     ContentType{".ico", "image/x-icon"},
    ContentType{".js", "text/javascript"}, ContentType{".json", "application/json"},
    ContentType{".mp4", "video/mp4"},      ContentType{".txt", "text/plain"},
    ContentType{".webm", "video/webm"},
};

// "0" to "255", made once: read_file writes one per byte of files of many megabytes.
const std::array<std::string, 256> kByteTexts = [] {
  std::array<std::string, 256> texts;
  for (std::size_t i = 0; i < texts.size(); ++i) texts[i] = std::to_string(i);
  return texts;
}();

}  // namespace

std::string_view local_content_type(const fs::path& path, const FormatContentTypes& formats) {
  std::string extension = path.extension().string();
  // ASCII letters only and independent of the locale: ".PNG" becomes ".png", other bytes stay as
  // they are.
  std::ranges::transform(extension, extension.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  // A name without an extension gives "", and one ending in a dot gives "."; neither is offered to
  // the formats. An empty `formats` must be skipped, as calling it would throw.
  if (extension.size() > 1 && formats)
    if (auto type = formats(std::string_view(extension).substr(1))) return *type;
  const auto* found = std::ranges::find(kContentTypes, extension, &ContentType::extension);
  return found == kContentTypes.end() ? "application/octet-stream" : found->type;
}

std::expected<LocalAsset, AssetRefusal> open_local_asset(const AssetPage& page,
                                                         std::string_view uri_path,
                                                         const fs::path& home,
                                                         const AssetScope& scope,
                                                         const FormatContentTypes& formats) {
  // What is opened below is the path that the scope returns, never the one in the request.
  auto path = scope(page, uri_path, home);
  if (!path) return std::unexpected(AssetRefusal{403, path.error()});
  auto file = open_regular_file(*path);
  if (!file) {
    // A link put in the checked path's place after the check is refused like one before it.
    const int code = file.error().code;
    // Other codes give 404: a folder, for example, arrives here as EISDIR.
    const bool forbidden = code == ELOOP || code == EACCES || code == EPERM;
    return std::unexpected(AssetRefusal{forbidden ? 403 : 404,
                                        fmt::format("{}: {}", path->string(), file.error().text)});
  }
  return LocalAsset{std::move(*file), std::string(local_content_type(*path, formats))};
}

std::optional<std::string> asset_allowed_origin(std::string_view origin) {
  if (origin == kAppOrigin) return std::string(kAppOrigin);
  return std::nullopt;
}

std::expected<std::string, std::string> read_file_json(const fs::path& path, std::uint64_t limit) {
  const auto failed = [&](std::string_view why) {
    return std::unexpected(fmt::format("failed to read file {}: {}", path.string(), why));
  };
  auto file = open_regular_file(path);
  if (!file) return failed(file.error().text);
  // The limit is inclusive, and a file already too big is refused before any memory is reserved
  // for it.
  if (file->size > limit)
    return failed(
        fmt::format("{} bytes is more than the {} bytes read_file answers", file->size, limit));
  std::string text = "[";
  // A byte takes at most three digits and a comma, and the brackets take two more: two bytes of
  // 255 give "[255,255]", 9 characters of the 10 reserved.
  text.reserve(file->size * 4 + 2);
  std::array<unsigned char, 64 * 1024> buffer{};
  std::uint64_t total = 0;
  for (;;) {
    const auto got = ::read(file->handle.get(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return failed(os_error_text(errno));
    }
    if (got == 0) break;
    total += static_cast<std::uint64_t>(got);
    // The file may grow while it is read; the limit holds for what is answered.
    if (total > limit)
      return failed(fmt::format("it grew past the {} bytes read_file answers", limit));
    for (ssize_t i = 0; i < got; ++i) {
      // Longer than the opening bracket means a number is already there; this holds across buffer
      // refills too. An empty file gives "[]".
      if (text.size() > 1) text += ',';
      text += kByteTexts[buffer[static_cast<std::size_t>(i)]];
    }
  }
  text += ']';
  return text;
}

}  // namespace glimmerfold::platform
