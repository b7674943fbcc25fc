#include "infra/processor/queue.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "infra/processor/work_files.hpp"
#include "infra/work/temp_dir.hpp"
#include "infra/work/uuid.hpp"
#include "platform/no_space.hpp"
#include "platform/os_error.hpp"

namespace glimmerfold::infra::processor {
namespace fs = std::filesystem;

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

  struct stat st {};
  if (::stat(input.preview.c_str(), &st) != 0)
    return std::unexpected(
        fmt::format("read {} failed: {}", input.preview, platform::os_error_text(errno)));

  auto dir = work::ensure_app_temp_dir();
  if (!dir) return std::unexpected(dir.error());
  const fs::path backup = *dir / fmt::format("glimmerfold.{}.{}", work::new_uuid_v4(), input.ext);

  std::error_code ec;
  fs::copy_file(input.preview, backup, fs::copy_options::overwrite_existing, ec);
  // A copy may carry the source's old time; the stale-file sweep goes by this time.
  if (!ec) fs::last_write_time(backup, fs::file_time_type::clock::now(), ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(backup, ignored);  // a partial copy is no use to anyone
    // A full work folder is no fault of the source.
    if (platform::is_no_space(ec))
      return std::unexpected(platform::full_folder_text(*dir, ec.value(), "temporary folder"));
    return std::unexpected(
        fmt::format("read {} failed: {}", input.preview, platform::os_error_text(ec)));
  }

  return work::QueueItem{.id = input.id,
                         .name = input.name,
                         .ext = input.ext,
                         .mime = input.mime,
                         .source_path = input.preview,
                         .backup_path = backup,
                         .size = static_cast<std::uint64_t>(st.st_size)};
}

}  // namespace glimmerfold::infra::processor
