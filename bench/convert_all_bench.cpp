// convert_all over real photographs, for comparison with bare vips (bench/convert_all_vs_vips.sh).
// GLIMMERFOLD_BENCH_PHOTOS names a folder of JPEGs; GLIMMERFOLD_BENCH_ARGS_OUT, when set, gets
// one line per file with the save command line the batch used, for the bare-vips run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "commands/optimize.hpp"
#include "commands/optimize_batch.hpp"
#include "infra/config/app_config.hpp"
#include "infra/vips/builders.hpp"
#include "infra/vips/probes.hpp"
#include "platform/text.hpp"

namespace {

namespace fs = std::filesystem;
using namespace glimmerfold;

std::vector<fs::path> photos() {
  std::vector<fs::path> found;
  const char* dir = std::getenv("GLIMMERFOLD_BENCH_PHOTOS");
  if (!dir) return found;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(dir, ec))
    if (e.is_regular_file() && platform::ascii_lower(e.path().extension().string()) == ".jpg")
      found.push_back(e.path());
  std::sort(found.begin(), found.end());
  return found;
}

void convert_photos(benchmark::State& state, const std::string& target) {
  const auto files = photos();
  if (files.empty()) {
    state.SkipWithError("GLIMMERFOLD_BENCH_PHOTOS names no folder of JPEGs");
    return;
  }
  const fs::path vips = std::getenv("GLIMMERFOLD_BENCH_VIPS")
                            ? std::getenv("GLIMMERFOLD_BENCH_VIPS")
                            : "/usr/bin/vips";
  const fs::path out = fs::temp_directory_path() / "glimmerfold-bench-out";
  auto settings = infra::config::build_default_config();
  settings.libvips_cmd_path = vips.string();
  settings.convert_enable = true;
  settings.target = target;
  settings.sizes.clear();
  settings.default_out_dir = out.string();
  Guarded<infra::config::AppConfig> live(infra::config::clone_app_config(settings));
  infra::processor::ConversionQueue queue;
  struct NullSink : platform::EventSink {
    std::expected<void, std::string> emit(std::string_view,
                                          const nlohmann::ordered_json&) override {
      return {};
    }
  } sink;
  const std::string format = target == "originType" ? "jpg" : target;
  for (const std::string op :
       {"thumbnail", "sharpen", std::string(*infra::vips::saver_operation_name(format))})
    (void)infra::vips::vips_operation_help(*queue.shared_map, vips, op);  // warm help cache

  if (const char* args_out = std::getenv("GLIMMERFOLD_BENCH_ARGS_OUT")) {
    std::ofstream lines(args_out);
    const auto help = infra::vips::vips_operation_help(*queue.shared_map, vips,
                                                       *infra::vips::saver_operation_name(format));
    for (std::size_t i = 0; i < files.size(); ++i) {
      const auto args = infra::vips::build_vips_save_args(
          settings, format, files[i], out / "bare" / (std::to_string(i) + "." + format), help,
          false);
      for (const auto& a : *args) lines << a << ' ';
      lines << '\n';
    }
  }
  for (auto _ : state) {
    state.PauseTiming();
    for (std::size_t i = 0; i < files.size(); ++i)
      (void)commands::enqueue_file(queue, {.id = std::to_string(i),
                                           .name = "p" + std::to_string(i),
                                           .ext = "JPG",
                                           .preview = files[i].string(),
                                           .mime = "image/jpeg"});
    state.ResumeTiming();
    const auto result = commands::convert_all(
        {.events = sink, .app_config = live, .queue = queue, .vips_locations = {}}, {});
    if (!result || result->failed != 0) state.SkipWithError("a file failed");
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files.size()));
  std::error_code ec;
  fs::remove_all(out, ec);
}

void BM_ConvertAllCompressJpeg(benchmark::State& state) {
  convert_photos(state, "originType");
}
void BM_ConvertAllJpegToWebp(benchmark::State& state) {
  convert_photos(state, "webp");
}
BENCHMARK(BM_ConvertAllCompressJpeg)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ConvertAllJpegToWebp)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
