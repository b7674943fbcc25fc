/*
 * Collects the log files of one folder, reads each whole into memory and packs them into a ZIP
 * that libzip builds in a memory buffer. The target file is created first and handed to the
 * ArchiveWriter, which owns the descriptor from then on. Entries are added in sorted order;
 * finish() then closes the archive, reads the buffer back and writes it to the descriptor. An
 * early return leaves that work to the writer's destructor, so entries added before a failure
 * still reach the file.
 */
#include "infra/log_export/log_export.hpp"

#include <fcntl.h>
#include <fmt/chrono.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "infra/temp_cleanup/own_files.hpp"
#include "log.hpp"
#include "platform/os_error.hpp"

namespace glimmerfold::infra::log_export {
namespace fs = std::filesystem;
namespace {

// 1980-01-01 00:00:00 in the ZIP format's own date and time fields.
constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
constexpr zip_uint16_t kDosTime = 0;
// Goes into the upper 16 bits of the external attributes, where ZIP keeps a Unix mode, hence the
// shift by 16 where it is used.
constexpr zip_uint32_t kEntryMode = 0100644;  // regular file, rw-r--r--
// What an archive without entries consists of: the end of central directory record alone.
constexpr char kEmptyArchive[22] = {'P', 'K', 5, 6};

std::expected<std::string, std::string> read_whole(const fs::path& path) {
  // O_NOFOLLOW refuses a link that took the file's place after collect_log_files checked it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(platform::os_error_text(errno));
  std::string data;
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Kept before close, which may overwrite errno.
      const int error = errno;
      ::close(fd);
      return std::unexpected(platform::os_error_text(error));
    }
    if (n == 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return data;
}

std::string zip_error_text(zip_error_t* error) {
  return zip_error_strerror(error);
}

// The archive is built in memory and written to the already created file when finished, so
// the file gets a complete archive whichever step ends the export.
class ArchiveWriter {
 public:
  ArchiveWriter(int fd) : fd_(fd) {}
  // Runs finish() only when it has not run yet: finish() sets fd_ to -1. A destructor cannot
  // report, so the result is dropped.
  ~ArchiveWriter() {
    if (fd_ >= 0) (void)finish();
  }
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  std::expected<void, std::string> add(const std::string& name, std::string data) {
    if (!open_archive()) return std::unexpected(fmt::format("zip start_file failed: {}", error_));
    // The source below only points at these bytes, so they must stay put until zip_close. Each
    // string has its own heap allocation, because a growing vector would move the string objects,
    // and short strings keep their bytes inside the object.
    contents_.push_back(std::make_unique<std::string>(std::move(data)));
    const std::string& bytes = *contents_.back();
    zip_source_t* source = zip_source_buffer(archive_, bytes.data(), bytes.size(), 0);
    if (source == nullptr)
      return std::unexpected(
          fmt::format("zip write failed: {}", zip_error_text(zip_get_error(archive_))));
    const zip_int64_t index = zip_file_add(archive_, name.c_str(), source, ZIP_FL_ENC_GUESS);
    if (index < 0) {
      // The archive takes over the source only when the add succeeds; after a failure it is still
      // ours to free.
      zip_source_free(source);
      return std::unexpected(
          fmt::format("zip start_file failed: {}", zip_error_text(zip_get_error(archive_))));
    }
    const auto i = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive_, i, ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_dostime(archive_, i, kDosTime, kDosDate, 0) != 0 ||
        zip_file_set_external_attributes(archive_, i, 0, ZIP_OPSYS_UNIX, kEntryMode << 16) != 0)
      return std::unexpected(
          fmt::format("zip start_file failed: {}", zip_error_text(zip_get_error(archive_))));
    ++entries_;
    return {};
  }

  // Writes the central directory and the whole archive into the file, and closes it.
  std::expected<void, std::string> finish() {
    std::string bytes;
    std::string failure;
    // libzip writes no archive when there are no entries, so the 22 fixed bytes are used instead.
    if (entries_ == 0) {
      bytes.assign(kEmptyArchive, sizeof kEmptyArchive);
      if (archive_ != nullptr) zip_discard(archive_);
    } else if (zip_close(archive_) != 0) {
      // A failed zip_close leaves the archive open: the error text must be copied before
      // zip_discard frees it.
      failure = zip_error_text(zip_get_error(archive_));
      zip_discard(archive_);
    } else if (auto built = read_buffer()) {
      bytes = std::move(*built);
    } else {
      failure = built.error();
    }
    archive_ = nullptr;
    if (buffer_ != nullptr) zip_source_free(buffer_);
    buffer_ = nullptr;
    const int fd = fd_;
    // Cleared before the write, so the destructor does not finish a second time or close the
    // descriptor again.
    fd_ = -1;
    if (failure.empty()) failure = write_all(fd, bytes);
    if (::close(fd) != 0 && failure.empty()) failure = platform::os_error_text(errno);
    if (!failure.empty()) return std::unexpected(fmt::format("zip finish failed: {}", failure));
    return {};
  }

 private:
  bool open_archive() {
    if (archive_ != nullptr) return true;
    zip_error_t error;
    zip_error_init(&error);
    buffer_ = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (buffer_ != nullptr) {
      // Opening hands one reference to the archive, and zip_close releases it; without this second
      // one the buffer would be gone.
      zip_source_keep(buffer_);  // read back after zip_close
      archive_ = zip_open_from_source(buffer_, ZIP_TRUNCATE, &error);
    }
    if (archive_ == nullptr) error_ = zip_error_text(&error);
    zip_error_fini(&error);
    return archive_ != nullptr;
  }

  std::expected<std::string, std::string> read_buffer() {
    zip_stat_t stat;
    if (zip_source_stat(buffer_, &stat) != 0 || zip_source_open(buffer_) != 0)
      return std::unexpected(zip_error_text(zip_source_error(buffer_)));
    std::string bytes(static_cast<std::size_t>(stat.size), '\0');
    const zip_int64_t n = zip_source_read(buffer_, bytes.data(), bytes.size());
    zip_source_close(buffer_);
    if (n < 0 || static_cast<zip_uint64_t>(n) != stat.size)
      return std::unexpected(zip_error_text(zip_source_error(buffer_)));
    return bytes;
  }

  static std::string write_all(int fd, std::string_view bytes) {
    // write may take only part: of 100000 bytes, a first call that takes 65536 leaves 34464 for
    // the next round.
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return platform::os_error_text(errno);
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::fsync(fd) != 0) return platform::os_error_text(errno);
    return {};
  }

  int fd_;
  zip_source_t* buffer_ = nullptr;
  zip_t* archive_ = nullptr;
  std::string error_;
  std::size_t entries_ = 0;
  // libzip reads the entries' bytes only when the archive is closed.
  std::vector<std::unique_ptr<std::string>> contents_;
};

}  // namespace

std::expected<std::vector<fs::path>, std::string> collect_log_files(const fs::path& logs_dir) {
  std::error_code ec;
  fs::directory_iterator it(logs_dir, ec);
  if (ec) return std::unexpected(platform::os_error_text(ec));
  std::vector<fs::path> files;
  // A failed increment ends the loop, and the files found so far are returned; only a folder that
  // cannot be opened is an error.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code status_ec;
    // The entry itself: a link, even to a log file, is not taken.
    if (!it->is_regular_file(status_ec) || it->is_symlink(status_ec)) continue;
    // Case counts and only the last extension is looked at: "app.log" is taken, "app.log.1" and
    // "APP.LOG" are not, nor are earlier exports ending in ".zip".
    if (it->path().extension() == ".log") files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::expected<fs::path, std::string> export_logs_zip(const fs::path& logs_dir, std::time_t now) {
  struct stat info {};
  if (::stat(logs_dir.c_str(), &info) != 0)
    return std::unexpected(fmt::format("log dir does not exist: {}", logs_dir.string()));

  std::tm local{};
  ::localtime_r(&now, &local);
  // 14:07:09 on 5 March 2024 gives "logs_20240305_140709.zip"; a second export within the same
  // second truncates and reuses that file.
  const fs::path path = logs_dir / fmt::format("logs_{:%Y%m%d_%H%M%S}.zip", local);
  // The archive carries the logs' user paths: private like them.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    return std::unexpected(fmt::format("failed to create zip: {}", platform::os_error_text(errno)));
  ArchiveWriter writer(fd);

  auto files = collect_log_files(logs_dir);
  if (!files) return std::unexpected(fmt::format("failed to read log dir: {}", files.error()));
  for (const auto& file : *files) {
    if (!file.has_filename()) continue;
    auto data = read_whole(file);
    if (!data)
      return std::unexpected(fmt::format("failed to read {}: {}", file.string(), data.error()));
    if (auto added = writer.add(file.filename().string(), std::move(*data)); !added)
      return std::unexpected(added.error());
  }
  // Called here rather than left to the destructor, which would swallow a write error.
  if (auto finished = writer.finish(); !finished) return std::unexpected(finished.error());

  log::get("glimmerfold_lib::infra::log_export")
      ->info("[LogExport] exported logs to {}", temp_cleanup::quoted_path(path));
  return path;
}

std::expected<fs::path, std::string> export_logs_zip(const fs::path& logs_dir) {
  return export_logs_zip(logs_dir, std::time(nullptr));
}

}  // namespace glimmerfold::infra::log_export
