/*
 * Finds the vips executable to use, trying the configured path, then a copy unpacked from a zip
 * archive, then PATH. The unpacked copy has a marker file beside it holding the archive's version
 * text; while the two agree and bin/vips exists, nothing is unpacked. The marker is written last,
 * so a first unpack that breaks off leaves none and the next call starts again. One mutex covers
 * the check, the unpacking and the marker. A failed unpack is logged, and the search moves on to
 * PATH.
 */
#include "infra/vips/resolve.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <expected>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include "log.hpp"
#include "platform/find_program.hpp"
#include "platform/os_error.hpp"
#include "platform/text.hpp"

namespace glimmerfold::infra::vips {
namespace {

namespace fs = std::filesystem;

auto logger() {
  return log::get("glimmerfold_lib::infra::vips");
}

constexpr std::string_view kMarker = ".vips-version";
// The executables of the unpacked tool, relative to the target; both must run.
constexpr std::string_view kExecutables[] = {"bin/vips", "bin/vipsheader"};

bool is_file(const fs::path& p) {
  // The error_code overload does not throw for file system errors: a path that cannot be examined
  // counts as no file.
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool is_valid_utf8(std::string_view bytes) {
  // Valid text passes through the lossy conversion unchanged, so equality means that no byte had
  // to be replaced.
  return platform::utf8_lossy(bytes) == bytes;
}

std::optional<std::string> read_whole_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  // An empty file sets the fail bit of `s` only, which is not tested, so it gives an empty text
  // rather than none.
  s << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(s).str();
}

struct ZipCloser {
  // The archive is only read, so it is discarded, which closes it without writing anything back.
  void operator()(zip_t* z) const { zip_discard(z); }
};
using Zip = std::unique_ptr<zip_t, ZipCloser>;
struct ZipFileCloser {
  // Each ZipFile here lives in a scope inside its archive's lifetime, so entries are closed before
  // the archive they came from.
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ZipFile = std::unique_ptr<zip_file_t, ZipFileCloser>;

std::expected<Zip, std::string> open_archive(const fs::path& archive) {
  int code = 0;
  Zip z(zip_open(archive.c_str(), ZIP_RDONLY, &code));
  if (z) return z;
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  // The text belongs to the error object, so it is copied before zip_error_fini releases it.
  std::string message = zip_error_strerror(&error);
  zip_error_fini(&error);
  return std::unexpected(message);
}

// The whole decompressed content of one entry.
std::expected<std::string, std::string> read_entry(zip_t* z, zip_uint64_t index) {
  ZipFile f(zip_fopen_index(z, index, 0));
  if (!f) return std::unexpected(std::string(zip_strerror(z)));
  std::string out;
  char buffer[65536];
  for (;;) {
    zip_int64_t n = zip_fread(f.get(), buffer, sizeof buffer);
    if (n < 0) return std::unexpected(std::string(zip_file_strerror(f.get())));
    // Only a read of 0 bytes ends the entry; a shorter read than the buffer just continues the
    // loop.
    if (n == 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

// The entry's path below the target, or none for a name that is absolute, names a drive or
// climbs above the target. Windows archives may use "\" as the separator.
std::optional<fs::path> safe_relative_path(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return std::nullopt;
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    return std::nullopt;
  std::vector<std::string> parts;
  std::string part;
  // Ends one path component. "bin/../lib/x" gives "lib/x", while in "a/../../x" the second ".."
  // finds no part left to remove and the name is refused. Empty and "." components are dropped.
  auto flush = [&]() -> bool {
    if (part == "..") {
      if (parts.empty()) return false;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    part.clear();
    return true;
  };
  for (char c : name) {
    if (c == '/' || c == '\\') {
      if (!flush()) return std::nullopt;
    } else {
      part.push_back(c);
    }
  }
  // The last component has no separator after it and is handled here; for "bin/" it is empty and
  // adds nothing.
  if (!flush()) return std::nullopt;
  fs::path out;
  for (const auto& p : parts) out /= p;
  return out;
}

// Writes one file entry; its owner-execute bit comes from the archive's Unix mode when present.
std::expected<void, std::string> write_entry(zip_t* z, zip_uint64_t index, const fs::path& out,
                                             bool executable) {
  std::error_code ec;
  fs::create_directories(out.parent_path(), ec);
  if (ec) return std::unexpected(platform::os_error_text(ec));
  // The content is read in full before the file is opened for writing, so an entry that cannot be
  // decompressed does not truncate an existing file.
  auto content = read_entry(z, index);
  if (!content) return std::unexpected(content.error());
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  // The upper 16 bits hold the Unix mode: for 0100755, the test with 0100 (owner execute) is
  // non-zero. This can only switch `executable` on, so the caller's true stands whatever the
  // archive says.
  if (zip_file_get_external_attributes(z, index, 0, &opsys, &attributes) == 0 &&
      opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & 0100))
    executable = true;
  // No symbolic link is followed: the archive's files land inside the target or nowhere.
  int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return std::unexpected(platform::os_error_text(errno));
  std::string_view rest = *content;
  while (!rest.empty()) {
    // A write may take fewer bytes than offered; the loop goes on with the rest, and repeats a
    // call that a signal interrupted.
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because close may overwrite errno.
      int e = errno;
      ::close(fd);
      return std::unexpected(platform::os_error_text(e));
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // The mode given to open counts only for a new file and is narrowed by the umask, so the execute
  // bits are set explicitly.
  if (executable && ::fchmod(fd, 0755) != 0) {
    int e = errno;
    ::close(fd);
    return std::unexpected(platform::os_error_text(e));
  }
  // Some file systems report a failed write only on close, so its result counts too.
  if (::close(fd) != 0) return std::unexpected(platform::os_error_text(errno));
  return {};
}

// Writes the entries in archive order over what the target holds. It deletes nothing, and the
// first error ends it with the files written so far left in place.
std::expected<void, std::string> unpack(const fs::path& archive, const fs::path& target) {
  auto z = open_archive(archive);
  if (!z) return std::unexpected(z.error());
  zip_int64_t count = zip_get_num_entries(z->get(), 0);
  if (count < 0) return std::unexpected(std::string(zip_strerror(z->get())));
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    const char* raw = zip_get_name(z->get(), i, 0);
    if (!raw) return std::unexpected(std::string(zip_strerror(z->get())));
    std::string_view name(raw);
    auto rel = safe_relative_path(name);
    // An unusable name is passed over without failing the unpack.
    if (!rel) continue;
    // macOS adds this folder to zip files for its own metadata; the tool does not need it.
    if (!rel->empty() && *rel->begin() == "__MACOSX") continue;
    const fs::path out = target / *rel;
    // A trailing separator marks a folder entry, which is created even if nothing is put into it.
    if (name.ends_with('/') || name.ends_with('\\')) {
      std::error_code ec;
      fs::create_directories(out, ec);
      if (ec) return std::unexpected(platform::os_error_text(ec));
      continue;
    }
    if (rel->empty()) continue;  // a file entry that names the target itself
    bool executable = false;
    // These must run even when the archive carries no Unix modes. The cleaned path is compared, so
    // "./bin/vips" matches as well.
    for (auto exe : kExecutables) executable = executable || *rel == fs::path(exe);
    if (auto written = write_entry(z->get(), i, out, executable); !written) return written;
  }
  return {};
}

// Serialises unpacks of the whole process: a batch start and an engine command may resolve at
// the same moment.
std::mutex unpack_mutex;

}  // namespace

std::string read_archive_version(const fs::path& archive) {
  auto z = open_archive(archive);
  if (!z) return "unknown";
  for (const char* name : {"VERSION", "bin/pkg.json"}) {
    zip_int64_t index = zip_name_locate(z->get(), name, 0);
    if (index < 0) continue;
    ZipFile probe(zip_fopen_index(z->get(), static_cast<zip_uint64_t>(index), 0));
    if (!probe) continue;  // cannot be opened: try the next name
    // Closed before read_entry opens the same entry from its start.
    probe.reset();
    auto content = read_entry(z->get(), static_cast<zip_uint64_t>(index));
    // Once an entry opens, it decides: if its content is broken or not UTF-8, the next name is not
    // tried.
    if (!content || !is_valid_utf8(*content)) return "unknown";
    // Returned byte for byte, including a trailing newline, because the marker stores and compares
    // exactly this text.
    return *content;
  }
  return "unknown";
}

std::optional<fs::path> find_resource_archive(const VipsLocations& where) {
  if (!where.resource_dir) return std::nullopt;
  for (const auto& candidate : {*where.resource_dir / "resources" / where.archive_name,
                                *where.resource_dir / where.archive_name})
    if (is_file(candidate)) return candidate;
  return std::nullopt;
}

std::optional<fs::path> ensure_resource_vips(const VipsLocations& where) {
  if (!where.data_dir) return std::nullopt;
  const fs::path target = *where.data_dir / "vips";
  const auto archive = find_resource_archive(where);
  if (!archive) return std::nullopt;

  // Taken before the version check, so a caller that waited here finds the finished marker and
  // does not unpack again.
  std::lock_guard lock(unpack_mutex);
  const std::string version = read_archive_version(*archive);
  const fs::path exe = target / kExecutables[0];
  const fs::path marker = target / kMarker;
  if (is_file(exe)) {
    // A missing, unreadable or differing marker leads to a new unpack, even though bin/vips is
    // there.
    if (auto current = read_whole_file(marker);
        current && is_valid_utf8(*current) && *current == version)
      return exe;
  }
  if (auto done = unpack(*archive, target); !done) {
    logger()->error("failed to extract bundled vips: {}", done.error());
    return std::nullopt;
  }
  {
    std::ofstream out(marker, std::ios::binary | std::ios::trunc);
    // The flush brings a buffered write error to light while it can still be returned; without a
    // complete marker the copy is not offered.
    if (!(out << version) || !out.flush()) return std::nullopt;
  }
  // An archive can unpack without error and still hold no bin/vips. The marker is written by then,
  // but the check above also wants the executable, so the next call unpacks again.
  if (is_file(exe)) return exe;
  logger()->error("bundled vips extracted but bin/vips missing");
  return std::nullopt;
}

std::optional<fs::path> resolve_vips(const config::AppConfig& settings,
                                     const VipsLocations& where) {
  if (!settings.libvips_cmd_path.empty()) {
    fs::path configured(settings.libvips_cmd_path);
    // Wins over the other sources as soon as it is a regular file; whether it runs is not tested
    // here.
    if (is_file(configured)) return configured;
    logger()->warn("configured libvips_cmd_path not found: {}", settings.libvips_cmd_path);
  }
  if (auto unpacked = ensure_resource_vips(where)) return unpacked;
  return platform::find_in_path("vips");
}

}  // namespace glimmerfold::infra::vips
