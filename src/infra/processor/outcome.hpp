#pragma once
// The tail that the raster job and the PDF path share once their output is written: the source's
// own bytes put back when the output is worse, then the file reported with
// "conversion:complete".

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "infra/processor/colour.hpp"
#include "infra/processor/job.hpp"

namespace glimmerfold::infra::processor {

// A written main output, as the revert rule weighs it.
struct WrittenOutput {
  const std::filesystem::path& path;
  std::string_view format;      // the output format, compared with the source's extension
  bool engine_applied = false;  // an engine's result is never put back to the source
  std::string_view revert_log;  // the info line logged (with ": " and the file name) on a revert
  // What the source carries; with it, a revert drops the metadata the format keeps none of.
  const PixelFacts* source_facts = nullptr;
};

// Measures the output; when `should_revert` says so, copies the backup's bytes to their
// `revert_destination` (claimed like any output) and reports that file with its size. Gives the
// bytes saved (after a revert only what dropped metadata saved) with the reported file's format
// (the source's own after a revert), or the failure (`revert_failed` once the copy back was
// tried); the written output stays on disk either way.
JobResult revert_if_larger_and_report(const FileJobInput& in, const WrittenOutput& output);

}  // namespace glimmerfold::infra::processor
