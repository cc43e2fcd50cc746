// The picture of a long X/Y line over an 800×600 plot area: a noisy line of 360,000 points
// (one hour at 100 Hz) whose segments jump across the plot, and a smooth one, the GPS track of
// the same hour on a circle with its metre of noise. "Composite" times the compositing of the
// line's triangles alone (painted once beforehand), "Picture" the whole worker of a picture,
// painting included, as the X/Y window starts it.
//
// Eight cores shared with other work (load 1 to 2), wall time, medians of 3 to 5; the noisy
// line is 2.16 M triangles, the smooth one 1.57 M:
//   each triangle's pixels tested between its edges' crossings, four row bands:
//     Composite noisy 5580 ms, smooth 212 ms; Picture noisy 5790 ms, smooth 295 ms.
//   rows walked between crossings, triangles and rows over tiles of one opaque colour left
//   out when they are of that colour, eight bands on four threads:
//     Composite noisy 417 ms, smooth 170 ms; Picture noisy 422 ms, smooth 204 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "compute/pixel_raster.h"
#include "headless_toolkit.h"
#include "platform/pixel_picture.h"
#include "platform/plot_widget.h"

namespace {

constexpr std::size_t kPoints = 360'000;
constexpr float kW = 800.0f, kH = 600.0f;

// A cheap deterministic noise in [-1, 1).
struct Noise {
  std::uint32_t s;
  double operator()() {
    s = s * 1664525u + 1013904223u;
    return static_cast<double>(s >> 8) / static_cast<double>(1u << 24) * 2.0 - 1.0;
  }
};

std::vector<tv::PlotXY> noisy_line() {
  std::vector<tv::PlotXY> pts(kPoints);
  Noise noise{12345};
  for (std::size_t i = 0; i < kPoints; ++i) {
    const double t = static_cast<double>(i) * 0.01;
    pts[i] = {0.3 * std::sin(0.07 * t) + noise(), 0.3 * std::cos(0.05 * t) + noise()};
  }
  return pts;
}

std::vector<tv::PlotXY> circle_track() {
  std::vector<tv::PlotXY> pts(kPoints);
  Noise noise{777};
  const double omega = 2.0 * 3.14159265358979323846 / 90.0;  // a lap every 90 s
  for (std::size_t i = 0; i < kPoints; ++i) {
    const double a = omega * static_cast<double>(i) * 0.01;
    pts[i] = {150.0 * std::cos(a) + 0.4 * noise(), 150.0 * std::sin(a) + 0.4 * noise()};
  }
  return pts;
}

struct Line {
  std::vector<tv::PlotXY> points;
  tv::PlotTransform t;
  tv::PlotLineStyle style;
};

Line line_case(int which) {
  Line l;
  l.t.rect = {0.0f, 0.0f, kW, kH};
  if (which == 0) {
    l.points = noisy_line();
    l.t.bounds = {{-1.4, 1.4}, {-1.4, 1.4}};
    l.style = {IM_COL32(90, 200, 255, 255), 1.2f};
  } else {
    l.points = circle_track();
    l.t.bounds = {{-200.0, 200.0}, {-160.0, 160.0}};
    l.style = {IM_COL32(0, 120, 255, 255), 2.5f};
  }
  return l;
}

ImGuiContext* toolkit() {
  static ImGuiContext* ctx = headless_toolkit(ImVec2(kW, kH));
  return ctx;
}

// The triangles of a line as the picture's worker composites them, command by command.
struct Batch {
  std::vector<tv::RasterVertex> vtx;
  std::vector<std::uint16_t> idx;
  tv::RasterClip clip;
};

class Recorder final : public tv::OffscreenList {
 public:
  Recorder() : list_(ImGui::GetDrawListSharedData()) { reset(); }
  ImDrawList& list() override { return list_; }
  bool flush_if_large() override {
    if (list_.VtxBuffer.Size >= 400'000) flush();
    return true;
  }
  void flush() {
    for (const ImDrawCmd& cmd : list_.CmdBuffer) {
      if (cmd.ElemCount == 0 || cmd.UserCallback) continue;
      Batch b;
      const auto* v = reinterpret_cast<const tv::RasterVertex*>(list_.VtxBuffer.Data);
      b.vtx.assign(v + cmd.VtxOffset, v + list_.VtxBuffer.Size);
      const auto* i = reinterpret_cast<const std::uint16_t*>(list_.IdxBuffer.Data);
      b.idx.assign(i + cmd.IdxOffset, i + cmd.IdxOffset + cmd.ElemCount);
      b.clip = {cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w};
      batches.push_back(std::move(b));
    }
    reset();
  }
  std::vector<Batch> batches;

 private:
  void reset() {
    list_._ResetForNewFrame();  // takes the shared data's flags
    list_.Flags = ImDrawListFlags_AntiAliasedLines | ImDrawListFlags_AntiAliasedFill |
                  ImDrawListFlags_AllowVtxOffset;
    list_._FringeScale = 1.0f;
    list_.PushClipRect(ImVec2(0, 0), ImVec2(kW, kH));
    list_.PushTextureID(ImGui::GetIO().Fonts->TexID);
  }
  ImDrawList list_;
};

void BM_Composite(benchmark::State& st) {
  ImGui::SetCurrentContext(toolkit());
  const Line l = line_case(static_cast<int>(st.range(0)));
  Recorder rec;
  tv::paint_line_picture(rec, l.points, l.t, l.style);
  rec.flush();
  std::size_t tris = 0;
  for (const Batch& b : rec.batches) tris += b.idx.size() / 3;
  for (auto _ : st) {
    tv::PixelCanvas canvas(0, 0, static_cast<int>(kW), static_cast<int>(kH));
    for (const Batch& b : rec.batches) canvas.add_triangles(b.vtx, b.idx, b.clip);
    benchmark::DoNotOptimize(canvas.image());
  }
  st.counters["triangles"] = static_cast<double>(tris);
}
BENCHMARK(BM_Composite)
    ->ArgName("smooth")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Picture(benchmark::State& st) {
  ImGui::SetCurrentContext(toolkit());
  const Line l = line_case(static_cast<int>(st.range(0)));
  tv::PixelPicture picture;
  double n = 0.0;
  for (auto _ : st) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(kW, kH));
    ImGui::Begin("host");
    picture.draw(ImGui::GetWindowDrawList(), l.t.rect, {n += 1.0}, [&l](tv::OffscreenList& off) {
      tv::paint_line_picture(off, l.points, l.t, l.style);
    });
    ImGui::End();
    ImGui::Render();
    picture.wait(600.0);
  }
  tv::wait_for_picture_workers();
}
BENCHMARK(BM_Picture)
    ->ArgName("smooth")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
