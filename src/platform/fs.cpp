/*
 * File helpers that return system failures as error codes: whole-file reads, UTF-8 checks, folder
 * creation, atomic replacement and copying. System errors keep their errno value in the generic
 * category, while failures that errno has no value for use the category defined here. Fd owns the
 * open descriptors, write_all serves both replace_file and copy_file_bytes, and create_directories
 * prepares the folders for replace_file and create_private_directory.
 */
#include "platform/fs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <random>
#include <utility>

namespace glimmerfold::platform {
namespace {

class FsCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "glimmerfold.fs"; }
  std::string message(int value) const override {
    switch (static_cast<FsErrc>(value)) {
      case FsErrc::invalid_utf8:
        return "stream did not contain valid UTF-8";
      case FsErrc::not_regular_file:
        return "not a regular file";
    }
    return "unknown file error";
  }
};

// Call it directly after the failing call, since a later one may overwrite errno.
std::error_code last_error() {
  return {errno, std::generic_category()};
}

// Closes a descriptor on scope exit unless released.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  // The result of this close is lost, so code that must see a close error calls release and closes
  // the descriptor itself.
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

// write may take fewer bytes than offered: if 4 of 10 are taken, the next round offers the
// remaining 6. An interrupted call is simply repeated.
std::expected<void, std::error_code> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

std::expected<void, std::error_code> fsync_dir(const std::filesystem::path& dir) {
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.fd < 0) return std::unexpected(last_error());
  if (::fsync(fd.fd) != 0) return std::unexpected(last_error());
  return {};
}

}  // namespace

std::string random_name_part(std::size_t length) {
  // One generator per thread needs no lock. Names can still repeat, which is why replace_file
  // creates its file with O_EXCL.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  static constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::uniform_int_distribution<size_t> pick(0, kAlphabet.size() - 1);
  std::string s(length, '0');
  for (auto& c : s) c = kAlphabet[pick(rng)];
  return s;
}

const std::error_category& fs_category() noexcept {
  // Error categories compare by address, so every code must refer to this one object.
  static const FsCategory category;
  return category;
}

std::error_code make_error_code(FsErrc e) noexcept {
  return {static_cast<int>(e), fs_category()};
}

bool is_not_found(const std::error_code& ec) noexcept {
  return ec == std::errc::no_such_file_or_directory;
}

// The lead byte fixes the sequence length and the range of the second byte. E2 82 AC passes as one
// three-byte character; ED A0 80 fails because A0 is above 9F. Empty input is valid.
bool is_valid_utf8(std::string_view bytes) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // C0 and C1 could only begin overlong forms of ASCII, so they end in the refusing branch, as
    // do stray continuation bytes and F5 upwards.
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      if (c == 0xE0) lo = 0xA0;  // overlong
      if (c == 0xED) hi = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      if (c == 0xF0) lo = 0x90;  // overlong
      if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
      return false;
    }
    // With extra = 2 and only 2 bytes left, the sequence is cut off and must be refused before
    // p[2] is read.
    if (end - p <= extra) return false;
    if (p[1] < lo || p[1] > hi) return false;
    for (int i = 2; i <= extra; ++i)
      if ((p[i] & 0xC0) != 0x80) return false;
    p += extra + 1;
  }
  return true;
}

// Reads until end of file without asking for the size first, so files that report size 0, as many
// under /proc do, are still read whole.
std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.fd < 0) return std::unexpected(last_error());
  std::string out;
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());  // EISDIR for a folder
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

std::expected<std::string, std::error_code> read_text_file(const std::filesystem::path& path) {
  auto bytes = read_file(path);
  if (bytes && !is_valid_utf8(*bytes))
    return std::unexpected(make_error_code(FsErrc::invalid_utf8));
  return bytes;
}

// Climbs to the nearest existing ancestor, then makes the missing folders on the way back down.
// `mode` applies only to folders made here, and the umask reduces it.
std::expected<void, std::error_code> create_directories(const std::filesystem::path& dir,
                                                        mode_t mode) {
  // A bare file name has an empty parent, meaning the current folder.
  if (dir.empty()) return {};
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return std::unexpected(std::make_error_code(std::errc::not_a_directory));
  }
  if (errno != ENOENT) return std::unexpected(last_error());
  auto parent = dir.parent_path();
  if (parent != dir && !dir.relative_path().empty()) {
    // Strip a trailing separator ("a/b/" has the parent "a/b") before climbing.
    if (!dir.has_filename()) return create_directories(parent, mode);
    if (auto up = create_directories(parent, mode); !up) return up;
  }
  // Another thread or process may have made the folder since the stat, so EEXIST is no failure.
  if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return std::unexpected(last_error());
  return {};
}

std::expected<void, std::error_code> create_private_directory(const std::filesystem::path& dir) {
  if (auto made = create_directories(dir, 0700); !made) return made;
  struct stat st {};
  // lstat does not follow a link in the last part, so the folder behind a link keeps its mode.
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(last_error());
  // A mode of 0755 leaves 055 under the mask and is tightened to 0700; 0700 leaves 0 and is not
  // touched.
  if (S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0 &&
      ::chmod(dir.c_str(), 0700) != 0)
    return std::unexpected(last_error());
  return {};
}

// Writes a temporary file, syncs it and renames it over the target, so a reader sees the old
// content or the new, never a part. The sync must come before the rename, or a crash could leave
// the name on incomplete data. The result has `mode` less the umask, not the old file's mode, and
// a link at `path` is itself replaced.
std::expected<void, std::error_code> replace_file(const std::filesystem::path& path,
                                                  std::string_view content, mode_t mode,
                                                  mode_t dir_mode) {
  const auto dir = path.parent_path();
  if (auto made = create_directories(dir, dir_mode); !made) return made;

  // The temporary file lives beside the target so that the rename stays within one file system.
  // Names are appended to a named string: `"." + <temporary string>` inserts at its front,
  // which GCC 12 at -O2 misreports as an overlapping copy (-Wrestrict).
  const std::string stem = "." + path.filename().native() + ".tmp-";
  std::filesystem::path tmp;
  int raw = -1;
  // Only a name already in use leads to another try; 16 collisions end in file_exists.
  for (int attempt = 0; attempt < 16 && raw < 0; ++attempt) {
    std::string name = stem;
    name += random_name_part(8);
    tmp = dir / name;
    raw = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (raw < 0 && errno != EEXIST) return std::unexpected(last_error());
  }
  if (raw < 0) return std::unexpected(std::make_error_code(std::errc::file_exists));
  Fd fd(raw);

  // The code is taken by value, so errno has been read before close and unlink can change it.
  auto fail = [&](std::error_code ec) -> std::expected<void, std::error_code> {
    if (fd.fd >= 0) ::close(fd.release());
    ::unlink(tmp.c_str());
    return std::unexpected(ec);
  };
  if (auto written = write_all(fd.fd, content); !written) return fail(written.error());
  if (::fsync(fd.fd) != 0) return fail(last_error());
  if (::close(fd.release()) != 0) return fail(last_error());
  // Once this succeeds the temporary name is gone, so a failed folder sync is returned without
  // `fail`, with the new content already in place.
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(last_error());
  // The rename is durable only once the folder's entry is on disk too.
  if (auto synced = fsync_dir(dir.empty() ? std::filesystem::path(".") : dir); !synced)
    return synced;
  return {};
}

// Copies at most the size seen at the open, so bytes appended meanwhile are left out. A failure
// after the target was opened leaves it partly written.
std::expected<CopiedSource, CopyFailure> copy_file_bytes(const std::filesystem::path& from,
                                                         const std::filesystem::path& to,
                                                         std::size_t head_bytes) {
  const auto failed = [](bool writing) {
    return std::unexpected(CopyFailure{.writing = writing, .code = last_error()});
  };
  const auto not_regular = [] {
    return std::unexpected(
        CopyFailure{.writing = false, .code = make_error_code(FsErrc::not_regular_file)});
  };
  // Looked at before the open, so that no device is opened (opening one may act on it).
  struct stat st {};
  if (::stat(from.c_str(), &st) != 0) return failed(false);
  if (!S_ISREG(st.st_mode)) return not_regular();
  // O_NONBLOCK: a FIFO put in its place since would otherwise hold the open until a writer came.
  Fd in(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (in.fd < 0) return failed(false);
  // The name may lead to another file since the stat, so the check is repeated on the open
  // descriptor, and the details returned come from there.
  if (::fstat(in.fd, &st) != 0) return failed(false);
  if (!S_ISREG(st.st_mode)) return not_regular();
  // Non-blocking mode was wanted for the open only; the reads below expect a blocking descriptor.
  const int flags = ::fcntl(in.fd, F_GETFL);
  if (flags < 0 || ::fcntl(in.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return failed(false);
  // The time is one count of nanoseconds: 2 s and 5 ns become 2000000005.
  CopiedSource source{.device = static_cast<std::uint64_t>(st.st_dev),
                      .inode = static_cast<std::uint64_t>(st.st_ino),
                      .size = static_cast<std::uint64_t>(st.st_size),
                      .mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 +
                                  static_cast<std::int64_t>(st.st_mtim.tv_nsec),
                      .mode = static_cast<std::uint32_t>(st.st_mode & 07777),
                      .head = {}};

  // An existing target is emptied, and a link as the last part is refused. The source's mode is
  // only returned, not applied to the copy.
  Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.fd < 0) return failed(true);
  std::string buffer(256 * 1024, '\0');
  for (std::uint64_t left = source.size; left > 0;) {
    const ssize_t n = ::read(in.fd, buffer.data(),
                             static_cast<size_t>(std::min<std::uint64_t>(left, buffer.size())));
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed(false);
    }
    if (n == 0) break;  // shorter now than when it was opened
    left -= static_cast<std::uint64_t>(n);
    // The head may span several reads: with head_bytes 8, reads of 5 and 10 bytes give it 5 and
    // then 3.
    if (source.head.size() < head_bytes)
      source.head.append(buffer.data(),
                         std::min(static_cast<std::size_t>(n), head_bytes - source.head.size()));
    if (auto written = write_all(out.fd, std::string_view(buffer.data(), static_cast<size_t>(n)));
        !written)
      return std::unexpected(CopyFailure{.writing = true, .code = written.error()});
  }
  // Delayed allocation can report a full disk only at the close.
  if (::close(out.release()) != 0) return failed(true);
  return source;
}

// A missing file also gives 0, so 0 does not show that the file exists.
std::uint64_t file_size_or_zero(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

// umask() can read the mask only by setting it, which other threads would notice, so the kernel's
// status text is read instead. "Umask:" is 6 characters long, and 0022 after it is parsed as
// octal. Without a usable line the answer is 022.
mode_t current_umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (!line.starts_with("Umask:")) continue;
    unsigned mask = 0;
    const char* first = line.data() + 6;
    while (first < line.data() + line.size() && (*first == ' ' || *first == '\t')) ++first;
    const auto [end, ec] = std::from_chars(first, line.data() + line.size(), mask, 8);
    if (ec == std::errc() && end != first) return static_cast<mode_t>(mask & 0777);
  }
  return 022;
}

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

std::filesystem::path system_temp_dir() {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  // temp_directory_path fails when the folder the environment names does not exist.
  return ec ? std::filesystem::path("/tmp") : base;
}

// Gives a folder one spelling: absolute, links resolved in the part that exists, and no dot parts.
// The folder itself need not exist.
std::filesystem::path normal_folder_path(const std::filesystem::path& folder) {
  std::error_code ignored;
  auto normal =
      std::filesystem::weakly_canonical(std::filesystem::absolute(folder, ignored), ignored)
          .lexically_normal();
  // "/a/b/" has no file name and becomes "/a/b"; the root has none either and must stay.
  if (!normal.has_filename() && normal != normal.root_path()) normal = normal.parent_path();
  return normal;
}

}  // namespace glimmerfold::platform
