// Hot paths of series computation on long recordings: one hour at 1000 Hz (3.6 M samples).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "compute/align.h"
#include "compute/dsp.h"
#include "compute/laps.h"
#include "compute/resample.h"
#include "compute/spectral.h"

namespace {

constexpr std::size_t kHourAt1k = 3'600'000;

struct Channel1k {
  std::vector<double> t, v;
  // Each time is computed from its own index, not by adding steps, so rounding does not build up
  // over the 3.6 M samples.
  Channel1k() : t(kHourAt1k), v(kHourAt1k) {
    for (std::size_t i = 0; i < kHourAt1k; ++i) {
      t[i] = static_cast<double>(i) / 1000.0;
      // A slow swing, a 47 Hz tone and a sawtooth that climbs from 0 to 0.096 over every 97
      // samples.
      v[i] = std::sin(0.37 * t[i]) + 0.2 * std::sin(2 * M_PI * 47 * t[i]) + 1e-3 * (i % 97);
    }
  }
};

const Channel1k& channel() {
  // Built on the first call and shared afterwards. The callers fetch it before their timing loops,
  // so filling the two 28.8 MB vectors is not timed.
  static const Channel1k c;
  return c;
}

void BM_LowPass(benchmark::State& st) {
  const auto& c = channel();
  for (auto _ : st) benchmark::DoNotOptimize(tv::apply_channel_filter(tv::Filter::low_pass(5), c.t, c.v));
  st.SetItemsProcessed(st.iterations() * kHourAt1k);
}

void BM_MovingAverage(benchmark::State& st) {
  const auto& c = channel();
  for (auto _ : st)
    benchmark::DoNotOptimize(tv::apply_channel_filter(tv::Filter::moving_average(250), c.t, c.v));
  st.SetItemsProcessed(st.iterations() * kHourAt1k);
}

// 1000 Hz onto a 100 Hz base shifted by a third of a step.
void BM_ResampleLinear(benchmark::State& st) {
  const auto& c = channel();
  std::vector<double> target(kHourAt1k / 10);
  // The first target, 0.0033 s, lies between the samples at 0.003 and 0.004 s, with weight 0.3 on
  // the later one. The last, 3599.9933 s, still comes before the final sample at 3599.999 s, so no
  // target needs a value outside the data.
  for (std::size_t i = 0; i < target.size(); ++i) target[i] = i / 100.0 + 0.0033;
  for (auto _ : st) benchmark::DoNotOptimize(tv::resample_linear(c.t, c.v, target));
  // Counts samples in and out: 3,600,000 + 360,000 per iteration.
  st.SetItemsProcessed(st.iterations() * (kHourAt1k + target.size()));
}

void BM_WelchPsd4096(benchmark::State& st) {
  const auto& c = channel();
  for (auto _ : st)
    benchmark::DoNotOptimize(tv::compute_welch_psd(c.t, c.v, 1000.0, 4096, tv::PsdWindow::Hann));
  st.SetItemsProcessed(st.iterations() * kHourAt1k);
}

void BM_Spectrogram512(benchmark::State& st) {
  const auto& c = channel();
  // The Arg value, 256 or 2048, sets only this argument; the 512 below stays fixed.
  const auto nfft = static_cast<std::size_t>(st.range(0));
  for (auto _ : st)
    benchmark::DoNotOptimize(tv::compute_spectrogram(c.t, c.v, 1000.0, nfft, 512, tv::PsdWindow::Hann));
}

// Trigger laps on a 100 Hz channel of 4 hours.
void BM_TriggerLaps(benchmark::State& st) {
  tv::Dataset ds;
  tv::Channel speed;
  speed.name = "speed";
  for (std::size_t i = 0; i < 1'440'000; ++i) {
    ds.time.push_back(i / 100.0);
    // Swings between 20 and 180 every 90 s. Four hours hold 160 periods, and each rises through
    // the trigger level of 150 once, where the sine reaches 0.625.
    speed.values.push_back(100 + 80 * std::sin(2 * M_PI * ds.time.back() / 90.0));
  }
  // Set before the move below, which leaves the local channel without its contents.
  speed.filter = tv::Filter::low_pass(2);
  ds.channels.push_back(std::move(speed));
  tv::LapConfig cfg;
  cfg.trigger = tv::TriggerConfig{"speed", 150, tv::Edge::Rising};
  for (auto _ : st) benchmark::DoNotOptimize(tv::compute_laps(ds, cfg, "gps_lat", "gps_lng"));
}

void BM_FindTimeOffset(benchmark::State& st) {
  const auto& c = channel();
  // Both pairs hold the channel against itself, so the true offset is zero.
  const tv::ChannelPair pairs[] = {{{c.t, c.v}, {c.t, c.v}}, {{c.t, c.v}, {c.t, c.v}}};
  for (auto _ : st) benchmark::DoNotOptimize(tv::find_time_offset(pairs, 600, 120, 601, 5));
}

}  // namespace

BENCHMARK(BM_LowPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MovingAverage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResampleLinear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WelchPsd4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Spectrogram512)->Arg(256)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TriggerLaps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindTimeOffset)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
