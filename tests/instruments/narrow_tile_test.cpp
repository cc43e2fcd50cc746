// Bodies in a quarter-width tile: their hints and notes wrap inside the tile instead of running
// past its edges.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/lang.h"
#include "instruments/instrument_bodies.h"
#include "instruments/instrument_kind.h"
#include "plot_model/plot_window.h"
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

// The glyphs painted in the tile that cross the edge of their clip rectangle: the toolkit drops
// the glyphs wholly outside it, so a text cut by an edge shows as a glyph across that edge.
int glyphs_across_the_clip() {
  std::set<std::pair<float, float>> corners;
  for (const ImFont* f : ImGui::GetIO().Fonts->Fonts)
    for (const ImFontGlyph& g : f->Glyphs)
      if (g.Visible) corners.emplace(g.U0, g.V0);
  const ImDrawList* dl = ImGui::FindWindowByName("Tile")->DrawList;
  int across = 0;
  for (const ImDrawCmd& cmd : dl->CmdBuffer)
    for (unsigned k = cmd.IdxOffset; k + 5 < cmd.IdxOffset + cmd.ElemCount; k += 6) {
      const ImDrawVert& a = dl->VtxBuffer[static_cast<int>(cmd.VtxOffset + dl->IdxBuffer[k])];
      const ImDrawVert& c = dl->VtxBuffer[static_cast<int>(cmd.VtxOffset + dl->IdxBuffer[k + 2])];
      if (!corners.count({a.uv.x, a.uv.y})) continue;
      if (a.pos.x < cmd.ClipRect.x - 0.5f || c.pos.x > cmd.ClipRect.z + 0.5f) ++across;
    }
  return across;
}

Dataset ramp() {
  Dataset ds;
  for (int i = 0; i <= 100; ++i) ds.time.push_back(i);
  Channel c;
  c.name = "speed";
  for (int i = 0; i <= 100; ++i) c.values.push_back(i);
  ds.channels.push_back(c);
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
      EXPECT_EQ(glyphs_across_the_clip(), 0);
    }
    UI_LANG = before;
  }
}

}  // namespace
}  // namespace tv
