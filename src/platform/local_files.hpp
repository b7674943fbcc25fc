#pragma once
// Local files that pages may reach: the "asset" scheme's answers (a file below the home folder,
// streamed with a content type by its extension) and the bytes of the file-system plug-in's
// read_file. Both open what the scope check let through and nothing else; the check itself is
// the application's, handed in.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace glimmerfold::platform {

// An open file descriptor, closed with the object.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();

  int get() const { return fd_; }
  // Hands the descriptor over; the caller closes it.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

struct OpenFile {
  FileHandle handle;
  std::uint64_t size = 0;
};

struct FileError {
  int code = 0;  // errno
  std::string text;
};

// Opens a regular file for reading, given the canonical path that a scope check let through. A
// symbolic link anywhere on the way (put there after the check) is refused with ELOOP, so what
// was checked is what gets read; a folder or device is refused with EISDIR or ENODEV.
std::expected<OpenFile, FileError> open_regular_file(const std::filesystem::path& path);

// Which file a path named when it was looked at: a file put in its place later (renamed over
// it, or a link) is another.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// A regular file as it was opened: its canonical path, its identity and its first bytes.
struct FileHead {
  std::filesystem::path path;
  FileIdentity identity;
  std::string head;
};

enum class LastLink { follow, refuse };

// Opens the regular file at `path` and reads up to `count` of its leading bytes. With
// LastLink::refuse a path that is itself a symbolic link is refused with ELOOP (links of the
// folders on the way are followed, and the canonical path names where they lead).
std::expected<FileHead, FileError> read_file_head(const std::filesystem::path& path,
                                                  LastLink last_link, std::size_t count);

// The identity of the file now at `path`, when it is a regular file and not a link.
std::optional<FileIdentity> regular_file_identity(const std::filesystem::path& path);

// The folder that "$HOME" stands for; empty when HOME is not set (every scope then refuses).
std::filesystem::path home_folder();

// The content type of a picture or document by its lower-case extension (no dot), or none: the
// application's format table, handed in. The platform itself knows only the page files' types.
using FormatContentTypes =
    std::function<std::optional<std::string_view>(std::string_view lower_extension)>;

// The content type of a local file by its extension (case ignored): the formats' type, else a
// page file's; unknown ones are "application/octet-stream".
std::string_view local_content_type(const std::filesystem::path& path,
                                    const FormatContentTypes& formats);

struct LocalAsset {
  OpenFile file;
  std::string content_type;
};

struct AssetRefusal {
  int status = 404;  // the HTTP status the scheme answers with
  std::string message;
};

// The page that an "asset" request comes from: the label of the window showing it and its
// address; both empty when no window of the shell shows it.
struct AssetPage {
  std::string_view window;
  std::string_view url;
};

// The asset protocol's scope: for the requesting page, the path of an "asset" address and the
// home folder, the canonical local path that may be read, or the refusal's text.
using AssetScope = std::function<std::expected<std::filesystem::path, std::string>(
    const AssetPage& page, std::string_view uri_path, const std::filesystem::path& home)>;

// An "asset://localhost/<percent-encoded local path>" request, given the page and the address's
// path: the open file with its content type when `scope` lets it through, else 403 with the
// scope's text ("forbidden path: …") or for a link on the checked path, 404 for a missing or
// non-regular file.
std::expected<LocalAsset, AssetRefusal> open_local_asset(const AssetPage& page,
                                                         std::string_view uri_path,
                                                         const std::filesystem::path& home,
                                                         const AssetScope& scope,
                                                         const FormatContentTypes& formats);

// The value of Access-Control-Allow-Origin for a request from `origin`: the origin itself when
// it is one of the app's own pages, none otherwise (a remote page reads no local file).
std::optional<std::string> asset_allowed_origin(std::string_view origin);

// read_file answers files up to this size; bigger ones are refused rather than read whole.
inline constexpr std::uint64_t kReadFileLimit = 32ull << 20;

// The JSON text of the file's bytes as the page's bridge hands them on: an array of numbers
// 0–255 (the page makes a Uint8Array of it).
std::expected<std::string, std::string> read_file_json(const std::filesystem::path& path,
                                                       std::uint64_t limit = kReadFileLimit);

}  // namespace glimmerfold::platform
