// The job of one watched file, with a stand-in per-file job.

#include "infra/watcher/watched_job.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "infra/processor/naming.hpp"
#include "support/data_folder.hpp"
#include "support/scratch_dir.hpp"

namespace glimmerfold::infra::watcher {
namespace {
namespace fs = std::filesystem;

TEST(WatchedJob, AJobThatThrowsStillStartsTheWindowOfItsOutputs) {
  testing::DataFolder data;
  testing::ScratchDir scratch;
  const fs::path source = scratch.write("in/p.png", "png bytes");
  config::AppConfig settings = config::build_default_config();
  settings.libvips_cmd_path = "/usr/bin/vips";
  settings.default_out_dir = (scratch / "out").string();
  config::Plan plan;
  plan.name = "keep";
  settings.plans = {plan};
  const WatchJob job{
      .settings = settings,
      .folder = {.enable = true, .dir = (scratch / "in").string(), .plan_name = "keep"},
      .path = normalize_watch_path(source)};
  WatchServices services;
  services.file_job = [](const FileJobRequest&) -> std::expected<std::int64_t, std::string> {
    throw std::runtime_error("the job broke");
  };
  RecentOutputs recent;
  EXPECT_THROW(process_watched_file(job, services, recent), std::runtime_error);
  // Registered before the job ran and again as it ended: the purge will let them go.
  const auto times = recent.with([](RecentOutputMap& map) { return map; });
  ASSERT_TRUE(times && !times->empty());
  for (const auto& [path, at] : *times) EXPECT_LT(at, Clock::time_point::max()) << path;
}

}  // namespace
}  // namespace glimmerfold::infra::watcher
