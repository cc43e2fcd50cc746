// The full-day NYA1 base file: Compact RINEX decoding and observation reading, then the
// single-point positioning of its 2880 epochs.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "base/file.h"
#include "base/zlib.h"
#include "gnss/crinex.h"
#include "gnss/rinex.h"
#include "gnss/rinex_nav.h"
#include "gnss/spp.h"

namespace {

// A set TV_REALDATA wins, even when empty, which gives the relative path "rinex". Otherwise three
// parent steps from bench/gnss.cpp pass bench and the project root, so shared/ is looked for
// beside the project directory.
std::filesystem::path rinex_dir() {
  if (const char* d = std::getenv("TV_REALDATA")) return std::filesystem::path(d) / "rinex";
  return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "shared" /
         "realdata" / "rinex";
}

// A failed read and a failed inflate both come back as an empty string, which the benchmarks test
// to skip themselves.
std::string gunzipped(const char* name) {
  auto bytes = tv::read_whole_file(rinex_dir() / name);
  if (!bytes) return {};
  auto raw = tv::gzip_inflate(*bytes);
  return raw ? std::string(raw->begin(), raw->end()) : std::string();
}

const std::string& nya1_crx() {
  // Read and inflated on the first call only, then shared by both benchmarks; an empty result is
  // kept too.
  static const std::string s = gunzipped("NYA100NOR_S_20241240000_01D_30S_MO.crx.gz");
  return s;
}

void BM_Nya1DecodeAndRead(benchmark::State& state) {
  const std::string& crx = nya1_crx();
  if (crx.empty()) {
    state.SkipWithError("real data absent");
    return;
  }
  std::size_t epochs = 0;
  for (auto _ : state) {
    auto text = tv::crinex3_to_rinex(crx);
    auto obs = tv::read_rinex_obs(*text, -1e300, 1e300);
    epochs = obs->epochs.size();
    benchmark::DoNotOptimize(epochs);
  }
  state.counters["epochs"] = double(epochs);
  // Counts the Compact RINEX text after gunzip, neither the .gz size nor the expanded RINEX.
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(crx.size()));
}
BENCHMARK(BM_Nya1DecodeAndRead)->Unit(benchmark::kMillisecond);

void BM_Nya1PositionDay(benchmark::State& state) {
  const std::string& crx = nya1_crx();
  const std::string nav = gunzipped("NYA100NOR_S_20241240000_01D_GN.rnx.gz");
  if (crx.empty() || nav.empty()) {
    state.SkipWithError("real data absent");
    return;
  }
  // Decoding and both reads stay ahead of the loop, so only the positioning is timed.
  auto obs = tv::read_rinex_obs(*tv::crinex3_to_rinex(crx), -1e300, 1e300);
  auto eph = tv::read_rinex_nav(nav);
  std::size_t fixes = 0;
  for (auto _ : state) {
    auto sols = tv::solve_base_spp(obs->epochs, *eph, *obs->approx_xyz);
    // Overwritten on each pass, so the counter shows one day's solutions, not a sum over
    // iterations.
    fixes = sols.size();
    benchmark::DoNotOptimize(fixes);
  }
  state.counters["fixes"] = double(fixes);
}
BENCHMARK(BM_Nya1PositionDay)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
