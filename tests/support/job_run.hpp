#pragma once
// The per-file job run on one source file with the real vips, as a batch runs it; and the
// picture at a glance, as the target-size search sees one.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include "infra/config/app_config.hpp"
#include "infra/processor/job.hpp"
#include "infra/processor/naming.hpp"
#include "infra/processor/queue.hpp"
#include "infra/target_size/target_size.hpp"
#include "infra/vips/builders.hpp"
#include "support/recording_sink.hpp"
#include "support/vips_images.hpp"

namespace glimmerfold::testing {

// A job's result with the events it sent, in order.
struct RecordedJob {
  infra::processor::JobResult result;
  std::vector<RecordedEvent> events;
};

// The job on `source`, queued as the interface queues it; `help` holds the vips help texts the
// job asks for, which a batch shares between its jobs (the process's own when none is given).
inline RecordedJob run_recorded_job(const std::filesystem::path& source,
                                    const infra::config::AppConfig& settings,
                                    infra::vips::HelpCache* help = nullptr) {
  const std::string ext = source.extension().string().substr(1);
  auto item = infra::processor::prepare_queue_item({.id = source.filename().string(),
                                                    .name = source.stem().string(),
                                                    .ext = ext,
                                                    .preview = source.string()});
  EXPECT_TRUE(item) << (item ? "" : item.error());
  if (!item) return {std::unexpected(infra::processor::JobError(item.error())), {}};
  RecordingSink sink;
  // One cache for every job of the process unless the caller brings its own, as a batch shares
  // one: the help texts of the one real vips every job here runs are the same for each, and
  // probing them again for each job doubled the tool runs of the tests that run many.
  static infra::vips::HelpCache shared_cache;
  infra::vips::HelpCache& cache = help ? *help : shared_cache;
  const std::vector<std::string> bases;
  RecordedJob done{infra::processor::process_file({.events = sink,
                                                   .settings = settings,
                                                   .item = *item,
                                                   .vips_path = kVips,
                                                   .base_directories = bases,
                                                   .help_cache = cache,
                                                   .cancel = {}}),
                   sink.events()};
  infra::processor::remove_temp_file(*item);
  return done;
}

// The file a job that ended well wrote, with its size; none after a failure.
struct ReportedFile {
  std::filesystem::path path;
  std::uint64_t size = 0;
};
inline ReportedFile reported_file(const infra::processor::JobResult& result) {
  if (!result) return {};
  return std::visit([](const auto& w) { return ReportedFile{w.output, w.size}; }, result->written);
}

inline infra::processor::JobResult run_job(const std::filesystem::path& source,
                                           const infra::config::AppConfig& settings) {
  return run_recorded_job(source, settings).result;
}

// Its first page, turned as it is shown; `scratch` holds the work file.
inline infra::target_size::Glance glance(const std::filesystem::path& image,
                                         const std::filesystem::path& scratch) {
  const auto seen = scratch / "glance.v";
  vips_run(infra::vips::build_glance_args(image, seen, infra::target_size::kGlanceSide));
  std::ifstream in(seen, std::ios::binary);
  return infra::target_size::parse_glance(std::string(std::istreambuf_iterator<char>(in), {}))
      .value_or(infra::target_size::Glance{});
}

}  // namespace glimmerfold::testing
