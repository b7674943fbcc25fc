// The per-file EXIF orientation read that decides whether a job needs its rotation step: run for
// every raster file of a batch, so its cost adds to each file beside the one vips process.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "infra/processor/exif_orientation.hpp"

namespace {

namespace fs = std::filesystem;

// A JPEG as cameras write it, as far as the reader looks: an EXIF block with orientation 1 near
// the start, then (here meaningless) image data of a few megabytes.
fs::path photo_like_file() {
  static const fs::path path = [] {
    const fs::path p = fs::temp_directory_path() / "glimmerfold-bench-exif.jpg";
    const std::string tiff("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x01\0\0\0\0\0\0\0", 26);
    const std::string exif = std::string("Exif\0\0", 6) + tiff;
    std::string bytes("\xFF\xD8\xFF\xE1", 4);
    bytes += static_cast<char>((exif.size() + 2) >> 8);
    bytes += static_cast<char>((exif.size() + 2) & 0xFF);
    bytes += exif;
    bytes += std::string("\xFF\xDA\0\x02", 4);
    bytes.append(3 << 20, '\x55');
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }();
  return path;
}

void BM_ReadExifOrientation(benchmark::State& state) {
  const fs::path file = photo_like_file();
  for (auto _ : state) {
    const auto orientation = glimmerfold::infra::processor::read_exif_orientation(file);
    if (orientation != 1) state.SkipWithError("orientation not read as 1");
    benchmark::DoNotOptimize(orientation);
  }
}
BENCHMARK(BM_ReadExifOrientation)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadExifOrientation)->Unit(benchmark::kMicrosecond)->Threads(8)->UseRealTime();

}  // namespace
