// One frame of the 3D view's scene, painted on the processor into a draw list, 1280 × 720
// points, in a dense town: 1,600 buildings within 400 m (about 110 within the 119 m drawn), a
// ground texture, the car and a 100,000-sample track passing through.
//
//   BM_SceneFrame/0   over a flat ground
//   BM_SceneFrame/1   over an elevation-service grid (17 × 17)
//   BM_SceneFrame/2   over a Terrain-RGB grid (1024 × 1024)
//   BM_SceneTrack     the smoothed track of the 100,000 samples (done once per smoothing change)
//
// Goal: the whole scene well under a 60 Hz frame (16.7 ms), so that the view stays smooth.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <random>

#include "data/dataset.h"
#include "geo/ui/scene3d_window.h"
#include "geo/scene_frame.h"

namespace {

using namespace tv;

constexpr double kLat = 45.0, kLon = 6.0;
constexpr double kPerM = 180.0 / M_PI / 6378137.0;

BuildingSet town() {
  BuildingSet s;
  s.lat = kLat;
  s.lon = kLon;
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> h(4, 30), jitter(-3, 3);
  for (double e = -400; e <= 400; e += 20)
    for (double n = -400; n <= 400; n += 20) {
      if (std::hypot(e, n) > 400) continue;
      Building b;
      const double ce = e + jitter(rng), cn = n + jitter(rng);
      if ((static_cast<int>(e + n) / 20) % 3 == 0)  // an L, concave
        b.ring = {{ce - 6, cn - 6}, {ce + 6, cn - 6}, {ce + 6, cn},
                  {ce, cn},         {ce, cn + 6},     {ce - 6, cn + 6}};
      else
        b.ring = {{ce - 6, cn - 6}, {ce + 6, cn - 6}, {ce + 6, cn + 6}, {ce - 6, cn + 6}};
      b.height = h(rng);
      s.buildings.push_back(std::move(b));
    }
  return s;
}

TerrainGrid terrain(int kind) {
  if (kind == 1) {
    ElevationServiceGrid g;
    g.lat = kLat;
    g.lon = kLon;
    for (int r = 0; r < 17; ++r)
      for (int c = 0; c < 17; ++c) g.heights.push_back(300 + 5 * std::sin(r * 0.7) + 3 * c);
    return TerrainGrid{g};
  }
  TerrainRgbGrid g;
  const auto o = terrain_block_origin(12, kLat, kLon);
  g.x0 = (*o)[0];
  g.y0 = (*o)[1];
  g.heights.resize(1024 * 1024);
  for (std::size_t i = 0; i < g.heights.size(); ++i)
    g.heights[i] = 300.0f + 20.0f * std::sin(static_cast<float>(i % 1024) * 0.01f) +
                   10.0f * std::cos(static_cast<float>(i / 1024) * 0.013f);
  return TerrainGrid{g};
}

Dataset track_recording(std::size_t n) {
  Dataset ds;
  std::vector<double> lat(n), lon(n);
  for (std::size_t i = 0; i < n; ++i) {
    ds.time.push_back(i * 0.01);
    const double a = i * 2 * M_PI / 20000.0;  // laps of a 300 m circle
    lat[i] = kLat + 300 * std::sin(a) * kPerM;
    lon[i] = kLon + (300 * std::cos(a) - 300) * kPerM / std::cos(kLat * M_PI / 180);
  }
  Channel a, b;
  a.name = "gps_lat";
  a.values = lat;
  b.name = "gps_lng";
  b.values = lon;
  ds.channels = {a, b};
  return ds;
}

struct Toolkit {
  ImGuiContext* ctx;
  Toolkit() {
    ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    unsigned char* px;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    io.DisplaySize = ImVec2(1280, 720);
    ImGui::NewFrame();  // the shared draw-list data (white pixel, circle segments)
  }
  ~Toolkit() {
    ImGui::EndFrame();
    ImGui::DestroyContext(ctx);
  }
};

void BM_SceneFrame(benchmark::State& state) {
  Toolkit tk;
  SceneView view;
  view.building_set = town();
  if (state.range(0) > 0) view.terrain = terrain(static_cast<int>(state.range(0)));
  view.relief = state.range(0) > 0;
  GroundTexture g;
  g.handle = 1;
  g.lat = kLat;
  g.lon = kLon;
  g.centre_x = g.centre_y = 384;
  g.metres_per_pixel = 0.42;
  g.zoom = 18;
  view.ground_texture = g;
  const Dataset rec = track_recording(100000);
  update_scene_track(view, rec);

  ImDrawList dl(ImGui::GetDrawListSharedData());
  std::size_t vertices = 0;
  double yaw = 0;
  for (auto _ : state) {
    yaw += 0.01;
    ScenePose pose;
    pose.lat = kLat;
    pose.lon = kLon;
    pose.attitude = vehicle_attitude(yaw, 0.02, -0.01);
    pose.camera = chase_camera(pose.attitude, 2.0, 55.0, {0, 0, 1280, 720});
    if (view.terrain) pose.h0 = sample_terrain_height(*view.terrain, kLat, kLon).value_or(0.0);
    dl._ResetForNewFrame();
    dl.PushClipRect(ImVec2(0, 0), ImVec2(1280, 720));
    dl.PushTextureID(ImGui::GetIO().Fonts->TexID);
    draw_scene3d(&dl, view, pose);
    vertices = static_cast<std::size_t>(dl.VtxBuffer.Size);
    benchmark::DoNotOptimize(dl.VtxBuffer.Data);
  }
  state.counters["vertices"] = static_cast<double>(vertices);
}
BENCHMARK(BM_SceneFrame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_SceneTrack(benchmark::State& state) {
  const Dataset rec = track_recording(100000);
  std::vector<double> lat, lon;
  for (auto _ : state) {
    smooth_track(rec, 2000.0, lat, lon);
    benchmark::DoNotOptimize(lat.data());
  }
}
BENCHMARK(BM_SceneTrack)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
