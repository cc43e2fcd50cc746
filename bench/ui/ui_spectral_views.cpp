// The PSD, histogram and rainfall windows on a long recording: one hour of a 1 kHz channel
// (3.6M samples). BM_InFrame is what a recompute would cost inside a frame. BM_KeyChange: the
// frame that sees the curve's values change (`first_frame_ms`: the series is copied and handed
// to a worker), the frames drawn meanwhile with the previous result (`frame_while_waiting_ms`)
// and the time until the worker's result is shown (`landed_ms`). BM_Recompute/N gives the
// recompute times by length that place the worker threshold. Run with `taskset -c 0,1` for
// the two-core figures.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include <imgui.h>

#include "compute/spectral.h"
#include "compute/spectral_view.h"
#include "instruments/instrument_kind.h"
#include "platform/input.h"
#include "plot_model/plot_window.h"
#include "headless_toolkit.h"

namespace tv {
void psd_ui(const BodyContext& ctx);
void histogram_ui(const BodyContext& ctx);
void rainfall_ui(const BodyContext& ctx);
}  // namespace tv

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kHour = 3'600'000;

struct Scene {
  tv::Dataset ds;
  ImGuiContext* ctx = nullptr;
  double cursor = 10.0;

  Scene() {
    ds.time.resize(kHour);
    tv::Channel ch;
    ch.name = "vib";
    ch.values.resize(kHour);
    for (std::size_t i = 0; i < kHour; ++i) {
      const double t = static_cast<double>(i) * 0.001;
      ds.time[i] = t;
      ch.values[i] = std::sin(2 * M_PI * 37.0 * t) + 0.3 * std::sin(2 * M_PI * 120.0 * t) +
                     1e-3 * static_cast<double>((i * 2654435761u) % 1000);
    }
    ds.channels.push_back(std::move(ch));
    ctx = headless_toolkit(ImVec2(1200, 800));
  }

  tv::PlotWindow window(tv::WindowKind kind) {
    std::vector<tv::PlotCurve> curves{tv::new_plot_curve(ds, 0, {200, 120, 60, 255})};
    tv::PlotWindow w = tv::new_plot_window(1, "w", std::move(curves), {});
    w.kind = kind;
    return w;
  }

  // One frame of the body; true when it asked for another frame (a worker still runs).
  bool frame(tv::PlotWindow& w, void (*body)(const tv::BodyContext&)) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1200, 800));
    ImGui::Begin("host");
    body(tv::BodyContext{w, ds, cursor, {}, {}});
    ImGui::End();
    ImGui::Render();
    const bool again = tv::frame_input().take_repaint_request().has_value();
    tv::frame_input().end_frame();
    return again;
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

struct Kind {
  tv::WindowKind kind;
  void (*body)(const tv::BodyContext&);
};
const Kind kKinds[] = {{tv::WindowKind::Psd, tv::psd_ui},
                       {tv::WindowKind::Histogram, tv::histogram_ui},
                       {tv::WindowKind::Rainfall, tv::rainfall_ui}};

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

void BM_KeyChange(benchmark::State& st) {
  Scene& s = scene();
  const Kind& k = kKinds[st.range(0)];
  tv::PlotWindow w = s.window(k.kind);
  while (s.frame(w, k.body)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  double landed = 0.0, first = 0.0, waiting = 0.0;
  int waiting_frames = 0;
  for (auto _ : st) {
    w.curves[0].values_generation += 1000000;  // as a refresh of the values does
    const auto t0 = Clock::now();
    s.frame(w, k.body);
    first += ms_since(t0);
    for (;;) {
      const auto t1 = Clock::now();
      const bool again = s.frame(w, k.body);
      waiting += ms_since(t1);
      ++waiting_frames;
      if (!again) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    landed += ms_since(t0);
  }
  const auto n = static_cast<double>(st.iterations());
  st.counters["first_frame_ms"] = first / n;
  st.counters["frame_while_waiting_ms"] = waiting / std::max(waiting_frames, 1);
  st.counters["landed_ms"] = landed / n;
}

// The recompute of one kind over the first n samples, as the frame would run it.
void recompute(int kind, std::size_t n) {
  const tv::Dataset& ds = scene().ds;
  const std::span<const double> t(ds.time.data(), n), v(ds.channels[0].values.data(), n);
  switch (kind) {
    case 0:
      benchmark::DoNotOptimize(tv::compute_welch_psd(t, v, 1000.0, 4096, tv::PsdWindow::Hann));
      break;
    case 1:
      benchmark::DoNotOptimize(tv::compute_histogram(t, v, 50, {0, n}));
      break;
    default: {
      auto sp = tv::compute_spectrogram(t, v, 1000.0, 1024, 4096, tv::PsdWindow::Hann);
      if (sp) benchmark::DoNotOptimize(tv::spectrogram_levels(*sp, 80.0f));
    }
  }
}

void BM_InFrame(benchmark::State& st) {
  scene();
  for (auto _ : st) recompute(static_cast<int>(st.range(0)), kHour);
}

void BM_Recompute(benchmark::State& st) {
  scene();
  for (auto _ : st) recompute(static_cast<int>(st.range(0)), static_cast<std::size_t>(st.range(1)));
}

}  // namespace

// 0 = PSD, 1 = histogram, 2 = rainfall.
BENCHMARK(BM_InFrame)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KeyChange)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Recompute)
    ->ArgsProduct({{0, 1, 2}, {100'000, 400'000, 1'000'000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_MAIN();
