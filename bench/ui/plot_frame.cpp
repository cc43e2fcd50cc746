// One frame of the time windows on long recordings: 8 linked time windows of 5 curves, each
// curve on its own 1,000,000-sample channel, plots 1600 points wide. A frame is the plot-data
// preparation (decimation of the stale windows, one thread per window) and the draw-list
// generation of the plots. Run with `taskset -c 0,1` for the two-core figures.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include <imgui.h>

#include "platform/plot_widget.h"
#include "plot_model/decimate.h"
#include "plot_model/prepare.h"
#include "headless_toolkit.h"

namespace {

constexpr std::size_t kSamples = 1'000'000;
constexpr int kWindows = 8;
constexpr int kCurves = 5;
constexpr float kWidth = 1600.0f;

// The data, windows and toolkit context that the benchmarks here share. Ranges and decimation
// caches outlive a benchmark, so each one sets the state it depends on before it measures.
struct Scene {
  tv::Dataset ds;
  std::vector<tv::PlotWindow> windows;
  ImGuiContext* ctx = nullptr;

  // The 40 channels share one time vector and take about 320 MB. They are all in the dataset
  // before the first curve is made from it.
  Scene() {
    ds.time.resize(kSamples);
    for (std::size_t i = 0; i < kSamples; ++i) ds.time[i] = static_cast<double>(i) * 0.001;
    for (int c = 0; c < kWindows * kCurves; ++c) {
      tv::Channel ch;
      ch.name = "ch" + std::to_string(c);
      ch.values.resize(kSamples);
      const double f = 0.05 + 0.01 * c;
      for (std::size_t i = 0; i < kSamples; ++i) {
        const double t = ds.time[i];
        // The product stays far below 64-bit overflow, so its remainder gives a repeatable scatter
        // from 0 to 0.999: 0.761 for i = 1, 0.522 for i = 2.
        ch.values[i] = std::sin(2 * M_PI * f * t) * (10 + c) + 0.5 * std::sin(2 * M_PI * 37 * t) +
                       1e-3 * static_cast<double>((i * 2654435761u) % 1000);
      }
      ds.channels.push_back(std::move(ch));
    }
    for (int w = 0; w < kWindows; ++w) {
      std::vector<tv::PlotCurve> curves;
      // No two curves share a channel: window 3, curve 2 takes channel 17.
      for (int k = 0; k < kCurves; ++k)
        curves.push_back(tv::new_plot_curve(ds, static_cast<std::size_t>(w * kCurves + k),
                                            {static_cast<std::uint8_t>(40 * k), 200, 120, 255}));
      windows.push_back(tv::new_plot_window(static_cast<std::uint64_t>(w), "w", std::move(curves), {}));
      windows.back().width_px = static_cast<std::uint64_t>(kWidth);
    }
    // The 40 extra points leave room for the host window's padding beside the plots, and the
    // height of 1000 holds eight plots of 110 points, 880 in all.
    ctx = headless_toolkit(ImVec2(kWidth + 40, 1000));
  }
  ~Scene() { ImGui::DestroyContext(ctx); }

  void set_range(double lo, double hi) {
    for (auto& w : windows) w.x_range = {lo, hi};
  }
  // Clears only the flags and keeps the old points, so the next preparation has to decimate all 40
  // curves again.
  void make_stale() {
    for (auto& w : windows)
      for (auto& c : w.curves) c.decimation.filled = false;
  }

  // Returns the number of vertices drawn.
  int frame() {
    // Must come before the drawing: it fills the curves' caches on its threads. The loop below
    // then asks for the same width and range, so that it finds them filled instead of decimating
    // on this thread.
    tv::prepare_plot_data(windows, &ds, false);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    tv::PlotOptions opt;
    opt.show_y_axis = false;
    opt.link_x_group = "time";
    opt.cursor_group = "cursor";
    opt.wheel_scroll = false;
    opt.box_zoom = false;
    for (auto& w : windows) {
      // All the plots carry the label "plot"; the window's id on the stack keeps their toolkit
      // identities apart.
      ImGui::PushID(static_cast<int>(w.id));
      tv::begin_plot("plot", kWidth, 110.0f, opt);
      tv::plot_set_x(w.x_range.first, w.x_range.second);
      for (const auto& c : w.curves) {
        const auto& d = tv::decimate_curve(c, ds, w.width_px, w.x_range.first, w.x_range.second);
        tv::PlotLineStyle st;
        st.color = IM_COL32(c.color[0], c.color[1], c.color[2], c.color[3]);
        st.width = 1.2f;
        tv::plot_line_ref("curve", d.points, st);
      }
      tv::end_plot();
      ImGui::PopID();
    }
    ImGui::End();
    // Ends the frame and makes the draw data that the next line reads. Nothing is sent to a screen
    // or a graphics card.
    ImGui::Render();
    return ImGui::GetDrawData()->TotalVtxCount;
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

// Both counters describe the last frame only: its vertices, and the points then held in the caches
// of the 40 curves.
void report(benchmark::State& st, int vertices) {
  st.counters["vertices"] = vertices;
  std::size_t pts = 0;
  for (const auto& w : scene().windows)
    for (const auto& c : w.curves) pts += c.decimation.points.size();
  st.counters["points"] = static_cast<double>(pts);
}

void BM_FrameFullRangeStale(benchmark::State& st) {
  Scene& s = scene();
  s.set_range(0.0, s.ds.time.back());
  int v = 0;
  for (auto _ : st) {
    s.make_stale();
    v = s.frame();
  }
  report(st, v);
}

void BM_FrameTenthStale(benchmark::State& st) {
  Scene& s = scene();
  const double t = s.ds.time.back();
  // The middle tenth of about 1000 s, from 450 to 550 s, which holds some 100,000 samples per
  // channel.
  s.set_range(0.45 * t, 0.55 * t);
  int v = 0;
  for (auto _ : st) {
    s.make_stale();
    v = s.frame();
  }
  report(st, v);
}

// Caches warm over the whole range (0) or a tenth (1): the draw alone.
void BM_FrameWarm(benchmark::State& st) {
  Scene& s = scene();
  const double t = s.ds.time.back();
  if (st.range(0) == 1)
    s.set_range(0.45 * t, 0.55 * t);
  else
    s.set_range(0.0, t);
  // One untimed frame fills the caches for this range; without it the first timed frame could
  // include decimation left over from another benchmark's range.
  s.frame();
  int v = 0;
  for (auto _ : st) v = s.frame();
  report(st, v);
}

// One curve of 1,000,000 samples decimated on one thread over all of it (0) or a tenth (1).
void BM_DecimateOneCurve(benchmark::State& st) {
  Scene& s = scene();
  const auto& c = s.windows[0].curves[0];
  const double t = s.ds.time.back();
  const bool tenth = st.range(0) == 1;
  for (auto _ : st) {
    // The cache can be written even through a const curve. Clearing the flag on each pass forces a
    // real decimation instead of a cache hit.
    c.decimation.filled = false;
    benchmark::DoNotOptimize(
        tv::decimate_curve(c, s.ds, 1600, tenth ? 0.45 * t : 0.0, tenth ? 0.55 * t : t).points.data());
  }
  // Counts the samples inside the range, 100,000 for the tenth, so the two rates can be compared.
  st.SetItemsProcessed(st.iterations() * static_cast<std::int64_t>(tenth ? kSamples / 10 : kSamples));
}

// The preparation alone (decimation of the eight stale windows, one thread each) over a tenth.
void BM_PrepareTenth(benchmark::State& st) {
  Scene& s = scene();
  const double t = s.ds.time.back();
  s.set_range(0.45 * t, 0.55 * t);
  for (auto _ : st) {
    s.make_stale();
    tv::prepare_plot_data(s.windows, &s.ds, false);
  }
}

}  // namespace

// Wall time is used wherever the preparation runs, since its work is on other threads and the
// calling thread's CPU time would miss it. The single-curve case works on the calling thread and
// keeps CPU time.
BENCHMARK(BM_PrepareTenth)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecimateOneCurve)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameFullRangeStale)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameTenthStale)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameWarm)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
