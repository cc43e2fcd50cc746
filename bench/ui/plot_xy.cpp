// One frame of an X/Y window with 3 Y curves of 1,000,000 points against one X channel, lines
// (0) or point clouds (1), every point drawn. Run with `taskset -c 0,1` for the two-core figures.
//
// Two cores, machine shared and loaded (load ~15), medians:
//   before the bulk drawing: lines 665 ms (6.5M vertices), points 859 ms (72M vertices);
//   markers stamped once per pixel, dense lines merged per pixel column, mapped points kept:
//   lines 39 ms (0.24M vertices), points 76 ms (12.7M vertices).
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include <imgui.h>

#include "instruments/instrument_kind.h"
#include "plot_model/plot_window.h"
#include "headless_toolkit.h"

namespace tv {
void xy_plot_ui(const BodyContext& ctx);
}

namespace {

constexpr std::size_t kSamples = 1'000'000;

struct Scene {
  tv::Dataset ds;
  tv::PlotWindow w;
  ImGuiContext* ctx = nullptr;
  double cursor = 1.0;

  Scene() {
    ds.time.resize(kSamples);
    for (std::size_t i = 0; i < kSamples; ++i) ds.time[i] = static_cast<double>(i) * 0.001;
    for (int c = 0; c < 4; ++c) {
      tv::Channel ch;
      ch.name = "ch" + std::to_string(c);
      ch.values.resize(kSamples);
      for (std::size_t i = 0; i < kSamples; ++i) {
        const double t = ds.time[i];
        ch.values[i] = c == 0 ? 150.0 * (0.5 + 0.5 * std::sin(0.01 * t))
                              : std::sin(0.3 * t * (c + 1)) * (1.0 + c) +
                                    1e-3 * static_cast<double>((i * 2654435761u) % 1000);
      }
      ds.channels.push_back(std::move(ch));
    }
    std::vector<tv::PlotCurve> curves;
    for (int c = 0; c < 4; ++c)
      curves.push_back(tv::new_plot_curve(ds, static_cast<std::size_t>(c),
                                          {static_cast<std::uint8_t>(60 * c), 200, 120, 255}));
    w = tv::new_plot_window(1, "xy", std::move(curves), {});
    w.kind = tv::WindowKind::Xy;
    ctx = headless_toolkit(ImVec2(1600, 1000));
  }
  int frame() {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1600, 1000));
    ImGui::Begin("host");
    tv::xy_plot_ui(tv::BodyContext{w, ds, cursor, {}, {}});
    ImGui::End();
    ImGui::Render();
    return ImGui::GetDrawData()->TotalVtxCount;
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

void BM_XyFrame(benchmark::State& st) {
  Scene& s = scene();
  s.w.xy_points = st.range(0) == 1;
  s.frame();
  int v = 0;
  for (auto _ : st) v = s.frame();
  st.counters["vertices"] = v;
}

}  // namespace

BENCHMARK(BM_XyFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
