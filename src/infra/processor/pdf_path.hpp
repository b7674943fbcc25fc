#pragma once
// The road of a PDF through the per-file job: Ghostscript attempts (the configured preset, and
// with a byte target lower presets and resolutions), the smallest result kept and written.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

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

// The format name of every output of the road, in the statistics too.
inline constexpr std::string_view kPdfFormat = "pdf";

// Whether the road copies the source as it is (conversion off and no byte target): Ghostscript
// does not run.
bool pdf_copies_source(const config::AppConfig& settings);

// The road's output: the copy's name when it copies, else the output name in PDF.
std::filesystem::path pdf_output_path(const config::AppConfig& settings,
                                      const work::QueueItem& item,
                                      const std::vector<std::string>& base_directories);

// Every path the road may write, before it runs: its output, then where a revert may put the
// source's bytes when that is another name.
std::vector<std::filesystem::path> pdf_output_paths(
    const config::AppConfig& settings, const work::QueueItem& item,
    const std::vector<std::string>& base_directories);

// Runs on the job's worker thread. Same result as process_file.
JobResult process_pdf(const FileJobInput& input);

}  // namespace glimmerfold::infra::processor
