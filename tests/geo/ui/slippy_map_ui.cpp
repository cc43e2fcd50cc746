// The GPS map window over the slippy map.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_scancode.h>

#include <atomic>
#include <cmath>
#include <numbers>

#include "base/lang.h"
#include "geo/ui/map_window.h"
#include "platform/fonts.h"
#include "support/gui_harness.h"
#include "support/loopback.h"
#include "support/test_window.h"

namespace tv {
namespace {

// A grey w × h picture as a 24-bit BMP (the decoder takes BMP tiles as well as PNG).
std::string bmp_bytes(int w, int h) {
  const int row = (w * 3 + 3) / 4 * 4;
  const int size = 54 + row * h;
  std::string b(static_cast<std::size_t>(size), '\0');
  auto put = [&](int at, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[static_cast<std::size_t>(at + i)] = static_cast<char>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put(2, static_cast<std::uint32_t>(size), 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, static_cast<std::uint32_t>(w), 4);
  put(22, static_cast<std::uint32_t>(h), 4);
  put(26, 1, 2);
  put(28, 24, 2);
  for (std::size_t i = 54; i < b.size(); ++i) b[i] = static_cast<char>(0x80);
  return b;
}

Dataset lap_dataset(std::size_t n) {
  Dataset ds;
  Channel lat, lng;
  lat.name = "gps_lat";
  lng.name = "gps_lng";
  for (std::size_t i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
    ds.time.push_back(static_cast<double>(i));
    lat.values.push_back(45.0 + 0.004 * std::sin(a));
    lng.values.push_back(7.0 + 0.006 * std::cos(a));
  }
  ds.channels = {lat, lng};
  return ds;
}

TEST(MapOverlay, GateDashesCarAndThumbnail) {
  // A gate 20 points long: white 0–8, dark 8–16, white 16–20.
  const auto d = gate_dashes(ImVec2(0, 0), ImVec2(20, 0));
  ASSERT_EQ(d.size(), 3u);
  EXPECT_TRUE(d[0].white);
  EXPECT_FALSE(d[1].white);
  EXPECT_TRUE(d[2].white);
  EXPECT_FLOAT_EQ(d[1].a.x, 8.0f);
  EXPECT_FLOAT_EQ(d[1].b.x, 16.0f);
  EXPECT_FLOAT_EQ(d[2].b.x, 20.0f);
  // Both ends on one point: one white dash of length 0.
  const auto z = gate_dashes(ImVec2(5, 5), ImVec2(5, 5));
  ASSERT_EQ(z.size(), 1u);
  EXPECT_FLOAT_EQ(z[0].b.x, 5.0f);

  // Heading 0: nose straight up; 90°: to the right.
  auto nose = [](const std::array<ImVec2, 6>& p) {
    return ImVec2((p[0].x + p[1].x) / 2, (p[0].y + p[1].y) / 2);
  };
  const ImVec2 up = nose(car_polygon(ImVec2(100, 100), 0.0));
  EXPECT_NEAR(up.x, 100, 1e-4);
  EXPECT_NEAR(up.y, 88, 1e-4);
  const ImVec2 right = nose(car_polygon(ImVec2(100, 100), 90.0 * std::numbers::pi / 180.0));
  EXPECT_NEAR(right.x, 112, 1e-4);
  EXPECT_NEAR(right.y, 100, 1e-4);

  const ImRect r(0, 0, 100, 50);
  EXPECT_EQ(thumbnail_track_points(extract_map_track(lap_dataset(1000), "gps_lat", "gps_lng"), r).size(), 500u);
  EXPECT_EQ(thumbnail_track_points(extract_map_track(lap_dataset(399), "gps_lat", "gps_lng"), r).size(), 399u);
  Dataset ns = lap_dataset(10);
  for (double& v : ns.channels[1].values) v = 7.0;  // north–south only
  EXPECT_TRUE(thumbnail_track_points(extract_map_track(ns, "gps_lat", "gps_lng"), r).empty());
}

// The map drawn in a window of the harness, tiles on a loopback server.
struct MapFixture {
  test::LoopbackServer srv;
  std::atomic<int> hits{0};
  test::GuiHarness h;
  Dataset ds = lap_dataset(200);
  MapView map = new_default_map_view(ds, 3);
  double cursor = 50.0;
  ImRect area;  // the map's rectangle in the last frame

  MapFixture() {
    const std::string tile = bmp_bytes(256, 256);
    srv.server().Get(R"(/(\d+)/(\d+)/(\d+)\.png)", [this, tile](const httplib::Request&, httplib::Response& res) {
      ++hits;
      res.set_content(tile, "image/bmp");
    });
    srv.start();
    map.web = WebSettings{};
    map.web->osm_url = srv.base();
    h.set_frame([this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(800, 600));
      ImGui::Begin("Map");
      map_view_ui(map, ds, cursor);
      area = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
      ImGui::End();
    });
  }
};

// Vertices of the map window's draw list in that colour.
int vertices_of(ImU32 colour) {
  int n = 0;
  ImGuiWindow* w = ImGui::FindWindowByName("Map");
  if (!w) return 0;
  for (const ImDrawVert& v : w->DrawList->VtxBuffer) n += v.col == colour;
  return n;
}

TEST(MapWindow, FitsThenPicksTheGateAndCancelsWithEsc) {
  UI_LANG = 1;
  MapFixture f;
  f.h.run(2);
  EXPECT_GT(vertices_of(IM_COL32(230, 50, 50, 255)), 0);  // the car at the cursor
  EXPECT_GT(vertices_of(IM_COL32(0, 120, 255, 255)), 0);  // the track
  EXPECT_TRUE(f.map.fitted);
  EXPECT_GT(f.map.map_memory.zoom, 14.0);
  EXPECT_LE(f.map.map_memory.zoom, 18.0);

  const ImRect area = f.area;
  ASSERT_GT(area.GetWidth(), 500);

  f.map.picking_gate = true;
  f.h.run();
  const ImVec2 p1(area.Min.x + 100, area.Min.y + 120), p2(area.Min.x + 300, area.Min.y + 200);
  f.h.click(p1);
  ASSERT_TRUE(f.map.gate_first);
  EXPECT_FALSE(f.map.picked_gate);
  // Esc forgets the first point.
  f.h.press_key(SDL_SCANCODE_ESCAPE);
  EXPECT_FALSE(f.map.picking_gate);
  EXPECT_FALSE(f.map.gate_first);

  f.map.picking_gate = true;
  f.h.run();
  f.h.click(p1);
  f.h.click(p2);
  ASSERT_TRUE(f.map.picked_gate);
  EXPECT_FALSE(f.map.picking_gate);
  EXPECT_FALSE(f.map.gate_first);
  // The two points are where the clicks were: west to east, north to south.
  const auto [a, b] = *f.map.picked_gate;
  EXPECT_LT(a[1], b[1]);
  EXPECT_GT(a[0], b[0]);
  EXPECT_NEAR(a[0], 45.0, 0.01);
  EXPECT_NEAR(a[1], 7.0, 0.01);

  // A drag is no click: it pans the map.
  f.map.picking_gate = true;
  f.map.picked_gate.reset();
  const auto before = f.map.map_memory.centre;
  f.h.drag(p1, p2);
  EXPECT_FALSE(f.map.gate_first);
  EXPECT_NE(f.map.map_memory.centre, before);
}

TEST(MapWindow, HeadlessAsksNothingOfTheNetworkAndShowsTheHint) {
  UI_LANG = 1;
  MapFixture f;
  f.h.run(5);
  ASSERT_TRUE(f.map.osm_source);
  EXPECT_EQ(f.map.osm_source->requests_sent(), 0u);  // no GL context: nothing to draw tiles with
  EXPECT_EQ(f.hits.load(), 0);

  // Channels that do not exist: still a map, below the hint.
  const float top = f.area.Min.y;
  f.map.lat_name = "nope";
  refit_map_view(f.map, f.ds);
  f.h.run(2);
  EXPECT_TRUE(f.map.fitted);
  EXPECT_GT(f.area.GetHeight(), 400);
  EXPECT_GT(f.area.Min.y, top);
}

// The map in a real window: tiles from the loopback server under the track, fetched once.
class MapClient final : public FrameClient {
 public:
  // The map lives in the client: its textures go while the GL context is still there.
  MapClient(MapView map, const Dataset& ds, std::atomic<int>& hits, std::vector<Screenshot>& shots,
            int& hits_at_shot, std::size_t& failures)
      : map_(std::move(map)), ds_(ds), hits_(hits), shots_(shots), hits_at_shot_(hits_at_shot),
        failures_(failures) {}
  void update_frame(WindowLoop& loop) override {
    if (frame_++ == 0) test::quit_loop_after(20000);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("Map", nullptr, ImGuiWindowFlags_NoDecoration);
    map_view_ui(map_, ds_, 50.0);
    ImGui::End();
    auto got = loop.collect_screenshots();
    if (!got.empty()) {
      shots_ = std::move(got);
      hits_at_shot_ = hits_.load();
      failures_ = map_.osm_source ? map_.osm_source->failures() : 99;
      loop.request_close();
      return;
    }
    const bool ready = map_.osm_source && hits_.load() > 0 && !map_.osm_source->busy();
    if (ready && ++settled_ == 10) loop.request_screenshot();
    loop.request_repaint_after(10);
  }

 private:
  MapView map_;
  const Dataset& ds_;
  std::atomic<int>& hits_;
  std::vector<Screenshot>& shots_;
  int& hits_at_shot_;
  std::size_t& failures_;
  int frame_ = 0, settled_ = 0;
};

TEST(MapWindow, TilesFromTheServerUnderTheTrack) {
  UI_LANG = 1;
  test::LoopbackServer srv;
  std::atomic<int> hits{0};
  const std::string tile = bmp_bytes(256, 256);
  srv.server().Get(R"(/(\d+)/(\d+)/(\d+)\.png)", [&](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.set_content(tile, "image/bmp");
  });
  srv.start();
  const Dataset ds = lap_dataset(200);
  MapView map = new_default_map_view(ds, 3);
  map.web = WebSettings{};
  map.web->osm_url = srv.base();
  test::TestWindow window("Telvarin map", 640, 480);
  std::vector<Screenshot> shots;
  int hits_at_shot = -1;
  std::size_t failures = 0;
  WindowLoop loop;
  auto r = loop.run(window.options, [&](WindowLoop&) {
    return std::make_unique<MapClient>(std::move(map), ds, hits, shots, hits_at_shot, failures);
  });
  if (!r) GTEST_SKIP() << "no window here: " << r.error();
  ASSERT_EQ(shots.size(), 1u);
  const int first = hits.load();
  EXPECT_GT(first, 0);
  EXPECT_LE(first, 30);  // only what the view shows
  EXPECT_EQ(hits_at_shot, first);  // ten frames more, no new request
  EXPECT_EQ(failures, 0u);
  // The grey of the tiles and the blue of the track are on the picture.
  const Screenshot& s = shots[0];
  int grey = 0, blue = 0;
  for (std::size_t i = 0; i + 3 < s.rgba.size(); i += 4) {
    const int R = s.rgba[i], G = s.rgba[i + 1], B = s.rgba[i + 2];
    grey += std::abs(R - 128) < 3 && std::abs(G - 128) < 3 && std::abs(B - 128) < 3;
    blue += R < 40 && std::abs(G - 120) < 30 && B > 220;
  }
  EXPECT_GT(grey, s.width * s.height / 4);
  EXPECT_GT(blue, 50);
}

// In a quarter-width tile the title bar goes on to a second line: the channel button and the
// title stay inside the window, in both languages.
TEST(MapWindow, NarrowTitleBarKeepsItsLastEntries) {
  for (unsigned char lang : {0, 1}) {
    UI_LANG = lang;
    test::GuiHarness h;
    const Dataset ds = lap_dataset(50);
    MapView map = new_default_map_view(ds, 3);
    h.set_frame([&] {
      ImGui::SetNextWindowPos(ImVec2(20, 20));
      ImGui::SetNextWindowSize(ImVec2(250, 220));
      ImGui::Begin("Tile", nullptr,
                   ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      map_title_bar_ui(map, ds);
      ImGui::End();
    });
    h.run(2);
    const ImGuiWindow* w = ImGui::FindWindowByName("Tile");
    const auto gear = h.rect_of(ImHashStr("###map_channels", 0, w->ID));
    ASSERT_TRUE(gear);
    EXPECT_LE(gear->Max.x, w->WorkRect.Max.x + 0.5f);
    EXPECT_LE(w->DC.CursorMaxPos.x, w->WorkRect.Max.x + 0.5f);  // the title's end included
  }
  UI_LANG = 1;
}

}  // namespace
}  // namespace tv
