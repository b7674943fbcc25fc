#pragma once
// How a file's job failed: a code that its callers decide by, and the text for people (logged,
// shown with the file, sent in its failure event). Callers compare the code, never the text.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <variant>

#include "infra/work/queue_item.hpp"

namespace glimmerfold::infra::processor {

enum class JobErrorCode {
  // The job left the source as it was.
  failed,
  // The job was stopped before it finished; it left the source as it was.
  cancelled,
  // Putting the source's bytes back over a worse result failed: the result may stand where the
  // source was, and the backup copy may then be the one intact copy of the user's bytes.
  revert_failed,
};

struct JobError {
  // A step's failure text, with no code of its own. Not explicit: a step's
  // `std::unexpected(text)` becomes the job's failure as it stands.
  JobError(std::string text) : text(std::move(text)) {}
  JobError(JobErrorCode code, std::string text) : code(code), text(std::move(text)) {}

  JobErrorCode code = JobErrorCode::failed;
  std::string text;
};

// A stopped job's failure: the code, and the text "cancelled" the events carry.
JobError cancelled_job();

// The file a job wrote as its result: its encode, or the source's bytes put back over a worse
// one.
struct FileDone {
  std::filesystem::path output;
  std::uint64_t size = 0;
  bool target_reached = false;  // within the byte target the settings ask for
  bool operator==(const FileDone&) const = default;
};

// The source's bytes copied as they are (less any metadata the plan drops): a file that needed
// no conversion.
struct FileCopied {
  std::filesystem::path output;
  std::uint64_t size = 0;
  bool operator==(const FileCopied&) const = default;
};

// What a job that ended well wrote: the bytes it saved, the format of the file it reported (the
// statistics count that file, whatever the settings asked for) and that file.
struct JobSuccess {
  std::int64_t saved = 0;
  std::string format;
  std::variant<FileDone, FileCopied> written;
  bool operator==(const JobSuccess&) const = default;
};

// A job's answer: what it wrote, or how it failed.
using JobResult = std::expected<JobSuccess, JobError>;

// Runs on the job's thread once the job ended: deletes the item's backup copy, unless the failure
// says it may hold the one intact copy of the user's bytes; then it is kept on disk and left to
// the stale-file sweep (not to the next start's clean-up of this run's copies).
void settle_backup_copy(const work::QueueItem& item, const JobResult& result);

}  // namespace glimmerfold::infra::processor
