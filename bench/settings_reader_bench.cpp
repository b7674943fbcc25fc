// Reading a whole settings.json: the one-pass text reader against decoding the same text after
// a full nlohmann-json parse, for the fresh record's file.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "infra/config/decoders.hpp"
#include "infra/json/record_writer.hpp"
#include "infra/json/text_record_reader.hpp"

namespace {

using namespace glimmerfold::infra::config;

// The static is built once, on the first call, which both benchmarks make ahead of their timing
// loops; so writing out the default config is not timed, and both read the same bytes.
const std::string& fresh_settings_text() {
  static const std::string text = [] {
    std::string out;
    out += glimmerfold::infra::json::write_json_pretty(build_default_config());
    return out;
  }();
  return text;
}

void BM_ParseSettingsText(benchmark::State& state) {
  const std::string& text = fresh_settings_text();
  for (auto _ : state)
    benchmark::DoNotOptimize(
        glimmerfold::infra::json::parse_record_text<glimmerfold::infra::config::AppConfig>(text));
  // Total bytes over the run, from which the library reports throughput: 1000 iterations over a
  // 2000-byte text would count as 2,000,000.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseSettingsText);

void BM_ParseThenDecodeValue(benchmark::State& state) {
  const std::string& text = fresh_settings_text();
  for (auto _ : state) {
    // The parse stays inside the loop, so building and freeing the value tree counts in every
    // iteration; moved out, only the decoding would be timed.
    benchmark::DoNotOptimize(
        glimmerfold::infra::json::decode_record_from_value<glimmerfold::infra::config::AppConfig>(
            nlohmann::json::parse(text)));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseThenDecodeValue);

}  // namespace
