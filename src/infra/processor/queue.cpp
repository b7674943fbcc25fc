#include "infra/processor/queue.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <system_error>

#include "infra/config/format_table.hpp"
#include "infra/processor/work_files.hpp"
#include "infra/work/backup_copies.hpp"
#include "infra/work/temp_dir.hpp"
#include "infra/work/uuid.hpp"
#include "platform/fs.hpp"
#include "platform/no_space.hpp"
#include "platform/os_error.hpp"
#include "platform/text.hpp"

namespace glimmerfold::infra::processor {
namespace fs = std::filesystem;

std::string shown_format(const work::QueueItem& item) {
  std::string shown;
  item.format.visit([&](const auto& row) {
    const std::string lower = platform::ascii_lower(item.ext);
    const bool named = std::ranges::find(row.inputs, std::string_view(lower),
                                         &config::InputType::extension) != row.inputs.end();
    shown = named ? item.ext : std::string(row.inputs.begin()->extension);
    if (!named)
      std::ranges::transform(shown, shown.begin(),
                             [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  });
  return shown;
}

std::expected<void, std::string> check_file_name_part(std::string_view what,
                                                      std::string_view value) {
  if (value == "." || value == ".." || value.find('/') != std::string_view::npos ||
      value.find('\0') != std::string_view::npos)
    return std::unexpected(
        fmt::format("invalid file {} {:?}: it must not contain '/' or NUL, nor be \".\" or \"..\"",
                    what, value));
  return {};
}

std::expected<work::QueueItem, std::string> prepare_queue_item(const EnqueueFileInput& input) {
  if (auto ok = check_file_name_part("name", input.name); !ok) return std::unexpected(ok.error());
  if (auto ok = check_file_name_part("extension", input.ext); !ok)
    return std::unexpected(ok.error());

  // A work file of a conversion (a running one, or one a crash cut short) is no source.
  if (is_work_file_name(fs::path(input.preview).filename().native()))
    return std::unexpected(
        fmt::format("{} is a work file of a conversion, not a source", input.preview));

  // Only a regular file is queued (a link to one is the file it names): a FIFO or a device
  // named like a photo would never end its copy, or never start it.
  struct stat st {};
  if (::stat(input.preview.c_str(), &st) != 0)
    return std::unexpected(
        fmt::format("read {} failed: {}", input.preview, platform::os_error_text(errno)));
  if (!S_ISREG(st.st_mode))
    return std::unexpected(
        fmt::format("read {} failed: {}", input.preview,
                    platform::make_error_code(platform::FsErrc::not_regular_file).message()));

  auto dir = work::ensure_app_temp_dir();
  if (!dir) return std::unexpected(dir.error());
  // Named once its bytes have shown their format: by that format's extension, never the one sent.
  const std::string stem = fmt::format("glimmerfold.{}", work::new_uuid_v4());
  fs::path backup = *dir / stem;

  // Noted first: a crash during the copy leaves nothing the next start does not find.
  work::note_backup_copy(backup);
  auto copied = platform::copy_file_bytes(input.preview, backup, kSniffBytes);
  std::error_code ec;
  // A copy may carry the source's old time; the stale-file sweep goes by this time.
  if (copied) fs::last_write_time(backup, fs::file_time_type::clock::now(), ec);
  if (!copied || ec) {
    platform::remove_quietly(backup);  // a partial copy is no use to anyone
    work::release_backup_copy(backup);
    if (copied || copied.error().writing) {
      const std::error_code code = copied ? ec : copied.error().code;
      // A full work folder is no fault of the source.
      if (platform::is_no_space(code))
        return std::unexpected(platform::full_folder_text(*dir, code.value(), "temporary folder"));
      return std::unexpected(fmt::format("write to the temporary folder {} failed: {}",
                                         dir->string(), platform::os_error_text(code)));
    }
    return std::unexpected(fmt::format("read {} failed: {}", input.preview,
                                       platform::os_error_text(copied.error().code)));
  }

  // The file the copy was read from, through the descriptor it was read by: an overwrite later
  // replaces the source only while it is still that file.
  const platform::CopiedSource& read = *copied;
  const config::InputFormat format = sniff(read.head);
  if (format) {
    const fs::path named = *dir / fmt::format("{}.{}", stem, format.extension());
    work::note_backup_copy(named);
    fs::rename(backup, named, ec);
    if (ec) {
      platform::remove_quietly(backup);
      work::release_backup_copy(named);
      work::release_backup_copy(backup);
      return std::unexpected(fmt::format("write to the temporary folder {} failed: {}",
                                         dir->string(), platform::os_error_text(ec)));
    }
    work::release_backup_copy(backup);
    backup = named;
  }
  return work::QueueItem{.id = input.id,
                         .name = input.name,
                         .ext = input.ext,
                         .format = format,
                         .source_path = input.preview,
                         .backup_path = backup,
                         .size = read.size,
                         .identity = work::SourceIdentity{.device = read.device,
                                                          .inode = read.inode,
                                                          .size = read.size,
                                                          .mtime_ns = read.mtime_ns},
                         .mode = read.mode};
}

}  // namespace glimmerfold::infra::processor
