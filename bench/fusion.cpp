// One navigation run over a one-hour recording at 100 Hz (360 001 samples, GPS at 10 Hz).
#include <benchmark/benchmark.h>

#include "../tests/support/synthetic_drive.h"
#include "fusion/fusion.h"

namespace {

const tv::Dataset& hour_at_100hz() {
  static const tv::Dataset ds = tv::testing::make_synthetic_drive(3600.0).ds;
  return ds;
}

void BM_NavigationRun(benchmark::State& st) {
  const tv::Dataset& ds = hour_at_100hz();
  const tv::FusionConfig cfg = tv::default_fusion_config(ds);
  for (auto _ : st) benchmark::DoNotOptimize(tv::run_navigation_eskf(ds, cfg));
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(ds.time.size()));
}
BENCHMARK(BM_NavigationRun)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
