#pragma once
// How a file's turn ends: the tail that the raster job and the PDF path share once their output
// is written (the source's own bytes put back when the output is worse), and the one place that
// reports a file's end, whatever road it took, from the typed record of how it ended.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "infra/processor/colour.hpp"
#include "infra/processor/job.hpp"
#include "platform/events.hpp"

namespace glimmerfold::infra::processor {

// A written main output, as the revert rule weighs it.
struct WrittenOutput {
  const std::filesystem::path& path;
  std::string_view format;  // the output format, compared with the source's extension
  // It shows what the source does not (an engine's pixels, a watermark): never put back.
  bool made_anew = false;
  std::string_view revert_log;  // the info line logged (with ": " and the file name) on a revert
  // What the source carries; with it, a revert drops the metadata the format keeps none of.
  const PixelFacts* source_facts = nullptr;
};

// Measures the output; when `should_revert` says so, copies the backup's bytes to their
// `revert_destination` (claimed like any output), which is then the file done. Gives the bytes
// saved (after a revert only what dropped metadata saved), the file done's format (the source's
// own after a revert) and its figures, or the failure (`revert_failed` once the copy back was
// tried); the written output stays on disk either way.
JobResult revert_if_larger(const FileJobInput& in, const WrittenOutput& output);

// A file whose turn came after its batch was stopped: it never started.
struct FileSkipped {
  bool operator==(const FileSkipped&) const = default;
};

// A file whose job failed or was stopped: it wrote no result.
struct FileFailed {
  JobErrorCode code = JobErrorCode::failed;
  std::string message;
  // The failure code the message is or ends with, which the interface words it by.
  std::optional<std::string> failure{};
  bool operator==(const FileFailed&) const = default;
};

// How one file's turn ended, as it is reported.
using FileEnd = std::variant<FileDone, FileCopied, FileSkipped, FileFailed>;

FileEnd file_end(const JobResult& result);

// The failure code (of the modules' failure tables) that a step's failure text is, or ends with
// after ": " (a step or a file named first); none for any other text. The one place the back end
// finds it, so that it travels to the interface as a field of its own.
std::optional<std::string> failure_code(std::string_view text);

// Where a file's end is told.
struct EndReport {
  platform::EventSink& events;
  // A file of the window's list: its failure is its row's "conversion:complete" too, followed by
  // a "warn" notice (shown when its row has left the list). A watched file's failure is told by
  // the watch's own event alone.
  bool listed = true;
  // Runs on the reporting thread with each file written, before the event that names it, so that
  // whoever the page asks for it once it hears of it already knows it.
  std::function<void(const work::QueueItem&, const std::filesystem::path& output)> written{};
};

// The one report of a file's end: the success form of "conversion:complete" with the file
// written and its sizes, or for a listed file its failure form (the error "cancelled" for a
// skipped one) and, for a failure, the "warn" notice "FILE_FAILED". Never fails for the caller.
void report_file_end(const EndReport& to, const work::QueueItem& item, const FileEnd& end);

}  // namespace glimmerfold::infra::processor
