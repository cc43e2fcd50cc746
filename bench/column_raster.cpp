// The picture of long time-plot curves at the scale of a whole recording: three noisy lines
// as bars a pixel wide and nearly as tall as an 818 × 638 plot, composited into one image.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "compute/column_raster.h"

namespace {

constexpr int kWidth = 818, kHeight = 638;

std::vector<std::vector<tv::ColumnBar>> noisy_bars() {
  std::vector<std::vector<tv::ColumnBar>> out(3);
  for (int c = 0; c < 3; ++c)
    for (int x = 0; x < kWidth; ++x) {
      const float lo = 20.0f + 15.0f * std::sin(0.05f * static_cast<float>(x + 40 * c));
      const float hi =
          static_cast<float>(kHeight) - 25.0f + 10.0f * std::sin(0.03f * static_cast<float>(x));
      const auto fx = static_cast<float>(x);
      out[c].push_back({fx, fx + 1.0f, lo - 1.1f, lo - 0.1f, hi + 0.1f, hi + 1.1f});
    }
  return out;
}

void BM_ColumnBarsImage(benchmark::State& st) {
  const auto bars = noisy_bars();
  const std::uint32_t colours[3] = {0xFF3080F0u, 0xFFF08030u, 0xC040C040u};
  std::vector<tv::ColumnBarLayer> layers;
  for (int c = 0; c < 3; ++c) layers.push_back({bars[c], colours[c]});
  for (auto _ : st)
    benchmark::DoNotOptimize(tv::column_bars_image(0, 0, kWidth, kHeight, 1.0f, layers));
  st.SetItemsProcessed(st.iterations() * kWidth * kHeight);
}

}  // namespace

BENCHMARK(BM_ColumnBarsImage)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
