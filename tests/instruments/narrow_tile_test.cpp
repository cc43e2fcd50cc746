// Bodies in a quarter-width tile: their hints and notes wrap inside the tile instead of running
// past its edges.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "base/lang.h"
#include "instruments/instrument_bodies.h"
#include "instruments/instrument_kind.h"
#include "plot_model/plot_window.h"
#include "support/dataset_fixture.h"
#include "support/draw_readback.h"
#include "support/gui_harness.h"

namespace tv {
void lap_report_ui(const BodyContext& ctx);
void xyz_plot_ui(const BodyContext& ctx);

namespace {

constexpr float kTileW = 260.0f, kTileH = 220.0f;

// The body drawn in a tile of a quarter of a 1040-point wide area, at (40, 40).
void in_tile(const std::function<void()>& draw) {
  ImGui::SetNextWindowPos(ImVec2(40, 40));
  ImGui::SetNextWindowSize(ImVec2(kTileW, kTileH));
  ImGui::Begin("Tile", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  draw();
  ImGui::End();
}

// The texts painted in the tile that cross the edge of their clip rectangle: the toolkit drops
// the glyphs wholly outside it, so a text cut by an edge shows as a glyph across that edge.
int texts_across_the_clip() {
  int across = 0;
  for (const test::PaintedText& t :
       test::painted_text_runs(*ImGui::FindWindowByName("Tile")->DrawList))
    if (t.box.Min.x < t.clip.x - 0.5f || t.box.Max.x > t.clip.z + 0.5f) ++across;
  return across;
}

// "speed" = t over 0 … 100 s.
Dataset ramp() {
  Dataset ds;
  for (int i = 0; i <= 100; ++i) ds.time.push_back(i);
  ds.channels.push_back(test::make_channel("speed", ds.time));
  return ds;
}

TEST(NarrowTile, HintsAndNotesStayInsideTheTile) {
  for (unsigned char lang : {0, 1}) {
    SCOPED_TRACE(static_cast<int>(lang));
    const unsigned char before = UI_LANG.exchange(lang);
    test::GuiHarness h;
    if (!h.fonts_ok()) GTEST_SKIP() << "fonts missing";
    const Dataset ds = ramp();
    double cursor = 0.0;
    // The lap report without laps: its note; the X/Y/Z without axes: its hint; the 3D planes:
    // their footer.
    PlotWindow report =
        new_plot_window(1, "r", {new_plot_curve(ds, 0, {200, 90, 40, 255})}, YLayout{});
    report.kind = WindowKind::LapReport;
    PlotWindow xyz = new_plot_window(2, "x", {}, YLayout{});
    xyz.kind = WindowKind::Xyz;
    PlotWindow planes =
        new_plot_window(3, "p", {new_plot_curve(ds, 0, {200, 90, 40, 255})}, YLayout{});
    planes.fx3d = true;
    const std::vector<std::function<void()>> bodies = {
        [&] {
          lap_report_ui(BodyContext{report, ds, cursor, {}, report.laps});
        },
        [&] {
          xyz_plot_ui(BodyContext{xyz, ds, cursor, {}, xyz.laps});
        },
        [&] { time_plot_3d_ui(planes, ds, cursor); }};
    for (std::size_t b = 0; b < bodies.size(); ++b) {
      SCOPED_TRACE(b);
      h.set_frame([&] { in_tile(bodies[b]); });
      h.run(3);
      EXPECT_EQ(texts_across_the_clip(), 0);
    }
    UI_LANG = before;
  }
}

}  // namespace
}  // namespace tv
