// Long geometry drawn as its picture at the pixels of its area: for each window that does it,
// the frame's picture of the sample recording against the full geometry drawn in the frame,
// both rasterised on the processor into the same pixels.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "data/csv.h"
#include "geo/map_tiles.h"
#include "geo/map_view.h"
#include "geo/ui/map_window.h"
#include "instruments/instrument_kind.h"
#include "platform/pixel_picture.h"
#include "platform/slippy_map.h"
#include "plot_model/plot_window.h"
#include "support/draw_raster.h"
#include "support/gui_harness.h"

namespace tv {
void xy_plot_ui(const BodyContext& ctx);
void gg_diagram_ui(const BodyContext& ctx);
void xyz_plot_ui(const BodyContext& ctx);

namespace {

constexpr float kW = 800.0f, kH = 520.0f;

const Dataset& sample() {
  static const Dataset ds = [] {
    auto r = read_csv_capture(std::filesystem::path(TV_SOURCE_DIR) / "examples/sample_lapping.csv");
    EXPECT_TRUE(r) << r.error();
    return r ? std::move(*r) : Dataset{};
  }();
  return ds;
}

PlotCurve curve(const Dataset& ds, const char* name, CurveColor c) {
  const auto i = find_channel(ds, name);
  EXPECT_TRUE(i) << name;
  return new_plot_curve(ds, i.value_or(0), c);
}

// One window's frame, drawn from scratch for each of the two pictures.
using Scene = std::function<void()>;
using SceneMaker = std::function<Scene(const Dataset&)>;

Scene body_scene(PlotWindow w, void (*body)(const BodyContext&)) {
  auto win = std::make_shared<PlotWindow>(std::move(w));
  auto cursor = std::make_shared<double>(300.0);
  return [win, cursor, body] { body(BodyContext{*win, sample(), *cursor, {}, win->laps}); };
}

Scene xy_scene(bool points) {
  const Dataset& ds = sample();
  PlotWindow w = new_plot_window(1, "xy", {curve(ds, "acc_x", {90, 200, 255, 255})}, YLayout{});
  w.kind = WindowKind::Xy;
  w.xy_x_curves.push_back(curve(ds, "acc_y", {255, 200, 90, 255}));
  w.xy_points = points;
  return body_scene(std::move(w), xy_plot_ui);
}

Scene gg_scene() {
  const Dataset& ds = sample();
  PlotWindow w = new_plot_window(
      1, "gg", {curve(ds, "acc_y", {255, 90, 90, 255}), curve(ds, "acc_x", {90, 255, 140, 255})},
      YLayout{});
  w.kind = WindowKind::Gg;
  return body_scene(std::move(w), gg_diagram_ui);
}

Scene xyz_scene() {
  const Dataset& ds = sample();
  PlotWindow w = new_plot_window(
      1, "xyz", {curve(ds, "acc_x", {90, 200, 255, 255}), curve(ds, "gyr_z", {255, 90, 200, 255})},
      YLayout{});
  w.kind = WindowKind::Xyz;
  w.xy_x_curves.push_back(curve(ds, "gps_speed_kmh", {255, 200, 90, 255}));
  return body_scene(std::move(w), xyz_plot_ui);
}

// The map without tiles, fitted to the track. The full geometry is the track's exact picture
// as a line of 2.5 points through every point (the painter's anti-aliased profile: opaque to
// 0.75 point from the path, fading to nothing at 1.75), composited by the test over the map
// drawn without its track: a polyline through every point would not do, its joins stick out
// several points where the points of a long track lie a fraction of a point apart.
struct MapScene {
  std::shared_ptr<MapView> map;
  std::shared_ptr<std::optional<MapProjector>> seen =
      std::make_shared<std::optional<MapProjector>>();
};

MapScene map_state() {
  MapScene m;
  m.map = std::make_shared<MapView>(new_map_view(sample(), 1, "gps_lat", "gps_lng"));
  EXPECT_GE(m.map->track.points.size(), kPicturePoints);
  m.map->map_memory.center_at((m.map->track.min_lng + m.map->track.max_lng) / 2,
                              (m.map->track.min_lat + m.map->track.max_lat) / 2);
  m.map->map_memory.set_zoom(fit_zoom(m.map->track, kW, kH));
  return m;
}

// `full`: the map without its track (the test draws it); `old`: the track as one polyline
// through every projected point, in pieces of 4096, as it was drawn before it had a picture.
Scene map_scene(const MapScene& m, bool full, bool old = false) {
  return [m, full, old] {
    MapView& map = *m.map;
    MapTrackPlugin plugin;
    plugin.track = map.track.points;
    if (!map.track_picture) map.track_picture = std::make_shared<MapTrackPicture>();
    plugin.picture = map.track_picture.get();
    slippy_map("##map", nullptr, map.map_memory, map.home_position, ImVec2(0, 0),
               [&](ImDrawList* dl, const MapResponse& r, const MapProjector& p) {
                 *m.seen = p;
                 if (old) {
                   std::vector<ImVec2> pts;
                   for (const auto& q : map.track.points) {
                     const auto s = p.project(q[0], q[1]);
                     pts.emplace_back(static_cast<float>(s[0]), static_cast<float>(s[1]));
                   }
                   for (std::size_t at = 0; at + 1 < pts.size(); at += 4096)
                     dl->AddPolyline(pts.data() + at,
                                     static_cast<int>(std::min<std::size_t>(4097, pts.size() - at)),
                                     IM_COL32(0, 120, 255, 255), 0, 2.5f);
                 } else if (!full) {
                   paint_map_overlay(plugin, dl, r, p);
                 }
               });
  };
}

void composite_track(const MapScene& m, test::RgbPicture& pic) {
  ASSERT_TRUE(m.seen->has_value());
  std::vector<float> alpha(static_cast<std::size_t>(pic.width) * pic.height, 0.0f);
  const auto& track = m.map->track.points;
  std::vector<std::array<double, 2>> pts;
  for (const auto& q : track) pts.push_back((*m.seen)->project(q[0], q[1]));
  // The line ends square at the track's two ends, across the way it leaves its end over the
  // first point of length (a turn within a fraction of a point is no direction on the screen);
  // it is round at every join.
  struct Cut {
    std::array<double, 2> at, dir;
    std::size_t upto;  // segments [1, upto] (or [upto, n) at the far end) are cut
  };
  auto cut_from = [&](std::size_t from, int step) {
    Cut c{pts[from], {0, 0}, from};
    for (std::size_t i = from; i < pts.size(); i += step) {
      const double dx = pts[i][0] - pts[from][0], dy = pts[i][1] - pts[from][1];
      c.upto = i;
      c.dir = {dx, dy};
      if (dx * dx + dy * dy >= 1.0) break;
      if (step < 0 && i == 0) break;
    }
    return c;
  };
  ASSERT_GE(pts.size(), 2u);
  const Cut head = cut_from(0, 1), tail = cut_from(pts.size() - 1, -1);
  for (std::size_t i = 1; i < pts.size(); ++i) {
    const auto a = pts[i - 1], b = pts[i];
    const int x0 = std::max(0, static_cast<int>(std::floor(std::min(a[0], b[0]) - 2)));
    const int x1 = std::min(pic.width - 1, static_cast<int>(std::ceil(std::max(a[0], b[0]) + 2)));
    const int y0 = std::max(0, static_cast<int>(std::floor(std::min(a[1], b[1]) - 2)));
    const int y1 = std::min(pic.height - 1, static_cast<int>(std::ceil(std::max(a[1], b[1]) + 2)));
    const double dx = b[0] - a[0], dy = b[1] - a[1], l2 = dx * dx + dy * dy;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        const double cx = x + 0.5, cy = y + 0.5;
        auto behind = [&](const Cut& c) {
          return (cx - c.at[0]) * c.dir[0] + (cy - c.at[1]) * c.dir[1] < 0.0;
        };
        if ((i <= head.upto && behind(head)) || (i > tail.upto && behind(tail))) continue;
        const double px = cx - a[0], py = cy - a[1];
        const double t = l2 > 0 ? std::clamp((px * dx + py * dy) / l2, 0.0, 1.0) : 0.0;
        const double d = std::hypot(px - t * dx, py - t * dy);
        float& al = alpha[static_cast<std::size_t>(y) * pic.width + x];
        al = std::max(al, static_cast<float>(std::clamp(1.75 - d, 0.0, 1.0)));
      }
  }
  const float col[3] = {0.0f, 120.0f / 255.0f, 1.0f};
  for (std::size_t i = 0; i < alpha.size(); ++i)
    for (int k = 0; k < 3; ++k)
      pic.rgb[i * 3 + k] = pic.rgb[i * 3 + k] * (1 - alpha[i]) + col[k] * alpha[i];
}

// The frame once every picture has landed, rasterised.
// `line_texture`: the style lets the painter draw lines of whole widths with the font atlas's
// line texture, which the test's rasteriser does not read (it leaves such triangles out).
test::RgbPicture render(const Scene& scene, bool pictures, bool* waited = nullptr,
                        bool line_texture = false) {
  set_pictures_enabled(pictures);
  test::GuiHarness h(ImVec2(kW, kH));
  ImGui::GetStyle().AntiAliasedLinesUseTex = line_texture;
  h.io().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  h.set_frame([&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(kW, kH));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("Body", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    scene();
    ImGui::End();
    ImGui::PopStyleVar();
  });
  h.run(2);
  if (waited) *waited = pictures_in_progress() > 0;
  for (int i = 0; i < 3000 && pictures_in_progress() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    h.run(1);
  }
  EXPECT_EQ(pictures_in_progress(), 0u);
  h.run(1);
  test::RgbPicture out =
      test::rasterize_frame(*h.draw_data(), ImGui::GetDrawListSharedData()->TexUvWhitePixel);
  set_pictures_enabled(true);
  return out;
}

std::size_t triangles_of_frame(const Scene& scene, bool pictures) {
  set_pictures_enabled(pictures);
  test::GuiHarness h(ImVec2(kW, kH));
  h.io().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  h.set_frame([&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(kW, kH));
    ImGui::Begin("Body", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    scene();
    ImGui::End();
  });
  h.run(2);
  for (int i = 0; i < 3000 && pictures_in_progress() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    h.run(1);
  }
  h.run(1);
  set_pictures_enabled(true);
  return static_cast<std::size_t>(h.draw_data()->TotalIdxCount / 3);
}

struct Case {
  const char* name;
  std::function<Scene()> full, reduced;
  // Draws what the full scene leaves to the test, when it does.
  std::function<void(test::RgbPicture&)> finish = {};
  // The full geometry's triangles, when the full scene does not draw them.
  std::function<Scene()> old = {};
};

class PixelPictureTest : public ::testing::TestWithParam<Case> {};

// The picture and the full geometry agree pixel for pixel but for rounding: at most 0.5 % of
// the pixels differ by more than 2/255, and none by more than the anti-aliased fringe of one
// edge (half the full contrast); and the frame holds far fewer triangles than the full one.
TEST_P(PixelPictureTest, PictureMatchesTheFullGeometry) {
  ASSERT_FALSE(sample().time.empty());
  const Case& c = GetParam();
  bool waited = false;
  test::RgbPicture full = render(c.full(), false);
  if (c.finish) c.finish(full);
  const test::RgbPicture reduced = render(c.reduced(), true, &waited);
  EXPECT_TRUE(waited) << "the picture is made off the frame";
  ASSERT_EQ(full.rgb.size(), reduced.rgb.size());
  std::size_t differ = 0, lit = 0;
  float worst = 0.0f;
  for (int y = 0; y < full.height; ++y)
    for (int x = 0; x < full.width; ++x) {
      float d = 0.0f;
      for (int k = 0; k < 3; ++k)
        d = std::max(d, std::fabs(full.at(x, y)[k] - reduced.at(x, y)[k]));
      if (d > 2.0f / 255.0f) ++differ;
      worst = std::max(worst, d);
      lit += full.at(x, y)[0] + full.at(x, y)[1] + full.at(x, y)[2] > 0.0f;
    }
  if (const char* dir = std::getenv("TV_PICTURE_DUMP")) {
    for (int k = 0; k < 2; ++k) {
      const test::RgbPicture& p = k ? reduced : full;
      std::FILE* f = std::fopen(
          (std::string(dir) + "/" + c.name + (k ? "_reduced" : "_full") + ".ppm").c_str(), "wb");
      std::fprintf(f, "P6 %d %d 255\n", p.width, p.height);
      for (float v : p.rgb)
        std::fputc(static_cast<int>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f), f);
      std::fclose(f);
    }
  }
  const std::size_t pixels = static_cast<std::size_t>(full.width) * full.height;
  EXPECT_GT(lit, pixels / 2);
  EXPECT_LE(differ, pixels / 200) << c.name;
  EXPECT_LE(worst, 0.5f) << c.name;
  const std::size_t tri_full = triangles_of_frame(c.old ? c.old() : c.full(), false);
  const std::size_t tri_reduced = triangles_of_frame(c.reduced(), true);
  std::printf("%s: %zu of %zu pixels differ (worst %.3f); triangles %zu -> %zu\n", c.name, differ,
              pixels, worst, tri_full, tri_reduced);
  EXPECT_LT(tri_reduced * 4, tri_full) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Windows, PixelPictureTest,
    ::testing::Values(
        Case{"xy_lines", [] { return xy_scene(false); }, [] { return xy_scene(false); }},
        Case{"xy_points", [] { return xy_scene(true); }, [] { return xy_scene(true); }},
        Case{"gg", gg_scene, gg_scene}, Case{"xyz", xyz_scene, xyz_scene},
        [] {
          static const MapScene m = map_state();
          return Case{"map_track", [] { return map_scene(m, true); },
                      [] { return map_scene(m, false); },
                      [](test::RgbPicture& p) { composite_track(m, p); },
                      [] { return map_scene(m, true, true); }};
        }()),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// Lines and outlines of whole widths, which the painter draws with the font atlas's line
// texture where the style allows it (the default): the picture, which reads no texture, paints
// them as geometry, the same pixels as the lines drawn without the texture.
TEST(PixelPicture, LinesOfWholeWidthsKeepTheirEdges) {
  auto geometry = [](ImDrawList* dl) {
    std::vector<ImVec2> zigzag;
    for (int i = 0; i < 40; ++i)
      zigzag.emplace_back(20.0f + 18.0f * static_cast<float>(i), i % 2 ? 80.0f : 300.0f);
    dl->AddPolyline(zigzag.data(), static_cast<int>(zigzag.size()), IM_COL32(90, 200, 255, 255),
                    ImDrawFlags_None, 1.0f);
    dl->AddPolyline(zigzag.data() + 5, 20, IM_COL32(255, 200, 90, 255), ImDrawFlags_None, 2.0f);
    for (int r = 20; r < 200; r += 9)
      dl->AddCircle(ImVec2(420.0f, 260.0f), static_cast<float>(r), IM_COL32(255, 90, 90, 255), 0,
                    1.0f);
  };
  const Scene full = [geometry] { geometry(ImGui::GetWindowDrawList()); };
  const auto picture = std::make_shared<PixelPicture>();
  const Scene reduced = [picture, geometry] {
    picture->draw(ImGui::GetWindowDrawList(), ScreenRect{0.0f, 0.0f, kW, kH}, {1.0},
                  [geometry](OffscreenList& off) { geometry(&off.list()); });
  };
  const test::RgbPicture a = render(full, false);
  const test::RgbPicture b = render(reduced, true, nullptr, true);
  ASSERT_EQ(a.rgb.size(), b.rgb.size());
  // The window's border, drawn with the texture in the second frame, is left out.
  float worst = 0.0f;
  std::size_t lit = 0;
  for (int y = 4; y < a.height - 4; ++y)
    for (int x = 4; x < a.width - 4; ++x)
      for (int k = 0; k < 3; ++k) {
        worst = std::max(worst, std::fabs(a.at(x, y)[k] - b.at(x, y)[k]));
        lit += a.at(x, y)[k] > 0.1f;
      }
  EXPECT_GT(lit, 10'000u);
  EXPECT_LE(worst, 2.5f / 255.0f);
}

}  // namespace
}  // namespace tv
