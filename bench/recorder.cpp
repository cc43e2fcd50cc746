// The recorder's encoding thread on the pictures of a 1280 × 720 view: it has to keep up with
// 30 pictures per second on one core, the user-interface thread drawing on the other.
#include <benchmark/benchmark.h>

#include <sched.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "geo/recorder.h"

namespace {

constexpr std::uint32_t kW = 1280, kH = 720, kFps = 30;
constexpr int kFrames = 90;

// A scene that moves everywhere: a scrolling textured ground, a sky gradient and a disc
// crossing the picture, so that no block stays the same from one picture to the next.
std::vector<tv::RecorderFrame> scene() {
  std::vector<tv::RecorderFrame> frames(kFrames);
  for (int k = 0; k < kFrames; ++k) {
    tv::RecorderFrame& f = frames[static_cast<std::size_t>(k)];
    f.width = kW;
    f.height = kH;
    f.rgb.resize(std::size_t{kW} * kH * 3);
    const double cx = 100 + 12.0 * k, cy = 300 + 80 * std::sin(k * 0.2);
    for (std::uint32_t y = 0; y < kH; ++y)
      for (std::uint32_t x = 0; x < kW; ++x) {
        std::uint8_t* p = &f.rgb[(std::size_t{y} * kW + x) * 3];
        if (y < kH / 3) {
          p[0] = static_cast<std::uint8_t>(90 + y / 4);
          p[1] = static_cast<std::uint8_t>(140 + y / 5);
          p[2] = 230;
        } else {
          const std::uint32_t u = x + 7 * static_cast<std::uint32_t>(k), v = y + 3 * static_cast<std::uint32_t>(k);
          const int tex = static_cast<int>(((u * 2654435761u) ^ (v * 40503u)) >> 27);
          p[0] = static_cast<std::uint8_t>(70 + tex + ((u / 32 + v / 32) % 2) * 40);
          p[1] = static_cast<std::uint8_t>(110 + tex);
          p[2] = static_cast<std::uint8_t>(60 + tex / 2);
        }
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < 60 * 60) {
          p[0] = 224;
          p[1] = 64;
          p[2] = 56;
        }
      }
  }
  return frames;
}

void BM_EncodeRecording720p(benchmark::State& st) {
  // Two cores at most, as on the small machines the program must run on.
  cpu_set_t all;
  CPU_ZERO(&all);
  if (sched_getaffinity(0, sizeof all, &all) == 0 && CPU_COUNT(&all) > 2) {
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int c = 0, n = 0; c < CPU_SETSIZE && n < 2; ++c)
      if (CPU_ISSET(c, &all)) {
        CPU_SET(c, &two);
        ++n;
      }
    sched_setaffinity(0, sizeof two, &two);
  }
  static const std::vector<tv::RecorderFrame> frames = scene();
  const auto path = std::filesystem::temp_directory_path() / ("tv_bench_recorder_" + std::to_string(::getpid()) + ".mp4");
  std::uint64_t written = 0;
  for (auto _ : st) {
    st.PauseTiming();
    auto [tx, rx] = tv::make_recorder_channel(kFps, {10.0, std::size_t{1} << 30});
    for (const auto& f : frames) tx.send(f);
    { tv::RecorderSender closed(std::move(tx)); }
    st.ResumeTiming();
    auto n = tv::encode_recording_to_mp4(path, kFps, rx);
    if (!n) {
      st.SkipWithError(n.error().c_str());
      break;
    }
    written += *n;
  }
  std::filesystem::remove(path);
  st.counters["fps"] = benchmark::Counter(static_cast<double>(written), benchmark::Counter::kIsRate);
  st.counters["realtime_x"] =
      benchmark::Counter(static_cast<double>(written) / kFps, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EncodeRecording720p)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The user-interface side of one picture: cropping a 1280 × 720 view out of a 1920 × 1080
// screenshot into an RGB frame.
void BM_CropScreenshot(benchmark::State& st) {
  std::vector<std::uint8_t> rgba(std::size_t{1920} * 1080 * 4, 100);
  for (auto _ : st) benchmark::DoNotOptimize(tv::crop_rgba_to_frame(rgba, 1920, 1080, 320, 200, 1600, 920));
  st.counters["fps"] = benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CropScreenshot)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
