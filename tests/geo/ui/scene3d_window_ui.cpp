// The 3D view: toolbar, the jobs' rules on a fake clock, and whole frames in a headless context.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <functional>
#include <string>

#include "base/lang.h"
#include "data/dataset.h"
#include "geo/ui/scene3d_paint.h"
#include "geo/ui/scene3d_window.h"
#include "geo/scene_frame.h"
#include "support/dataset_fixture.h"
#include "support/gui_harness.h"

namespace tv {
namespace {

using Clock = std::chrono::steady_clock;
constexpr double kPerMetre = 180.0 / M_PI / 6378137.0;  // degrees of latitude per metre

struct UiLanguage {
  unsigned char saved = UI_LANG.load();
  explicit UiLanguage(unsigned char lang) { UI_LANG = lang; }
  ~UiLanguage() { UI_LANG = saved; }
};

// Fake workers: every start is recorded and its sender kept, so that a test delivers (or
// drops) the one message when it wants.
struct FakeJobs {
  Clock::time_point now{};
  std::vector<ImageryJob> imagery;
  std::vector<TerrainJob> terrain;
  std::vector<BuildingsJob> buildings;
  std::vector<OneShotSender<Result<GroundImage>>> imagery_tx;
  std::vector<OneShotSender<Result<TerrainGrid>>> terrain_tx;
  std::vector<OneShotSender<Result<BuildingSet>>> buildings_tx;
  bool refuse_start = false;
  bool refuse_upload = false;

  SceneJobEnv env() {
    SceneJobEnv e;
    e.now = [this] { return now; };
    e.start_imagery = [this](ImageryJob j) -> Result<ImageryJobHandle> {
      imagery.push_back(j);
      if (refuse_start) return fail("could not start");
      auto p = ImageryJobHandle::make();
      imagery_tx.push_back(std::move(p.sender));
      return std::move(p.job);
    };
    e.start_terrain = [this](TerrainJob j) -> Result<TerrainJobHandle> {
      terrain.push_back(j);
      auto p = TerrainJobHandle::make();
      terrain_tx.push_back(std::move(p.sender));
      return std::move(p.job);
    };
    e.start_buildings = [this](BuildingsJob j) -> Result<BuildingsJobHandle> {
      buildings.push_back(j);
      auto p = BuildingsJobHandle::make();
      buildings_tx.push_back(std::move(p.sender));
      return std::move(p.job);
    };
    e.upload = [this](const RgbaImage&) -> Result<GroundTexture> {
      if (refuse_upload) return fail("no GPU");
      GroundTexture g;
      g.handle = 7;
      return g;
    };
    return e;
  }
  void advance(double s) {
    now += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
  }
};

GroundImage image_at(double lat, double lon, std::uint32_t zoom, double mpp) {
  GroundImage g;
  g.lat = lat;
  g.lon = lon;
  g.zoom = zoom;
  g.metres_per_pixel = mpp;
  g.centre_x = g.centre_y = 384;
  return g;
}

TEST(SceneJobsUi, ImageryRetriesEveryFiveSecondsAndFollowsTheImage) {
  FakeJobs f;
  const SceneJobEnv env = f.env();
  SceneView v;
  scene_imagery_step(v, env, 45, 6);
  ASSERT_EQ(f.imagery.size(), 1u);
  EXPECT_EQ(f.imagery[0].zoom, 18u);
  std::move(f.imagery_tx[0]).send(fail("network: offline"));
  for (double t : {0.5, 4.9}) {
    f.now = Clock::time_point{} + std::chrono::milliseconds(static_cast<int>(t * 1000));
    scene_imagery_step(v, env, 45, 6);
  }
  EXPECT_EQ(f.imagery.size(), 1u);
  EXPECT_EQ(v.imagery_error, "network: offline");
  f.now = Clock::time_point{} + std::chrono::seconds(5);
  scene_imagery_step(v, env, 45, 6);
  ASSERT_EQ(f.imagery.size(), 2u);
  EXPECT_EQ(v.imagery_error, "network: offline");  // kept while the retry runs

  // An image arrives: the texture takes its placement, the error goes.
  std::move(f.imagery_tx[1]).send(image_at(45, 6, 18, 0.42));
  f.advance(10);
  scene_imagery_step(v, env, 45, 6);
  ASSERT_TRUE(v.ground_texture);
  EXPECT_EQ(v.ground_texture->handle, 7u);
  EXPECT_DOUBLE_EQ(v.ground_texture->metres_per_pixel, 0.42);
  EXPECT_FALSE(v.imagery_error);
  EXPECT_EQ(f.imagery.size(), 2u);
  // 71 m from the centre: still inside; 73 m: a new image.
  scene_imagery_step(v, env, 45 + 71 * kPerMetre, 6);
  EXPECT_EQ(f.imagery.size(), 2u);
  scene_imagery_step(v, env, 45 + 73 * kPerMetre, 6);
  EXPECT_EQ(f.imagery.size(), 3u);
}

TEST(SceneJobsUi, ClosedChannelStartFailureAndUploadFailure) {
  FakeJobs f;
  const SceneJobEnv env = f.env();
  SceneView v;
  scene_buildings_step(v, env, 45, 6);
  ASSERT_EQ(f.buildings.size(), 1u);
  f.buildings_tx.clear();  // the worker ends without a message
  scene_buildings_step(v, env, 45, 6);
  EXPECT_EQ(v.buildings_error, "tâche interrompue");
  EXPECT_FALSE(v.buildings_job);

  f.refuse_start = true;
  scene_imagery_step(v, env, 45, 6);
  EXPECT_EQ(v.imagery_error, "could not start");
  EXPECT_FALSE(v.imagery_job);
  EXPECT_TRUE(v.imagery_requested_at);  // retried on the usual delay

  f.refuse_start = false;
  f.refuse_upload = true;
  f.advance(5);
  scene_imagery_step(v, env, 45, 6);
  std::move(f.imagery_tx.back()).send(image_at(45, 6, 18, 0.42));
  scene_imagery_step(v, env, 45, 6);
  EXPECT_EQ(v.imagery_error, "no GPU");
  EXPECT_FALSE(v.ground_texture);
}

TEST(SceneJobsUi, TerrainFollowsTheKeyAndTheGrid) {
  FakeJobs f;
  const SceneJobEnv env = f.env();
  SceneView v;
  scene_terrain_step(v, env, 45, 6);
  ASSERT_EQ(f.terrain.size(), 1u);
  EXPECT_FALSE(f.terrain[0].use_maptiler);
  ElevationServiceGrid g;
  g.lat = 45;
  g.lon = 6;
  g.half_size_m = 220;
  g.heights.assign(17 * 17, 100.0);
  std::move(f.terrain_tx[0]).send(TerrainGrid{g});
  f.advance(1);
  scene_terrain_step(v, env, 45, 6);
  ASSERT_TRUE(v.terrain);
  // 125 m north: the grid no longer covers enough, but the last request is 1 s old and 125 m
  // is beyond 88 m from it: asked at once.
  scene_terrain_step(v, env, 45 + 125 * kPerMetre, 6);
  EXPECT_EQ(f.terrain.size(), 2u);
  std::move(f.terrain_tx[1]).send(fail("HTTP 500"));
  scene_terrain_step(v, env, 45 + 125 * kPerMetre, 6);
  EXPECT_EQ(v.terrain_error, "HTTP 500");
  // Within 88 m of that request and under 20 s: no new one.
  f.advance(19.5);
  scene_terrain_step(v, env, 45 + 130 * kPerMetre, 6);
  EXPECT_EQ(f.terrain.size(), 2u);
  f.advance(0.5);
  scene_terrain_step(v, env, 45 + 130 * kPerMetre, 6);
  EXPECT_EQ(f.terrain.size(), 3u);
  std::move(f.terrain_tx[2]).send(TerrainGrid{g});
  scene_terrain_step(v, env, 45, 6);
  EXPECT_FALSE(v.terrain_error);
  // A key typed in: Terrain-RGB asked for on this frame, without waiting.
  v.maptiler_key = "  abc ";
  scene_terrain_step(v, env, 45, 6);
  ASSERT_EQ(f.terrain.size(), 4u);
  EXPECT_TRUE(f.terrain[3].use_maptiler);
  EXPECT_EQ(f.terrain[3].key, "abc");
  EXPECT_EQ(v.terrain_key, "  abc ");
  // That job never answers and the key changes again: it is dropped (its transfer stops) and
  // the new key's job starts at once.
  v.maptiler_key = "def";
  scene_terrain_step(v, env, 45, 6);
  ASSERT_EQ(f.terrain.size(), 5u);
  EXPECT_EQ(f.terrain[4].key, "def");
  EXPECT_TRUE(f.terrain_tx[3].receiver_gone());
}

TEST(SceneJobsUi, BuildingsEveryTwoHundredMetres) {
  FakeJobs f;
  const SceneJobEnv env = f.env();
  SceneView v;
  double north = 0;
  for (int step = 0; step < 100; ++step, north += 10) {  // 1 km at 10 m per frame
    f.advance(0.5);
    const double lat = 45 + north * kPerMetre;
    scene_buildings_step(v, env, lat, 6);
    if (!f.buildings_tx.empty()) {
      BuildingSet s;
      s.lat = f.buildings.back().lat;
      s.lon = 6;
      std::move(f.buildings_tx.back()).send(s);
      f.buildings_tx.pop_back();
    }
  }
  EXPECT_GE(f.buildings.size(), 5u);
  EXPECT_LE(f.buildings.size(), 6u);
  // Standing still within 200 m of the set: never again.
  const std::size_t n = f.buildings.size();
  for (int i = 0; i < 10; ++i) {
    f.advance(30);
    scene_buildings_step(v, env, 45 + north * kPerMetre, 6);
  }
  EXPECT_EQ(f.buildings.size(), n);
}

TEST(SceneToolbarUi, PlayFromTheEndKindAndResets) {
  UiLanguage french(0);
  test::GuiHarness h;
  SceneView v;
  double cursor = 10.0;
  h.set_frame([&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1100, 200));
    ImGui::Begin("T");
    scene3d_toolbar_ui(v, cursor, 0.0, 10.0);
    ImGui::End();
  });
  h.run(2);
  h.click(h.center_of("T", "scene3d_toolbar/###play"));
  EXPECT_TRUE(v.playing);
  EXPECT_EQ(cursor, 0.0);
  h.click(h.center_of("T", "scene3d_toolbar/###play"));
  EXPECT_FALSE(v.playing);
  cursor = 4.0;
  h.click(h.center_of("T", "scene3d_toolbar/###play"));
  EXPECT_EQ(cursor, 4.0);

  // The kind already chosen: nothing reset; another kind: the imagery reset.
  auto pending = ImageryJobHandle::make();
  v.imagery_job = std::move(pending.job);
  v.imagery_error = "old";
  h.click(h.center_of("T", "scene3d_toolbar/sat/Satellite"));
  EXPECT_TRUE(v.imagery_job);
  EXPECT_EQ(v.imagery_error, "old");
  h.click(h.center_of("T", "scene3d_toolbar/map/Plan"));
  EXPECT_EQ(v.imagery, ImageryKind::Map);
  EXPECT_FALSE(v.imagery_job);
  EXPECT_FALSE(v.imagery_error);
}

Dataset drive(double lat0, std::size_t n = 200) {
  Dataset ds;
  std::vector<double> lat, lon, yaw, pitch, roll;
  for (std::size_t i = 0; i < n; ++i) {
    ds.time.push_back(i * 0.1);
    lat.push_back(lat0 + i * 1e-6);
    lon.push_back(6.0);
    yaw.push_back(271.6);
    pitch.push_back(-1.24);
    roll.push_back(0.06);
  }
  ds.channels.push_back(test::make_channel("gps_lat", lat));
  ds.channels.push_back(test::make_channel("gps_lng", lon));
  ds.channels.push_back(test::make_channel("fused_yaw", yaw));
  ds.channels.push_back(test::make_channel("fused_pitch", pitch));
  ds.channels.push_back(test::make_channel("fused_roll", roll));
  return ds;
}

struct SceneFrames {
  test::GuiHarness h;
  FakeJobs jobs;
  SceneJobEnv env = jobs.env();
  SceneView view;
  const Dataset* ds = nullptr;
  double cursor = 0.0;
  Scene3dFrame last;
  SceneFrames() {
    h.set_frame([this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(800, 500));
      ImGui::Begin("S");
      last = scene3d_ui(view, *ds, cursor, env);
      ImGui::End();
    });
  }
};

TEST(Scene3dUi, StatusFailuresAndTheMissingPosition) {
  UiLanguage english(1);
  SceneFrames s;
  Dataset ds = drive(45.0);
  s.ds = &ds;
  s.cursor = 5.0;
  s.h.run(1);
  ASSERT_TRUE(s.last.scene);
  EXPECT_EQ(s.last.status, "yaw 272°  pitch -1.2°  roll 0.1°   ⏳ terrain…   ⏳ buildings…");
  // One job of each layer, started from the smoothed position.
  ASSERT_EQ(s.jobs.imagery.size(), 1u);
  EXPECT_NEAR(s.jobs.imagery[0].lat, 45.0 + 50e-6, 1e-9);
  std::move(s.jobs.terrain_tx[0]).send(fail(std::string(120, 'x')));
  s.h.run(1);
  ASSERT_EQ(s.last.failures.size(), 1u);
  EXPECT_EQ(s.last.failures[0], "⚠ terrain : " + std::string(89, 'x') + "…");
  s.view.relief = false;  // the layer off: its line goes
  s.h.run(1);
  EXPECT_TRUE(s.last.failures.empty());

  // No fix: gps_valid 0 and (0, 0) written; no fused position either.
  Dataset none;
  none.time = {0, 1, 2};
  none.channels.push_back(test::make_channel("fused_yaw", {1, 2, 3}));
  none.channels.push_back(test::make_channel("gps_lat", {0, 0, 0}));
  none.channels.push_back(test::make_channel("gps_lng", {0, 0, 0}));
  none.channels.push_back(test::make_channel("gps_valid", {0, 0, 0}));
  s.ds = &none;
  s.h.run(1);
  EXPECT_FALSE(s.last.scene);
  EXPECT_EQ(s.last.message, "No GPS / fusion position at this time.");
  // The fused position then stands in.
  none.channels.push_back(test::make_channel("fused_lat", {45, 45, 45}));
  none.channels.push_back(test::make_channel("fused_lon", {6, 6, 6}));
  s.h.run(1);
  EXPECT_TRUE(s.last.scene);
}

TEST(Scene3dUi, PlaybackAndANewRecordingOfTheSameLength) {
  SceneFrames s;
  Dataset a = drive(45.0);
  s.ds = &a;
  s.view.playing = true;
  s.view.speed = 2.0;
  s.h.run(60);  // one second at 60 frames per second
  EXPECT_NEAR(s.cursor, 2.0, 1e-3);
  s.h.run(600);
  EXPECT_DOUBLE_EQ(s.cursor, 19.9);
  EXPECT_FALSE(s.view.playing);
  const double first = s.view.track_lat[10];

  Dataset b = drive(46.0);  // same sample count, elsewhere
  s.ds = &b;
  s.h.run(1);
  EXPECT_NEAR(s.view.track_lat[10], first + 1.0, 1e-9);
}

TEST(ScenePaintUi, ConcaveRoofIsTriangulated) {
  test::GuiHarness h;
  int indices = -1;
  h.set_frame([&] {
    ImGui::Begin("P");
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ViewCamera cam;  // looking down from 50 m
    cam.eye = {0, 0, 50};
    cam.fwd = {0, 0, -1};
    cam.up = {0, 1, 0};
    cam.right = {1, 0, 0};
    cam.focal = 100;
    cam.centre = {300, 300};
    SceneFace roof;
    roof.lit = false;
    roof.points = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}};
    const int before = dl->IdxBuffer.Size;
    shade_scene_mesh(dl, cam, std::span(&roof, 1));
    indices = dl->IdxBuffer.Size - before;
    ImGui::End();
  });
  h.run(1);
  EXPECT_EQ(indices, 12);  // four triangles, no convex fan
}


// The ribbon walks only its pieces near the car: the same drawing as the whole ribbon's, on a
// track that leaves the car's area and comes back (four laps of a 400 m circle) with a gap.
TEST(ScenePaintUi, TheRibbonsPiecesNearTheCarDrawWhatTheWholeRibbonDraws) {
  SceneView view;
  for (int i = 0; i < 40000; ++i) {
    const double a = i * (4 * 2 * M_PI / 40000);
    const bool gap = i > 1200 && i < 1300;
    view.track_lat.push_back(gap ? NAN : 45.0 + 200 * kPerMetre * std::sin(a));
    view.track_lon.push_back(7.0 +
                             200 * kPerMetre / std::cos(45.0 * M_PI / 180) * (1 - std::cos(a)));
  }
  view.track_ribbon = thin_track(view.track_lat, view.track_lon, 0.3);
  const std::vector<RibbonPiece> pieces =
      ribbon_pieces(view.track_ribbon, view.track_lat, view.track_lon);
  ASSERT_GT(pieces.size(), 20u);
  RibbonPiece all;  // one piece over everything, its box the whole earth
  all.end = static_cast<std::uint32_t>(view.track_ribbon.size());
  all.lat_min = all.lon_min = -1e9;
  all.lat_max = all.lon_max = 1e9;
  for (const int at : {0, 1250, 7000, 23456}) {
    SCOPED_TRACE(at);
    ScenePose pose;
    pose.lat = std::isfinite(view.track_lat[at]) ? view.track_lat[at] : view.track_lat[1199];
    pose.lon = view.track_lon[at];
    pose.attitude = vehicle_attitude(0.3, 0, 0);
    pose.camera = chase_camera(pose.attitude, 2.0, 55.0, {0, 0, 640, 480});
    std::vector<ImDrawVert> drawn[2];
    test::GuiHarness h;
    for (int k = 0; k < 2; ++k) {
      view.track_pieces = k == 0 ? pieces : std::vector<RibbonPiece>{all};
      h.set_frame([&] {
        ImGui::Begin("P");
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const int before = dl->VtxBuffer.Size;
        draw_scene3d(dl, view, pose);
        drawn[k].assign(dl->VtxBuffer.Data + before, dl->VtxBuffer.Data + dl->VtxBuffer.Size);
        ImGui::End();
      });
      h.run(1);
    }
    ASSERT_EQ(drawn[0].size(), drawn[1].size());
    EXPECT_GT(drawn[0].size(), 2000u);  // the ribbon is there
    for (std::size_t i = 0; i < drawn[0].size(); ++i) {
      ASSERT_EQ(drawn[0][i].pos.x, drawn[1][i].pos.x) << i;
      ASSERT_EQ(drawn[0][i].pos.y, drawn[1][i].pos.y) << i;
    }
  }
  // A piece of breaks only has an empty box.
  const std::vector<std::uint32_t> breaks(10, kRibbonBreak);
  const auto empty = ribbon_pieces(breaks, view.track_lat, view.track_lon);
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_GT(empty[0].lat_min, empty[0].lat_max);
}

// A day of laps over the same path draws the ribbon near the car with about as many vertices
// as a few laps: the laps after the first ones cover pixels already as opaque as they get. A
// frame where nothing moved paints the runs of the last one.
TEST(ScenePaintUi, TheRibbonOfManyLapsOverOnePathCostsWhatAFewLapsDo) {
  auto drawn = [](int laps) {
    SceneView view;
    const int per_lap = 9000;  // 90 s at 100 Hz round a circle 400 m across
    for (int i = 0; i < laps * per_lap; ++i) {
      const double a = i * (2 * M_PI / per_lap);
      view.track_lat.push_back(45.0 + 200 * kPerMetre * std::sin(a));
      view.track_lon.push_back(7.0 + 200 * kPerMetre / std::cos(45.0 * M_PI / 180) * (1 - std::cos(a)));
    }
    view.track_ribbon = thin_track(view.track_lat, view.track_lon, 0.3);
    view.track_pieces = ribbon_pieces(view.track_ribbon, view.track_lat, view.track_lon);
    ScenePose pose;
    pose.lat = view.track_lat[100];
    pose.lon = view.track_lon[100];
    pose.attitude = vehicle_attitude(0.3, 0, 0);
    pose.camera = chase_camera(pose.attitude, 2.0, 55.0, {0, 0, 640, 480});
    std::vector<int> vertices;
    test::GuiHarness h;
    h.set_frame([&] {
      ImGui::Begin("P");
      ImDrawList* dl = ImGui::GetWindowDrawList();
      const int before = dl->VtxBuffer.Size;
      draw_scene3d(dl, view, pose);
      vertices.push_back(dl->VtxBuffer.Size - before);
      ImGui::End();
    });
    // A second frame of the same view paints the same runs, not made again; a moved car
    // makes them again.
    h.run(2);
    EXPECT_EQ(view.ribbons_made, 1u);
    EXPECT_EQ(vertices[0], vertices[1]);
    pose.lat = view.track_lat[150];
    pose.lon = view.track_lon[150];
    h.run(1);
    EXPECT_EQ(view.ribbons_made, 2u);
    return vertices[0];
  };
  const int one = drawn(1), few = drawn(4), day = drawn(160);
  EXPECT_GT(one, 500);
  EXPECT_GT(few, one);                       // a few laps all show
  EXPECT_LT(day, one * 9 + 500);             // no more than the laps that cover the pixels
  EXPECT_LT(day, few * 3);
}

}  // namespace
}  // namespace tv
