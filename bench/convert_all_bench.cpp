// convert_all over real photographs, for comparison with bare vips (bench/convert_all_vs_vips.sh).
// GLIMMERFOLD_BENCH_PHOTOS names a folder of JPEGs; GLIMMERFOLD_BENCH_LARGE a folder of large
// ones, for the cases of one and of three files with a sharpened size output, where the threads
// each vips child gets decide the time. GLIMMERFOLD_BENCH_PERMITS, when set, bounds the jobs at
// once (1 makes the recording run's command lines come file by file). GLIMMERFOLD_BENCH_ARGS_OUT,
// when set, gets one line per file with the save command line the batch used, writing into a folder
// "bare" beside it, for the bare-vips run. GLIMMERFOLD_BENCH_STARTS, when set, names a file that
// the vips given by GLIMMERFOLD_BENCH_VIPS (the timing stand-in, bench/tool_clock) grows by one
// line per run: the batch's starts per file are then reported as the counter "vips_per_file", and
// where its wall time went as "first_tool_ms", "idle_ms_per_file", "tail_ms" and
// "tail_idle_share" (time_counters below).

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <sstream>

#include "commands/convert_all.hpp"
#include "commands/queue.hpp"
#include "infra/config/app_config.hpp"
#include "infra/vips/builders.hpp"
#include "infra/vips/probes.hpp"
#include "infra/vips/run_command.hpp"
#include "platform/text.hpp"

namespace {

namespace fs = std::filesystem;
using namespace glimmerfold;

std::vector<fs::path> photos(const char* variable = "GLIMMERFOLD_BENCH_PHOTOS") {
  std::vector<fs::path> found;
  const char* dir = std::getenv(variable);
  if (!dir) return found;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(dir, ec))
    if (e.is_regular_file() && platform::ascii_lower(e.path().extension().string()) == ".jpg")
      found.push_back(e.path());
  std::sort(found.begin(), found.end());
  return found;
}

using Clock = std::chrono::steady_clock;

// One tool's run as the timing stand-in wrote it down (bench/tool_clock).
struct ToolRun {
  Clock::time_point start, end;
  std::string tool;
  bool vips() const { return tool == "vips" || tool == "vipsheader"; }
};

// The runs in the start log so far; none when no log is kept.
std::vector<ToolRun> tool_runs() {
  std::vector<ToolRun> runs;
  const char* log = std::getenv("GLIMMERFOLD_BENCH_STARTS");
  if (!log) return runs;
  std::ifstream in(log);
  Clock::rep start = 0, end = 0;
  for (std::string tool; in >> start >> end >> tool;)
    runs.push_back({.start = Clock::time_point(Clock::duration(start)),
                    .end = Clock::time_point(Clock::duration(end)),
                    .tool = tool});
  return runs;
}

// The starts of vips and its header tool in the log so far.
std::size_t vips_starts() {
  return static_cast<std::size_t>(std::ranges::count_if(tool_runs(), &ToolRun::vips));
}

double millis(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Where one batch's wall time went, from its tools' runs (sorted by start) and its `permits`
// slots: the time from the call to the first tool's start; the slots' idle time from then to the
// last tool's start (the batch's own work between one job's tools and the next's), a file; and
// the time from the last tool's start to the batch's return, with the share of the slots idle
// meanwhile (the tail, when no file waits for a slot any more).
void time_counters(benchmark::State& state, std::span<const ToolRun> runs, Clock::time_point call,
                   Clock::time_point back, std::size_t files, unsigned permits) {
  if (runs.empty()) return;
  std::vector<std::pair<Clock::time_point, int>> changes;
  for (const ToolRun& r : runs) changes.insert(changes.end(), {{r.start, 1}, {r.end, -1}});
  std::ranges::sort(changes);
  const Clock::time_point last_start = std::ranges::max(runs, {}, &ToolRun::start).start;
  double idle_before = 0, idle_tail = 0;
  int running = 0;
  Clock::time_point at = runs.front().start;
  const auto idle_until = [&](Clock::time_point until) {
    const double idle = std::max(0, static_cast<int>(permits) - running) * millis(until - at);
    (at < last_start ? idle_before : idle_tail) += idle;
    at = until;
  };
  for (const auto& [when, step] : changes) {
    if (at < last_start && when > last_start) idle_until(last_start);
    idle_until(when);
    running += step;
  }
  idle_until(back);
  state.counters["first_tool_ms"] = millis(runs.front().start - call);
  state.counters["idle_ms_per_file"] = idle_before / static_cast<double>(files);
  state.counters["tail_ms"] = millis(back - last_start);
  state.counters["tail_idle_share"] =
      idle_tail / (permits * std::max(millis(back - last_start), 1e-9));
}

// Processor time, in seconds, of this process (RUSAGE_SELF) or of its reaped children, the vips
// runs (RUSAGE_CHILDREN).
double cpu_seconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  double total = 0;
  for (const timeval& t : {usage.ru_utime, usage.ru_stime})
    total += static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  return total;
}

// What one case converts and how: the photographs and the plan's changes to the settings.
struct BenchCase {
  std::string target;
  const char* folder = "GLIMMERFOLD_BENCH_PHOTOS";
  std::size_t count = 0;  // 0: every photograph of the folder
  std::vector<infra::config::SizeSpec> sizes{};
  bool high_quality_resize = false;
};

void convert_photos(benchmark::State& state, const BenchCase& bench) {
  auto files = photos(bench.folder);
  if (bench.count != 0 && files.size() >= bench.count) files.resize(bench.count);
  if (files.empty() || (bench.count != 0 && files.size() != bench.count)) {
    state.SkipWithError(fmt::format("{} names no folder of enough JPEGs", bench.folder).c_str());
    return;
  }
  const std::string& target = bench.target;
  const fs::path vips = std::getenv("GLIMMERFOLD_BENCH_VIPS")
                            ? std::getenv("GLIMMERFOLD_BENCH_VIPS")
                            : "/usr/bin/vips";
  const fs::path out = fs::temp_directory_path() / "glimmerfold-bench-out";
  auto settings = infra::config::build_default_config();
  settings.libvips_cmd_path = vips.string();
  settings.convert_enable = true;
  settings.target = target;
  settings.sizes = bench.sizes;
  settings.high_quality_resize = bench.high_quality_resize;
  settings.default_out_dir = out.string();
  settings.plans.clear();  // no plan: the batch runs with the flat settings above
  const char* permits_text = std::getenv("GLIMMERFOLD_BENCH_PERMITS");
  const unsigned permits = permits_text ? static_cast<unsigned>(std::atoi(permits_text)) : 0;
  Guarded<infra::config::AppConfig> live(settings);
  infra::processor::ConversionQueue queue;
  struct NullSink : platform::EventSink {
    std::expected<void, std::string> send(platform::EventName,
                                          const nlohmann::ordered_json&) override {
      return {};
    }
  } sink;
  const std::string format = target == "originType" ? "jpg" : target;
  const std::string saver = *infra::vips::saver_operation_name(format);
  for (const std::string& op : std::vector<std::string>{"thumbnail", "sharpen", "autorot", saver})
    (void)infra::vips::vips_operation_help(*queue.shared_map, vips, op);  // warm help cache

  if (const char* args_out = std::getenv("GLIMMERFOLD_BENCH_ARGS_OUT")) {
    std::ofstream lines(args_out);
    const auto help = infra::vips::vips_operation_help(*queue.shared_map, vips, saver);
    const fs::path bare = fs::path(args_out).parent_path() / "bare";
    for (std::size_t i = 0; i < files.size(); ++i) {
      const auto args = infra::vips::build_vips_save_args(
          settings, format, files[i], bare / fmt::format("{}.{}", i, format), help, false);
      // No blank at the end: `xargs -L` joins a line ending in one to the next.
      lines << fmt::format("{}\n", fmt::join(*args, " "));
    }
  }
  std::size_t starts = 0;
  double own_cpu = 0, children_cpu = 0;
  Clock::time_point call, back;
  for (auto _ : state) {
    state.PauseTiming();
    for (std::size_t i = 0; i < files.size(); ++i)
      (void)commands::enqueue_file(queue, {.id = std::to_string(i),
                                           .name = fmt::format("p{}", i),
                                           .ext = "JPG",
                                           .preview = files[i].string()});
    const std::size_t starts_before = vips_starts();
    const double own_before = cpu_seconds(RUSAGE_SELF);
    const double children_before = cpu_seconds(RUSAGE_CHILDREN);
    state.ResumeTiming();
    call = Clock::now();
    const auto result = commands::convert_all({.events = sink,
                                               .app_config = live,
                                               .queue = queue,
                                               .vips_locations = {},
                                               .permits = permits},
                                              {});
    back = Clock::now();
    state.PauseTiming();
    own_cpu += cpu_seconds(RUSAGE_SELF) - own_before;
    children_cpu += cpu_seconds(RUSAGE_CHILDREN) - children_before;
    starts += vips_starts() - starts_before;
    state.ResumeTiming();
    if (!result || result->failed != 0) state.SkipWithError("a file failed");
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files.size()));
  const auto converted = static_cast<double>(state.iterations() * files.size());
  state.counters["cpu_ms_per_file"] = 1000 * (own_cpu + children_cpu) / converted;
  // What the batch's own threads spent beside its vips children.
  state.counters["own_cpu_ms_per_file"] = 1000 * own_cpu / converted;
  // The threads the batch gives each vips child, for the bare run to match.
  state.counters["vips_concurrency"] =
      infra::vips::vips_concurrency_for(infra::processor::logical_processors());
  if (std::getenv("GLIMMERFOLD_BENCH_STARTS")) {
    state.counters["vips_per_file"] = static_cast<double>(starts) / converted;
    // The last round's timeline.
    const auto runs = tool_runs();
    std::vector<ToolRun> batch;
    std::ranges::copy_if(runs, std::back_inserter(batch),
                         [&](const ToolRun& r) { return r.start >= call && r.end <= back; });
    std::ranges::sort(batch, {}, &ToolRun::start);
    time_counters(state, batch, call, back, files.size(),
                  permits != 0 ? permits : infra::processor::logical_processors());
  }
  std::error_code ec;
  fs::remove_all(out, ec);
}

// The batch cases take the first 48 photographs (bench/convert_all_vs_vips.sh counts on it).
void BM_ConvertAllCompressJpeg(benchmark::State& state) {
  convert_photos(state, {.target = "originType", .count = 48});
}
void BM_ConvertAllJpegToWebp(benchmark::State& state) {
  convert_photos(state, {.target = "webp", .count = 48});
}
// A sharpened size output of most of the width, then the main output: the work of one file is
// in vips' threads, not in files side by side.
BenchCase large_case(std::size_t count) {
  return {.target = "originType",
          .folder = "GLIMMERFOLD_BENCH_LARGE",
          .count = count,
          .sizes = {{.width = 4800, .height = std::nullopt, .strategy = 1}},
          .high_quality_resize = true};
}
void BM_ConvertAllLargeOne(benchmark::State& state) {
  convert_photos(state, large_case(1));
}
void BM_ConvertAllLargeThree(benchmark::State& state) {
  convert_photos(state, large_case(3));
}
BENCHMARK(BM_ConvertAllCompressJpeg)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ConvertAllJpegToWebp)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ConvertAllLargeOne)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ConvertAllLargeThree)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
