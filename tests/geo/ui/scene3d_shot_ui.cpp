// The 3D view of the sample recording in a real window, its ground imagery, terrain and
// buildings served by a loopback server. The ground picture must show in the frame; with
// TV_SCENE3D_PNG_DIR set the frame is also written there as scene3d.png (a build artefact).
#include <SDL.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <imgui.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "base/lang.h"
#include "data/csv.h"
#include "geo/ui/scene3d_window.h"
#include "support/loopback.h"
#include "support/test_window.h"

namespace tv {
namespace {

std::string png_of(int w, int h, const std::vector<std::uint8_t>& rgba) {
  std::string out;
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) {
        static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size);
      },
      &out, w, h, 4, rgba.data(), w * 4);
  return out;
}

// A field pattern: green squares with brown tracks, different on every tile.
std::string tile_png(int x, int y) {
  std::vector<std::uint8_t> px(256 * 256 * 4);
  for (int r = 0; r < 256; ++r)
    for (int c = 0; c < 256; ++c) {
      std::uint8_t* p = &px[(r * 256 + c) * 4];
      const bool path = (r + y * 7) % 64 < 6 || (c + x * 5) % 64 < 6;
      p[0] = path ? 150 : 40;
      p[1] = path ? 110 : static_cast<std::uint8_t>(120 + (r + c) % 40);
      p[2] = path ? 70 : 40;
      p[3] = 255;
    }
  return png_of(256, 256, px);
}

// Count of the numbers in a comma-separated query value.
std::size_t count_of(const std::string& list) {
  return list.empty() ? 0 : 1 + std::count(list.begin(), list.end(), ',');
}

class ShotClient final : public FrameClient {
 public:
  ShotClient(SceneView& view, const Dataset& ds, double cursor, std::vector<Screenshot>& shots)
      : shots(shots), view_(view), ds_(ds), cursor_(cursor) {}
  void update_frame(WindowLoop& loop) override {
    if (frame_ == 0) test::quit_loop_after(40000);
    UI_LANG = 1;
    view_.open = true;
    view_.loop = &loop;
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(size);
    show_scene3d_window(view_, ds_, cursor_, {0, 0, size.x, size.y});
    for (auto& s : loop.collect_screenshots()) shots.push_back(std::move(s));
    const bool ready = view_.ground_texture && view_.terrain && view_.building_set;
    if (ready && !asked_) {
      // One more frame so that everything that arrived is drawn, then the picture.
      if (++ready_frames_ > 2) {
        loop.request_screenshot();
        asked_ = true;
      }
    }
    if (!shots.empty()) loop.request_close();
    // Wakes the loop for the next frame.
    SDL_Event ev{};
    ev.type = SDL_USEREVENT;
    SDL_PushEvent(&ev);
    ++frame_;
  }
  std::vector<Screenshot>& shots;  // outlives the client, which the loop owns

 private:
  SceneView& view_;
  const Dataset& ds_;
  double cursor_;
  long frame_ = 0;
  int ready_frames_ = 0;
  bool asked_ = false;
};

TEST(Scene3dShot, SampleRecordingOverServedTerrainImageryAndBuildings) {
  const auto sample = std::filesystem::path(TV_SOURCE_DIR) / "examples" / "sample_lapping.csv";
  auto ds = read_csv_capture(sample);
  ASSERT_TRUE(ds) << ds.error();

  test::LoopbackServer server;
  std::atomic<int> tiles{0}, grids{0}, overpass{0};
  server.server().Get(R"(/ArcGIS/rest/services/World_Imagery/MapServer/tile/(\d+)/(\d+)/(\d+))",
                      [&](const httplib::Request& req, httplib::Response& res) {
                        ++tiles;
                        res.set_content(
                            tile_png(std::stoi(req.matches[3]), std::stoi(req.matches[2])),
                            "image/png");
                      });
  server.server().Get("/v1/elevation", [&](const httplib::Request& req, httplib::Response& res) {
    ++grids;
    // Heights rising to the north-east, a few metres over the 440 m square.
    const std::string lats = req.get_param_value("latitude"),
                      lons = req.get_param_value("longitude");
    std::string body = "{\"elevation\":[";
    std::size_t start_a = 0, start_o = 0;
    for (std::size_t i = 0; i < count_of(lats); ++i) {
      const std::size_t ea = lats.find(',', start_a), eo = lons.find(',', start_o);
      const double la = std::stod(lats.substr(start_a, ea - start_a)),
                   lo = std::stod(lons.substr(start_o, eo - start_o));
      start_a = ea + 1;
      start_o = eo + 1;
      body += (i ? "," : "") + std::to_string(100.0 + (la - 45.0878) * 4e3 + (lo - 1.2227) * 2e3);
    }
    res.set_content(body + "]}", "application/json");
  });
  server.server().Get("/api/interpreter", [&](const httplib::Request&, httplib::Response& res) {
    ++overpass;
    // A row of houses and a hall north-east of the track's centre area.
    std::string body = "{\"elements\":[";
    const double lat0 = 45.0878329, lon0 = 1.2227638, m = 1.0 / 111320.0,
                 ml = m / std::cos(lat0 * M_PI / 180);
    int k = 0;
    for (int i = -4; i <= 4; ++i) {
      const double la = lat0 + (i % 2 ? 30 : 22) * m, lo = lon0 + 20 * ml + i * 14 * ml;
      body += std::string(k++ ? "," : "") +
              "{\"type\":\"way\",\"tags\":{\"building\":\"yes\",\"height\":\"" +
              std::to_string(6 + (i + 4) % 3 * 4) + "\"},\"geometry\":[";
      const double c[4][2] = {{-5, -5}, {5, -5}, {5, 5}, {-5, 5}};
      for (int j = 0; j <= 4; ++j)
        body += std::string(j ? "," : "") + "{\"lat\":" + std::to_string(la + c[j % 4][1] * m) +
                ",\"lon\":" + std::to_string(lo + c[j % 4][0] * ml) + "}";
      body += "]}";
    }
    res.set_content(body + "]}", "application/json");
  });
  server.start();

  SceneView view;
  view.web = WebSettings{};
  view.web->esri_url = view.web->open_meteo_url = view.web->overpass_url = server.base();
  view.web->osm_url = view.web->maptiler_url = server.base();
  view.http = make_curl_client();
  view.speed = 1.0;

  test::TestWindow window("Telvarin 3D view", 960, 600);
  WindowLoop loop;
  std::vector<Screenshot> shots;
  const unsigned char lang = UI_LANG.load();
  auto r = loop.run(window.options, [&](WindowLoop&) {
    return std::make_unique<ShotClient>(view, *ds, 6000 * 0.01, shots);
  });
  UI_LANG = lang;
  if (!r) GTEST_SKIP() << "no window here: " << r.error();
  EXPECT_GT(tiles.load(), 0);
  EXPECT_GT(grids.load(), 0);
  EXPECT_GT(overpass.load(), 0);
  ASSERT_TRUE(view.ground_texture) << view.imagery_error.value_or("");
  ASSERT_TRUE(view.terrain) << view.terrain_error.value_or("");
  ASSERT_TRUE(view.building_set) << view.buildings_error.value_or("");
  EXPECT_FALSE(view.building_set->buildings.empty());
  ASSERT_EQ(shots.size(), 1u);
  const Screenshot& s = shots[0];

  // The served fields' green covers a good part of the lower half (the ground before the car).
  std::size_t green = 0, total = 0;
  for (int y = s.height / 2; y < s.height; y += 4)
    for (int x = 0; x < s.width; x += 4) {
      const std::uint8_t* p = &s.rgba[(static_cast<std::size_t>(y) * s.width + x) * 4];
      ++total;
      if (p[1] > 100 && p[0] < 80 && p[2] < 80) ++green;
    }
  EXPECT_GT(green, total / 8) << green << " of " << total;

  if (const char* dir = std::getenv("TV_SCENE3D_PNG_DIR")) {
    const std::string png = (std::filesystem::path(dir) / "scene3d.png").string();
    EXPECT_TRUE(stbi_write_png(png.c_str(), s.width, s.height, 4, s.rgba.data(), s.width * 4));
  }
}

}  // namespace
}  // namespace tv
