/*
 * Unpacks engine archives below a target folder and turns the result, or a local program, into an
 * installed engine. extract_engine_zip works in two passes: plan_entries picks the entries by name
 * and type and check_declared weighs their declared sizes, then unpack_file streams each file
 * while counting the real bytes. The plan fixes which names may be written, so the second pass
 * relies on it. The installers then locate the executable, give it execute permission and write
 * the markers last.
 */
#include "infra/vision/engine_unpack.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "infra/vision/engine_paths.hpp"
#include "platform/fs.hpp"
#include "platform/os_error.hpp"
#include "platform/text.hpp"

namespace glimmerfold::infra::vision {
namespace {

namespace fs = std::filesystem;

// Compared exactly, without the dot and with case: "notes.md" is left out, "NOTES.MD" is unpacked.
constexpr std::array<std::string_view, 5> kSkippedExtensions = {"md", "jpeg", "jpg", "png", "mp4"};
constexpr std::array<std::string_view, 4> kExecutableNames = {
    "realesrgan-ncnn-vulkan", "realesrgan-ncnn-vulkan.exe", "glimmerfold-infer",
    "glimmerfold-infer.exe"};
constexpr std::string_view kLocalInferName = "glimmerfold-infer";

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    // The old descriptor moves into other and is closed when that object is destroyed.
    // open_folders relies on this to close each parent folder once its child is open.
    std::swap(fd_, other.fd_);
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

struct ZipCloser {
  // Discarding closes the archive without writing anything back to it.
  void operator()(zip_t* z) const { zip_discard(z); }
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

std::string zip_code_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  // The text belongs to the error object, so it is copied into a string before zip_error_fini
  // releases it.
  std::string message = zip_error_strerror(&error);
  zip_error_fini(&error);
  return message;
}

bool has_drive_prefix(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

// The text after the last dot of `part`; none when the only dot is the first character.
std::optional<std::string_view> extension_of(std::string_view part) {
  const auto dot = part.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return part.substr(dot + 1);
}

// The entry's parts below the target, or none when the name would leave it.
std::optional<std::vector<std::string>> safe_parts(std::string_view name) {
  // A NUL is refused because the parts are later passed as C strings, which would end there and
  // name another file than the one checked.
  if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
  if (name.front() == '/' || name.front() == '\\' || has_drive_prefix(name)) return std::nullopt;
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The test is <= so that a name ending in a separator takes one last turn with an empty part.
  // "a/./b//../c.txt" gives a and c.txt: "." and the empty part are skipped and ".." removes b.
  // "a/../../b" gives none, since its second ".." finds nothing left to remove.
  while (start <= name.size()) {
    const auto end = name.find_first_of("/\\", start);
    const std::string_view part =
        name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    // A signal before any byte was written is no failure, so the same range is tried again. A
    // short write is handled below by moving data forward and writing the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Callers build their message from errno, which a write of zero bytes does not set.
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Opens (making it when missing) each folder of `parts` below `root`, never through a link.
std::expected<Fd, std::string> open_folders(int root, const std::vector<std::string>& parts,
                                            std::size_t count) {
  // Working on a duplicate leaves root open for the caller's next entry and lets the result own
  // its descriptor even when count is 0.
  Fd current(::dup(root));
  if (current.get() < 0) return std::unexpected(platform::os_error_text(errno));
  for (std::size_t i = 0; i < count; ++i) {
    // EEXIST is accepted whatever stands there; the openat below then fails unless it is a real
    // folder, since O_DIRECTORY rejects files and O_NOFOLLOW rejects links. Going one part at a
    // time applies this to each level, which opening the joined path would not.
    if (::mkdirat(current.get(), parts[i].c_str(), 0755) != 0 && errno != EEXIST)
      return std::unexpected(platform::os_error_text(errno));
    Fd next(
        ::openat(current.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) return std::unexpected(platform::os_error_text(errno));
    current = std::move(next);
  }
  return current;
}

bool named_executable(std::string_view part) {
  for (auto name : kExecutableNames)
    if (part == name) return true;
  return false;
}

std::expected<void, std::string> write_marker(const fs::path& folder, std::string_view name,
                                              std::string_view text) {
  if (auto written = platform::replace_file(folder / name, text, 0644, 0700); !written)
    return std::unexpected(platform::os_error_text(written.error()));
  return {};
}

std::expected<void, std::string> make_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(platform::os_error_text(ec));
  return {};
}

// The engine runs as a program: its owner may execute it whatever the archive said.
void ensure_executable(const fs::path& exe) {
  std::error_code ec;
  // The bits are added to those the file already has. An error is dropped, so it does not fail the
  // installation.
  fs::permissions(exe, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add | fs::perm_options::nofollow, ec);
}

std::string entry_too_large(std::string_view name, std::uint64_t limit) {
  return fmt::format("the archive's entry {} unpacks to more than {} bytes",
                     platform::escape_control_chars(name), limit);
}

std::string archive_too_large(std::uint64_t limit) {
  return fmt::format("the archive unpacks to more than {} bytes", limit);
}

// One entry that will be unpacked, as the central directory describes it.
struct PlannedEntry {
  // Kept so that unpack_file opens exactly this entry, even when two entries share a name.
  zip_uint64_t index = 0;
  std::string name{};
  std::vector<std::string> parts{};
  bool folder = false;
  mode_t mode = 0644;
  std::optional<std::uint64_t> declared{};  // the unpacked size the headers give a file
};

// The entries to unpack, in the order of the central directory; refused names, symbolic links
// and the target itself are left out.
std::expected<std::vector<PlannedEntry>, std::string> plan_entries(zip_t* zip) {
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  if (count < 0) return std::unexpected(std::string(zip_strerror(zip)));
  std::vector<PlannedEntry> entries;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(zip, i, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME))
      return std::unexpected(std::string(zip_strerror(zip)));
    // The view borrows libzip's memory, so the planned entry stores its own copy.
    const std::string_view name(stat.name);
    // Checked on the name alone, before anything is made for the entry.
    auto parts = safe_parts(name);
    // Three cases are passed over without an error: names that would leave the target, files of no
    // use to the engine, and names such as "./" that mean the target itself. The last test also
    // guarantees that each planned entry has at least one part, which unpack_file needs.
    if (!parts || !entry_destination(name) || parts->empty()) continue;
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    mode_t unix_mode = 0;
    // Archives made on Unix keep the file's mode in the upper 16 bits: 0x81ED0000 shifted by 16 is
    // 0x81ED, octal 0100755, a regular file with 0755. For other systems unix_mode stays 0, which
    // reads as neither a link nor executable.
    if (zip_file_get_external_attributes(zip, i, 0, &opsys, &attributes) == 0 &&
        opsys == ZIP_OPSYS_UNIX)
      unix_mode = static_cast<mode_t>(attributes >> 16);
    if (S_ISLNK(unix_mode)) continue;
    PlannedEntry entry{.index = i, .name = std::string(name), .parts = std::move(*parts)};
    // Both separators mark a folder, matching the two that safe_parts splits at.
    entry.folder = name.ends_with('/') || name.ends_with('\\');
    if (!entry.folder) {
      // The archive's mode is reduced to two choices, so set-user-ID or world-writable bits do not
      // carry over. The known program names get 0755 even when the archive records no Unix mode.
      entry.mode = ((unix_mode & 0111) || named_executable(entry.parts.back())) ? 0755 : 0644;
      // Without a declared size the entry is not counted in check_declared, and only the counts in
      // unpack_file limit it.
      if (stat.valid & ZIP_STAT_SIZE) entry.declared = stat.size;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

// What the archive may unpack to in all: the limit, and no more than its ratio to the archive.
std::uint64_t total_bound(const UnpackLimits& limits, std::uint64_t archive_size) {
  // A ratio of 0 turns the ratio rule off and leaves max_total alone.
  if (limits.max_ratio == 0) return limits.max_total;
  const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  // The division tests for overflow before the multiplication can wrap. With a ratio of 100, a
  // slack of 1,000 and an archive of 50 bytes, by_ratio is 6,000, and a max_total of 5,000 would
  // lower the result to 5,000.
  const bool beyond = archive_size > (most - limits.ratio_slack) / limits.max_ratio;
  const std::uint64_t by_ratio =
      beyond ? most : archive_size * limits.max_ratio + limits.ratio_slack;
  return std::min(limits.max_total, by_ratio);
}

// Refuses, from the sizes the headers declare, an archive past the bounds or the free space.
std::expected<void, std::string> check_declared(const std::vector<PlannedEntry>& entries,
                                                const UnpackLimits& limits, std::uint64_t bound,
                                                int target) {
  std::uint64_t total = 0;
  for (const auto& entry : entries) {
    if (!entry.declared) continue;
    if (*entry.declared > limits.max_entry)
      return std::unexpected(entry_too_large(entry.name, limits.max_entry));
    total += *entry.declared;
    // Tested after each addition, so the sum is refused at the first entry that takes it past the
    // bound.
    if (total > bound) return std::unexpected(archive_too_large(bound));
  }
  struct ::statvfs volume {};
  // When the volume cannot be queried, the free-space test is skipped and the unpacking goes
  // ahead. f_bavail counts the blocks open to ordinary users, in units of f_frsize.
  if (::fstatvfs(target, &volume) == 0) {
    const std::uint64_t free_bytes =
        static_cast<std::uint64_t>(volume.f_bavail) * static_cast<std::uint64_t>(volume.f_frsize);
    if (total > free_bytes)
      return std::unexpected(
          fmt::format("the archive unpacks to {} bytes, more than the {} bytes free on its disk",
                      total, free_bytes));
  }
  return {};
}

// Streams one file entry into its destination, counting what it really holds: a header can
// claim less than the data gives. A file that passes a bound is removed.
std::expected<void, std::string> unpack_file(zip_t* zip, int root, const PlannedEntry& entry,
                                             const UnpackLimits& limits, std::uint64_t bound,
                                             std::uint64_t& total, std::string& buffer) {
  std::unique_ptr<zip_file_t, ZipCloser> data(zip_fopen_index(zip, entry.index, 0));
  if (!data) return std::unexpected(std::string(zip_strerror(zip)));
  // The last part is the file's own name, so only the parts before it are opened as folders; a
  // file at the top gets a duplicate of root.
  auto parent = open_folders(root, entry.parts, entry.parts.size() - 1);
  if (!parent) return std::unexpected(parent.error());
  const char* file_name = entry.parts.back().c_str();
  // O_TRUNC lets a later entry or a repeated installation replace an existing file, while
  // O_NOFOLLOW makes the open fail when a link stands under that name.
  Fd out(::openat(parent->get(), file_name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                  entry.mode));
  if (out.get() < 0) return std::unexpected(platform::os_error_text(errno));
  // The mode given to openat is narrowed by the umask and ignored for a file that already exists;
  // with a umask of 077, 0755 would become 0700. Setting it again makes it exact.
  if (::fchmod(out.get(), entry.mode) != 0) return std::unexpected(platform::os_error_text(errno));
  const auto refuse = [&](std::string why) {
    ::unlinkat(parent->get(), file_name, 0);
    return std::unexpected(std::move(why));
  };
  std::uint64_t written = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(data.get(), buffer.data(), buffer.size());
    if (n < 0) return std::unexpected(std::string(zip_file_strerror(data.get())));
    if (n == 0) break;
    const auto size = static_cast<std::uint64_t>(n);
    // Counted and tested before the write, so a chunk that passes a bound never reaches the disk.
    // With 100 bytes declared, a first chunk of 4,096 is refused at once. total is the caller's
    // and runs on over all files of the archive.
    written += size;
    total += size;
    if (entry.declared && written > *entry.declared)
      return refuse(fmt::format("the archive's entry {} holds more than the {} bytes it declares",
                                platform::escape_control_chars(entry.name), *entry.declared));
    if (written > limits.max_entry) return refuse(entry_too_large(entry.name, limits.max_entry));
    if (total > bound) return refuse(archive_too_large(bound));
    if (!write_all(out.get(), buffer.data(), static_cast<std::size_t>(n)))
      return std::unexpected(platform::os_error_text(errno));
  }
  // Closed by hand because the deleter would drop the error code; release keeps it from closing a
  // second time.
  if (const int closed = zip_fclose(data.release()); closed != 0)
    return std::unexpected(zip_code_text(closed));
  // close can report a write error that was delayed until then, so the file counts as done only
  // after it succeeds.
  if (::close(out.release()) != 0) return std::unexpected(platform::os_error_text(errno));
  return {};
}

}  // namespace

// Works on the name alone and touches no file. The result is relative to the target, and a name
// such as "./" gives an empty path, not none.
std::optional<fs::path> entry_destination(std::string_view name) {
  auto parts = safe_parts(name);
  if (!parts) return std::nullopt;
  if (!parts->empty()) {
    // Only the first part is compared, so a "__MACOSX" folder further down is not left out.
    if (parts->front() == "__MACOSX") return std::nullopt;
    if (auto ext = extension_of(parts->back()))
      for (auto skipped : kSkippedExtensions)
        if (*ext == skipped) return std::nullopt;
  }
  fs::path out;
  for (const auto& part : *parts) out /= part;
  return out;
}

std::expected<void, std::string> extract_engine_zip(const fs::path& archive, const fs::path& target,
                                                    const UnpackLimits& limits) {
  if (auto made = make_folder(target); !made) return made;
  Fd archive_fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
  if (archive_fd.get() < 0) return std::unexpected(platform::os_error_text(errno));
  struct ::stat archive_info {};
  // The size is taken from the open descriptor, so it belongs to the very file that libzip reads.
  if (::fstat(archive_fd.get(), &archive_info) != 0)
    return std::unexpected(platform::os_error_text(errno));
  int code = 0;
  // libzip takes over the descriptor only on success. On failure archive_fd still owns it and
  // closes it on return, so it is released only after the test.
  std::unique_ptr<zip_t, ZipCloser> zip(zip_fdopen(archive_fd.get(), ZIP_RDONLY, &code));
  if (!zip) return std::unexpected(zip_code_text(code));
  (void)archive_fd.release();  // libzip owns it now
  Fd root(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.get() < 0) return std::unexpected(platform::os_error_text(errno));

  auto entries = plan_entries(zip.get());
  if (!entries) return std::unexpected(entries.error());
  const std::uint64_t bound =
      total_bound(limits, static_cast<std::uint64_t>(std::max<off_t>(0, archive_info.st_size)));
  // Refused before a byte is written when the headers already say it is too much.
  if (auto fits = check_declared(*entries, limits, bound, root.get()); !fits) return fits;
  // One buffer of 64 KiB serves all the files, and its size sets the largest chunk read at a time.
  std::string buffer(65536, '\0');
  std::uint64_t total = 0;
  for (const auto& entry : *entries) {
    if (entry.folder) {
      // Opening creates the folder and any missing parents; the descriptor itself is not needed
      // and closes at once.
      auto opened = open_folders(root.get(), entry.parts, entry.parts.size());
      if (!opened) return std::unexpected(opened.error());
      continue;
    }
    if (auto done = unpack_file(zip.get(), root.get(), entry, limits, bound, total, buffer); !done)
      return done;
  }
  return {};
}

std::expected<void, std::string> check_version_folder_name(std::string_view version) {
  const bool plain =
      !version.empty() && version != "." && version != ".." &&
      version.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
      !has_drive_prefix(version);
  if (plain) return {};
  return std::unexpected(fmt::format("the catalog's version \"{}\" is not a plain folder name",
                                     platform::escape_control_chars(version)));
}

std::expected<fs::path, std::string> install_downloaded_infer(const fs::path& archive,
                                                              const fs::path& data_dir,
                                                              std::string_view version,
                                                              std::string_view sha256) {
  // This must come before the version is joined to the data folder, because a name with separators
  // or ".." could lead elsewhere.
  if (auto plain = check_version_folder_name(version); !plain)
    return std::unexpected(plain.error());
  const fs::path folder = infer_engine_dir(data_dir, version);
  if (auto made = make_folder(folder); !made) return std::unexpected(made.error());
  if (auto done = extract_engine_zip(archive, folder); !done) return std::unexpected(done.error());
  // The search starts at level 0, so an archive that wraps its files in a folder of its own still
  // works. The markers go into the version folder itself, not beside the executable found.
  auto exe = find_infer_exe(folder, 0);
  if (!exe) return std::unexpected(std::string("extracted archive is missing glimmerfold-infer"));
  ensure_executable(*exe);
  // The markers follow the search and the permission change, so an archive without the program
  // gets no new marker.
  if (auto w = write_marker(folder, kVersionMarker, version); !w) return std::unexpected(w.error());
  if (auto w = write_marker(folder, kDigestMarker, sha256); !w) return std::unexpected(w.error());
  return *exe;
}

std::expected<fs::path, std::string> install_downloaded_realesrgan(const fs::path& archive,
                                                                   const fs::path& data_dir) {
  const fs::path folder = realesrgan_engine_dir(data_dir);
  std::error_code ec;
  // Clearing first keeps files of an earlier installation from being found in place of the new
  // ones. extract_engine_zip makes the folder again.
  fs::remove_all(folder, ec);  // a leftover that cannot go is unpacked over
  if (auto done = extract_engine_zip(archive, folder); !done) return std::unexpected(done.error());
  if (fs::is_directory(folder, ec)) {
    if (auto exe = find_realesrgan_exe(folder, 0)) {
      ensure_executable(*exe);
      if (auto w = write_marker(folder, kVersionMarker, kRealesrganVersion); !w)
        return std::unexpected(w.error());
      return *exe;
    }
  }
  return std::unexpected(std::string("extracted archive is missing realesrgan-ncnn-vulkan"));
}

std::expected<fs::path, std::string> install_local_infer(const fs::path& exe,
                                                         const fs::path& data_dir) {
  const fs::path folder = infer_engine_dir(data_dir, kLocalInferVersion);
  if (auto made = make_folder(folder); !made) return std::unexpected(made.error());
  const fs::path destination = folder / kLocalInferName;
  std::error_code ec_a, ec_b;
  const fs::path a = fs::canonical(exe, ec_a);
  // On a first installation the destination does not exist, canonical fails and ec_b leads to the
  // copy. When both paths resolve to the same file the copy is skipped, because copy_file reports
  // an error for a file copied onto itself.
  const fs::path b = fs::canonical(destination, ec_b);
  if (ec_a || ec_b || a != b) {
    std::error_code ec;
    fs::copy_file(exe, destination, fs::copy_options::overwrite_existing, ec);
    if (ec)
      return std::unexpected(
          fmt::format("copy infer sidecar failed: {}", platform::os_error_text(ec)));
  }
  ensure_executable(destination);
  // A bare file name has no parent path, so no neighbouring files are looked for.
  if (exe.has_parent_path()) {
    std::error_code ec;
    for (fs::directory_iterator it(exe.parent_path(), ec), end; !ec && it != end;
         it.increment(ec)) {
      std::error_code kind;
      if (!it->is_regular_file(kind)) continue;
      const fs::path name = it->path().filename();
      // Matches anywhere in the name, so "libonnxruntime.so.1" is taken along. These copies are
      // best effort: an error is dropped, including the one that arises when the program already
      // lies in the destination folder and each library would be copied onto itself.
      if (platform::path_display(name).find("onnxruntime") == std::string::npos) continue;
      std::error_code copied;
      fs::copy_file(it->path(), folder / name, fs::copy_options::overwrite_existing, copied);
    }
  }
  // Written after the copies, so a failed copy of the program returns before the marker is
  // touched.
  if (auto w = write_marker(folder, kVersionMarker, kLocalInferVersion); !w)
    return std::unexpected(w.error());
  return destination;
}

}  // namespace glimmerfold::infra::vision
