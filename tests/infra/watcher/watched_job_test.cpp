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
  // The folder below refers to its plan by name, so the settings need one called "keep".
  settings.plans = {plan};
  const WatchJob job{
      .settings = settings,
      .folder = {.enable = true, .dir = (scratch / "in").string(), .plan_name = "keep"},
      .path = normalize_watch_path(source)};
  WatchServices services;
  // Takes the place of the per-file job and fails at once. The exception still reaches the caller,
  // so the outputs must get their final time while it passes through.
  services.file_job = [](const FileJobRequest&) -> processor::JobResult {
    throw std::runtime_error("the job broke");
  };
  RecentOutputs recent;
  EXPECT_THROW(process_watched_file(job, services, recent), std::runtime_error);
  // Registered before the job ran and again as it ended: the purge will let them go.
  const auto times = recent.with([](RecentOutputMap& map) { return map; });
  // An empty map would let the loop below pass without checking anything.
  ASSERT_TRUE(times && !times->empty());
  // An entry at the clock's maximum lies later than every purge's now, so it would never grow old
  // enough to be dropped.
  for (const auto& [path, at] : *times) EXPECT_LT(at, Clock::time_point::max()) << path;
}

// The paths a watched job registers as its own, decided as the job decides its outputs.
TEST(WatchedJob, ItsOutputsAreThoseTheJobWillWrite) {
  using Settings = void (*)(config::AppConfig&);
  // One source with its settings and the names expected in the output folder. The settings are a
  // plain function pointer, so the lambdas below capture nothing.
  struct Case {
    std::string label;
    std::string ext;
    std::string row;  // the one its bytes show
    processor::RasterSource source;
    Settings settings;
    std::string output;
    std::vector<std::string> finals;  // after the main output
  };
  // Switches off the conversion that the loop turned on, so the webp target no longer counts:
  // "JPEG" gives "photo.jpeg", while the sized copy takes "jpg" from the format row.
  const Settings copy = [](config::AppConfig& s) { s.convert_enable = false; };
  // The jpg target tells the two outcomes apart: a cut-out comes out as PNG in spite of it, and a
  // source that cannot be cut out falls back to "photo.jpg".
  const Settings cutout = [](config::AppConfig& s) {
    s.cutout_enable = true;
    s.target = "jpg";
  };
  // The target stays webp, so a PNG source has three final names: the result, its 32 wide size and
  // "p-photo.png", which keeps the source's own extension.
  const Settings target = [](config::AppConfig& s) {
    s.prefix = "p-";
    s.target_size.enabled = true;
    s.target_size.bytes = 1000;
  };
  const Case cases[] = {
      {"conversion off copies the source, its sizes keep its format",
       "JPEG",
       "jpg",
       {},
       copy,
       "photo.jpeg",
       {"photo-32x0.jpg"}},
      {"a cut-out is PNG", "jpg", "jpg", {}, cutout, "photo.png", {"photo-32x0.png"}},
      {"a GIF is never cut out",
       "gif",
       "gif",
       {.gif = true},
       cutout,
       "photo.jpg",
       {"photo-32x0.jpg"}},
      {"nor a WebP of frames",
       "webp",
       "webp",
       {.multipage_webp = true},
       cutout,
       "photo.jpg",
       {"photo-32x0.jpg"}},
      {"a byte target may put the source back beside its result",
       "png",
       "png",
       {},
       target,
       "p-photo.webp",
       {"p-photo-32x0.webp", "p-photo.png"}},
      {"a PDF has no sizes", "pdf", "pdf", {}, [](config::AppConfig&) {}, "photo.pdf", {}},
  };
  for (const auto& c : cases) {
    // Fresh defaults each round, so no case inherits the settings of the one before.
    config::AppConfig s = config::build_default_config();
    s.default_out_dir = "/out";
    s.convert_enable = true;
    s.target = "webp";
    // A size without a height is written as 0 in the name, hence "32x0".
    s.sizes = {{.width = 32, .height = std::nullopt, .strategy = 0}};
    // Runs after the common values, since a case may override them.
    c.settings(s);
    const work::QueueItem item{.id = "id",
                               .name = "photo",
                               .ext = c.ext,
                               .format = config::InputFormat::of_name(c.row),
                               .source_path = "/in/photo." + c.ext,
                               .backup_path = "/tmp/photo",
                               .size = 10};
    const auto outputs = watched_job_outputs(s, item, c.row == "pdf", c.source, {"/in"});
    EXPECT_EQ(outputs.output, fs::path("/out") / c.output) << c.label;
    std::vector<fs::path> finals{fs::path("/out") / c.output};
    for (const auto& name : c.finals) finals.push_back(fs::path("/out") / name);
    // Each final name has its two work files beside it.
    ASSERT_EQ(outputs.written.size(), finals.size() * 3) << c.label;
    // The final names come first in the list, in the job's order, and the work files after them.
    // With three finals the list holds nine paths and the first three are compared; the size check
    // above keeps this range inside the list.
    EXPECT_EQ(std::vector<fs::path>(outputs.written.begin(),
                                    outputs.written.begin() + static_cast<long>(finals.size())),
              finals)
        << c.label;
  }
}

}  // namespace
}  // namespace glimmerfold::infra::watcher
