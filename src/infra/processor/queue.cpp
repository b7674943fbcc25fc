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

namespace {

// The name of the format row of a container the sniffer tells; empty for none.
std::string_view format_name(Container container) {
  switch (container) {
    case Container::jpeg:
      return "jpg";
    case Container::png:
      return "png";
    case Container::webp:
      return "webp";
    case Container::tiff:
      return "tiff";
    case Container::gif:
      return "gif";
    case Container::heif:
      return "heif";
    case Container::avif:
      return "avif";
    case Container::jp2:
      return "jp2";
    case Container::jxl:
      return "jxl";
    case Container::bmp:
      return "bmp";
    case Container::pdf:
      return "pdf";
    case Container::svg:
      return "svg";
    case Container::unknown:
      break;
  }
  return {};
}

using Inputs = decltype(config::FormatRow<config::NoEncoder>::inputs);

// The inputs of the first row that `pick` takes (given its name and inputs); none when none does.
template <class Pick>
std::optional<Inputs> inputs_where(Pick pick) {
  std::optional<Inputs> found;
  config::for_each_format([&](const auto& row) {
    if (!found && row.inputs.size() > 0 && pick(row.name, row.inputs)) found = row.inputs;
  });
  return found;
}

// The input that `ext` (any letter case) names among a row's inputs, else the row's first.
config::InputType input_named(const Inputs& inputs, std::string_view ext) {
  const std::string lower = platform::ascii_lower(ext);
  const auto it = std::ranges::find(inputs, std::string_view(lower), &config::InputType::extension);
  return it != inputs.end() ? *it : *inputs.begin();
}

}  // namespace

std::string judged_mime(Container container, std::string_view ext) {
  const std::string_view name = format_name(container);
  const auto inputs =
      inputs_where([&](std::string_view row, const Inputs&) { return row == name; });
  return inputs ? std::string(input_named(*inputs, ext).mime) : std::string();
}

std::string shown_format(const work::QueueItem& item) {
  const auto inputs = inputs_where([&](std::string_view, const Inputs& of_row) {
    return std::ranges::find(of_row, std::string_view(item.mime), &config::InputType::mime) !=
           of_row.end();
  });
  if (!inputs) return {};
  const std::string_view extension = input_named(*inputs, item.ext).extension;
  if (extension == platform::ascii_lower(item.ext)) return item.ext;
  std::string upper(extension);
  std::ranges::transform(upper, upper.begin(),
                         [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return upper;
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
  const fs::path backup = *dir / fmt::format("glimmerfold.{}.{}", work::new_uuid_v4(), input.ext);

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
  return work::QueueItem{.id = input.id,
                         .name = input.name,
                         .ext = input.ext,
                         .mime = judged_mime(sniff(read.head), input.ext),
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
