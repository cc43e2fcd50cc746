// The fusion engines over a one-hour recording at 100 Hz (360 001 samples, GPS at 10 Hz).
// Targets on this machine: orientation under 1 s; mono-antenna under 6 s (goal 3 s) with a peak
// memory under 300 MB, reported by BM_MonoAntennaRun as the process's peak resident size.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include "../tests/support/synthetic_drive.h"
#include "fusion/fusion.h"

namespace {

const tv::Dataset& hour_at_100hz() {
  static const tv::Dataset ds = tv::testing::make_synthetic_drive(3600.0).ds;
  return ds;
}

double peak_rss_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;  // kB on Linux
}

template <class Run>
void run_engine(benchmark::State& st, tv::FusionMode mode, Run run) {
  const tv::Dataset& ds = hour_at_100hz();
  tv::FusionConfig cfg = tv::default_fusion_config(ds);
  cfg.mode = mode;
  for (auto _ : st) benchmark::DoNotOptimize(run(ds, cfg));
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(ds.time.size()));
  st.counters["peak_rss_MB"] = peak_rss_mb();
}

void BM_NavigationRun(benchmark::State& st) {
  run_engine(st, tv::FusionMode::Navigation, tv::run_navigation_eskf);
}
void BM_OrientationRun(benchmark::State& st) {
  run_engine(st, tv::FusionMode::Orientation, [](const tv::Dataset& ds, const tv::FusionConfig& c) {
    return tv::run_orientation_filter(ds, c, false);
  });
}
void BM_MonoAntennaRun(benchmark::State& st) {
  run_engine(st, tv::FusionMode::MonoAntenna, tv::run_mono_antenna_fusion);
}
// Each benchmark is best run alone (--benchmark_filter) for its peak memory: the figure is the
// process's, so it includes the recording and whatever ran before.
BENCHMARK(BM_NavigationRun)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_OrientationRun)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MonoAntennaRun)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
