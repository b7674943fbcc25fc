#include "infra/processor/outcome.hpp"

#include <fmt/format.h>

#include <system_error>
#include <tuple>

#include "infra/processor/codes.hpp"
#include "infra/processor/events.hpp"
#include "infra/processor/naming.hpp"
#include "infra/processor/plain_copy.hpp"
#include "infra/processor/work_files.hpp"
#include "log.hpp"
#include "platform/error_codes.hpp"
#include "platform/fs.hpp"
#include "platform/os_error.hpp"
#include "platform/text.hpp"

namespace glimmerfold::infra::processor {
namespace fs = std::filesystem;

JobResult revert_if_larger(const FileJobInput& in, const WrittenOutput& output) {
  const auto& s = in.settings;
  const auto& item = in.item;
  const bool target_active = s.target_size.enabled && s.target_size.bytes > 0;
  const std::uint64_t output_size = platform::file_size_or_zero(output.path);
  // A revert over the source replaces it only while it is the file it was: the source as queued,
  // or, when the output has just replaced the source, that output as it was written.
  SourceFile replaceable = source_file(item);
  if (written_file(output.path, item.source_path) ==
      written_file(item.source_path, item.source_path)) {
    replaceable.identity = file_identity(output.path);
    replaceable.size = output_size;
  }
  std::uint64_t reported = output_size;
  bool revert = should_revert(s.target_size, output_size, item.size, item.source_path,
                              output.format, output.made_anew);
  fs::path reported_path = output.path;
  // The source goes back only without the metadata that the plan drops: when that cannot be
  // taken out of its bytes, the encoded result stays.
  std::optional<fs::path> bytes;
  // A stripped copy is the job's own work file, however the revert ends.
  struct CopyRemover {
    const std::optional<fs::path>& copy;
    const fs::path& backup;
    ~CopyRemover() {
      if (copy && *copy != backup) platform::remove_quietly(*copy);
    }
  } remover{bytes, item.backup_path};
  if (revert) {
    auto copy = output.source_facts ? stripped_source_copy(in, output.format, *output.source_facts)
                                    : std::optional<fs::path>(item.backup_path);
    if (!copy) return std::unexpected(copy.error());
    bytes = std::move(*copy);
    revert = bytes.has_value();
    if (!revert)
      glimmerfold::log::get(kLogTarget)
          ->info(
              "result larger than source, kept: the source's metadata cannot be dropped "
              "without encoding it: {}",
              item.name);
  }
  if (revert) {
    // The source's bytes go under its own extension, with the output's prefix and suffix, and
    // the page is told that file: the path and size it shows are always one file on disk.
    const fs::path dest =
        revert_destination(s, item, output.path, output.format, in.base_directories);
    if (in.claims)
      if (auto claimed = in.claims->claim(dest, item.source_path); !claimed)
        return std::unexpected(claimed.error());
    reported_path = dest;
    if (const auto folder = dest.parent_path(); !folder.empty()) {
      std::error_code ec;
      fs::create_directories(folder, ec);
      if (ec)
        return std::unexpected(fmt::format("create folder {} failed: {}",
                                           platform::path_display(folder),
                                           platform::os_error_text(ec)));
    }
    auto c = copy_into_place(*bytes, dest, replaceable);
    if (!c)
      return std::unexpected(
          JobError(JobErrorCode::revert_failed,
                   fmt::format("revert to original bytes failed: {}", c.error())));
    glimmerfold::log::get(kLogTarget)->info("{}: {}", output.revert_log, item.name);
    reported = platform::file_size_or_zero(dest);
  }
  return JobSuccess{
      .saved = static_cast<std::int64_t>(item.size) - static_cast<std::int64_t>(reported),
      .format = revert ? source_format(item.mime, item.ext) : std::string(output.format),
      .written = FileDone{.output = reported_path,
                          .size = reported,
                          .target_reached = target_active && reported <= s.target_size.bytes}};
}

FileEnd file_end(const JobResult& result) {
  if (!result)
    return FileFailed{.code = result.error().code,
                      .message = result.error().text,
                      .failure = failure_code(result.error().text)};
  return std::visit([](const auto& written) -> FileEnd { return written; }, result->written);
}

std::optional<std::string> failure_code(std::string_view text) {
  std::optional<std::string> found;
  const auto look = [&](const auto& table) {
    for (const auto& worded : table) {
      if (found) return;
      const std::string_view code = worded.code;
      if (text == code || (text.ends_with(code) && text.size() > code.size() + 2 &&
                           text.substr(text.size() - code.size() - 2, 2) == ": "))
        found = std::string(code);
    }
  };
  std::apply([&](const auto*... tables) { (look(*tables), ...); }, kFailureTables);
  return found;
}

namespace {

// "conversion:complete" of a file done: where its result is, with its size beside the source's.
void report_written(const EndReport& to, const work::QueueItem& item, const fs::path& output,
                    std::uint64_t size, bool target_reached) {
  if (to.written) to.written(item, output);
  emit(to.events, ConversionCompletePayload{.id = item.id,
                                            .path = platform::path_display(output),
                                            .size = size,
                                            .before_size = item.size,
                                            .target_reached = target_reached,
                                            .error = std::nullopt,
                                            .failure = std::nullopt});
}

// Its failure form: no file, the error instead.
void report_error(const EndReport& to, const work::QueueItem& item, std::string_view error,
                  std::optional<std::string> failure) {
  emit(to.events, ConversionCompletePayload{.id = item.id,
                                            .path = "",
                                            .size = 0,
                                            .before_size = item.size,
                                            .target_reached = false,
                                            .error = std::string(error),
                                            .failure = std::move(failure)});
}

}  // namespace

void report_file_end(const EndReport& to, const work::QueueItem& item, const FileEnd& end) {
  struct Report {
    const EndReport& to;
    const work::QueueItem& item;
    void operator()(const FileDone& done) const {
      report_written(to, item, done.output, done.size, done.target_reached);
    }
    // A copy is no answer to a byte target.
    void operator()(const FileCopied& copied) const {
      report_written(to, item, copied.output, copied.size, false);
    }
    void operator()(const FileSkipped&) const {
      if (to.listed)
        report_error(to, item, platform::kCancelled, std::string(platform::kCancelled));
    }
    void operator()(const FileFailed& failed) const {
      if (!to.listed) return;
      report_error(to, item, failed.message, failed.failure);
      work::emit_file_notify(to.events, "warn", kFileFailed, item, failed.message, failed.failure);
    }
  };
  std::visit(Report{to, item}, end);
}

}  // namespace glimmerfold::infra::processor
