#pragma once
// The per-file job: turns one queued file into its outputs (PDF road, plain copy, or raster road
// with size outputs, main output, watermark, target-size search and revert) and gives the file it
// wrote, or its failure; the caller reports either (report_file_end, outcome.hpp).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "infra/config/app_config.hpp"
#include "infra/processor/job_error.hpp"
#include "infra/processor/queue.hpp"
#include "infra/vips/help_cache.hpp"
#include "platform/events.hpp"

namespace glimmerfold::infra::processor {

// The output paths the files of one batch write: two files never write one name, and the
// later one fails with a text that names the clash. Shared by the jobs of one batch.
class OutputClaims {
 public:
  // Any job thread: claims `output` for the file from `source`; a claim of the same file again
  // succeeds.
  std::expected<void, std::string> claim(const std::filesystem::path& output,
                                         const std::filesystem::path& source);

 private:
  std::mutex mutex_;  // guards owners_
  std::map<std::filesystem::path, std::filesystem::path> owners_;
};

// What both callers (the batch worker and the watched-file job) hand the job; it only reads it
// and the caller keeps every part alive for the job's whole run.
struct FileJobInput {
  platform::EventSink& events;
  const config::AppConfig& settings;
  const work::QueueItem& item;
  const std::filesystem::path& vips_path;
  const std::vector<std::string>& base_directories;
  vips::HelpCache& help_cache;
  std::stop_token cancel;
  // VIPS_CONCURRENCY of every vips child of this job; 0: the processors shared among the jobs
  // running when the child starts.
  unsigned vips_concurrency = 0;
  OutputClaims* claims = nullptr;  // the batch's; none for a job that runs on its own
};

// The failure of a file whose bytes are of no format the program reads, whatever its name says:
// no tool sees it. Names the user's file.
std::string not_a_readable_format(const std::filesystem::path& source);

// Runs on a worker thread and blocks it while the tools run. Gives the file written with the
// bytes saved (source size minus its size; 0 after a revert or a plain copy) or the failure.
JobResult process_file(const FileJobInput& input);

}  // namespace glimmerfold::infra::processor
