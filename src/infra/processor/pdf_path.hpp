#pragma once
// The road of a PDF through the per-file job: Ghostscript attempts (the configured preset, and
// with a byte target lower presets and resolutions), the smallest result kept and written.

#include <cstdint>
#include <expected>
#include <string>

#include "infra/processor/job.hpp"

namespace glimmerfold::infra::processor {

// One attempt of the list: a preset and an optional resolution.
struct PdfAttempt {
  std::string preset;
  std::optional<std::uint32_t> resolution;
  bool operator==(const PdfAttempt&) const = default;
};

// The attempts for these settings, in the order they run.
std::vector<PdfAttempt> pdf_attempt_list(const config::AppConfig& settings);

// Runs on the job's worker thread. Same result as process_file.
JobResult process_pdf(const FileJobInput& input);

}  // namespace glimmerfold::infra::processor
