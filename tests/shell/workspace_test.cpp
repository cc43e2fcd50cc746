// Floating placement, grid, snapping, and the tiled layout of the active tab.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/window_creators.h"
#include "app/workspace_fixture.h"
#include "shell/central_area.h"
#include "shell/window_host.h"
#include "shell/workspace.h"
#include "support/gui_harness.h"

namespace tv {
namespace {

// Checks the arithmetic of window geometry with plain rectangles, then runs real frames to see
// where windows, panes and the map end up. The frame tests fill an App, give the harness a
// callback that draws the central area inside kArea, run a few frames and read the result from the
// app state, the tile tree or the window rectangles. A state change shows only after a further
// run, so each one is followed by a run before the next expectation. The expected numbers derive
// from kArea.
const ImRect kArea(ImVec2(200, 30), ImVec2(1200, 730));  // 1000 × 700

TEST(Floating, RescaleGridAndSnapping) {
  // Proportional, never below 60 × 40.
  const Placement p{0.1f, 0.2f, 0.5f, 0.25f};
  // A placement holds left, top, width and height as fractions of the area: in 2000 × 800, 0.1 and
  // 0.2 give the position 200, 160 and the width 0.5 gives 1000.
  const WindowGeometry g = placement_geometry(p, ImRect(ImVec2(0, 0), ImVec2(2000, 800)));
  EXPECT_FLOAT_EQ(g.pos[0], 200);
  EXPECT_FLOAT_EQ(g.pos[1], 160);
  EXPECT_FLOAT_EQ((*g.size)[0], 1000);
  // In 100 × 100 the fractions ask for 50 × 25, so both minimums apply.
  const WindowGeometry small = placement_geometry(p, ImRect(ImVec2(0, 0), ImVec2(100, 100)));
  EXPECT_FLOAT_EQ((*small.size)[0], 60);
  EXPECT_FLOAT_EQ((*small.size)[1], 40);
  // Without an earlier record nothing counts as changed, while one point on the right edge (1201
  // against 1200) does.
  EXPECT_FALSE(central_area_changed(std::nullopt, kArea));
  EXPECT_FALSE(central_area_changed(central_rect_record(kArea), kArea));
  EXPECT_TRUE(central_area_changed(std::array<float, 4>{200, 30, 1201, 730}, kArea));

  // Five windows and a map: 3 × 2, the map in the sixth cell.
  const ImVec2 m(16, 16);
  // Cells count from zero along the rows: index 5 of 6 is column 2, row 1, so x is 200 + 2 × 333.3
  // and y is 30 + 350.
  const WindowGeometry map = grid_cell_geometry(5, 6, kArea, m);
  EXPECT_NEAR(map.pos[0], 200 + 2 * 1000.0f / 3, 0.01);
  EXPECT_FLOAT_EQ(map.pos[1], 30 + 350);
  EXPECT_NEAR((*map.size)[0], 1000.0f / 3, 0.01);

  // Dragged: 8 points from another window's right edge snaps flush, 11 does not.
  const ImRect other(ImVec2(300, 100), ImVec2(500, 300));
  const std::vector<ImRect> others{other};
  // The top at 400 and the bottom at 550 are far from every candidate, so only the horizontal
  // edges can snap. An empty result means that nothing snapped.
  auto dragged_at = [&](float left) {
    return snap_window(ImRect(ImVec2(left, 400), ImVec2(left + 200, 550)), true, std::nullopt,
                       others, kArea, m);
  };
  ASSERT_TRUE(dragged_at(508));
  EXPECT_FLOAT_EQ(dragged_at(508)->pos[0], 500);
  EXPECT_FLOAT_EQ(dragged_at(508)->pos[1], 400);
  EXPECT_FALSE(dragged_at(511));
  // Left edge 6 from one candidate and right edge 4 from another: the right edge wins.
  const std::vector<ImRect> two{ImRect(ImVec2(600, 600), ImVec2(700, 700)),
                                ImRect(ImVec2(1000, 600), ImVec2(1106, 700))};
  // The left edge at 706 is 6 from 700, the right edge at 1102 is 4 from 1106. Going by the right
  // edge shifts the whole window by 4, which puts its left at 710 and not at 700.
  const auto by_right =
      snap_window(ImRect(ImVec2(706, 400), ImVec2(1102, 500)), true, std::nullopt, two, kArea, m);
  ASSERT_TRUE(by_right);
  EXPECT_FLOAT_EQ(by_right->pos[0], 710);

  // Resized by the right edge to within 10 of the area's edge: flush; a moved window is not.
  const Placement placed = placement_from_rect(ImRect(ImVec2(400, 100), ImVec2(800, 400)), kArea);
  // The left, top and bottom still match the stored placement, so only the right edge was resized:
  // 1193 is 7 short of 1200 and the width becomes 800.
  const auto resized =
      snap_window(ImRect(ImVec2(400, 100), ImVec2(1193, 400)), false, placed, {}, kArea, m);
  ASSERT_TRUE(resized);
  EXPECT_FLOAT_EQ(resized->pos[0], 400);
  EXPECT_FLOAT_EQ((*resized->size)[0], 800);
  // The same right edge, but the left is 2 away from the stored 400, so this does not pass as a
  // resize by the right edge.
  EXPECT_FALSE(
      snap_window(ImRect(ImVec2(402, 100), ImVec2(1193, 400)), false, placed, {}, kArea, m));
}

struct TilesFixture {
  test::GuiHarness h;
  App app;
  TilesFixture() {
    test::reset_app(app, test::small_recording({"a", "b"}));
    app.mode = LayoutMode::Tiles;
    // The callback captures this, so the fixture must stay where it was built.
    h.set_frame([this] {
      ImGui::SetNextWindowPos(kArea.Min);
      ImGui::SetNextWindowSize(kArea.GetSize());
      ImGui::Begin("Central", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
      show_central_area(app, kArea, nullptr);
      ImGui::End();
    });
  }
  // Looks the tree up again at each call, so it follows the active tab and a rebuilt tree. The
  // tests run frames before they first call it.
  PaneTree& tree() { return *tab_tiles(app, app.active_tab); }
};

TEST(CentralArea, WithoutARecordingBothLayoutsShowOnlyTheHint) {
  test::English en;
  for (LayoutMode mode : {LayoutMode::Floating, LayoutMode::Tiles}) {
    test::GuiHarness h;
    App app;
    app.tabs.push_back(Tab{});
    app.mode = mode;
    std::string text;
    h.set_frame([&] {
      ImGui::SetNextWindowPos(kArea.Min);
      ImGui::SetNextWindowSize(kArea.GetSize());
      ImGui::Begin("##area");
      ImGui::LogToBuffer();
      show_central_area(app, kArea, nullptr);
      // Copied before LogFinish, which empties the buffer. Each frame overwrites the text, so the
      // last one is checked.
      text = GImGui->LogBuffer.c_str();
      ImGui::LogFinish();
      ImGui::End();
    });
    h.run(2);
    EXPECT_NE(text.find("No data.  \u201cOpen file\u2026\u201d at the top left."), std::string::npos) << text;
  }
}

TEST(TilesArea, GridOfWindowsAndMapRebuiltWhenPanesChange) {
  test::English en;
  TilesFixture f;
  for (int i = 0; i < 5; ++i) add_xy_window(f.app);
  f.app.map = MapView{};
  f.app.map->id = 5;
  f.h.run(2);
  const auto panes = f.tree().pane_values();
  ASSERT_EQ(panes.size(), 6u);
  // The map's pane is {1, 0} although the map's id is 5; window panes are {0, window id}.
  EXPECT_EQ(panes[5], (Pane{1, 0}));
  const tiles::Container& grid = *f.tree().layout.container(*f.tree().layout.root);
  EXPECT_EQ(grid.kind, tiles::ContainerKind::Grid);
  const ImRect map = *f.tree().layout.rect_of(*f.tree().find_pane(Pane{1, 0}));
  const ImRect third = *f.tree().layout.rect_of(*f.tree().find_pane(Pane{0, 2}));
  EXPECT_NEAR(map.Min.x, third.Min.x, 0.5);  // third column, second row
  EXPECT_GT(map.Min.y, third.Max.y);
  TileBehavior b(f.app.windows, f.app.map, *f.app.dataset, f.app.cursor, {});
  EXPECT_EQ(b.tab_title_for_pane(Pane{1, 0}), "\xF0\x9F\x97\xBA  GPS map");
  EXPECT_EQ(b.tab_title_for_pane(Pane{0, 3}), "X/Y — #3");
  // An id without a window gives an empty title.
  EXPECT_EQ(b.tab_title_for_pane(Pane{0, 77}), "");

  // A rearrangement lasts until a window is added.
  auto& L = f.tree().layout;
  ASSERT_TRUE(L.move_tile(*f.tree().find_pane(Pane{0, 0}), *f.tree().find_pane(Pane{0, 1}),
                          tiles::DropSide::Tab));
  // Counted after the move, so an equal count one frame later shows that the frame did not rebuild
  // the grid.
  const std::size_t shape = L.tiles.size();
  f.h.run();
  EXPECT_EQ(f.tree().layout.tiles.size(), shape);
  add_xy_window(f.app);
  f.h.run();
  EXPECT_EQ(f.tree().pane_values().size(), 7u);
  // Seven direct children mean a flat grid again: had the tab group of panes 0 and 1 survived, the
  // root would hold fewer.
  EXPECT_EQ(f.tree().layout.container(*f.tree().layout.root)->children.size(), 7u);

  // Switching tabs keeps each tab's tree.
  const PaneTree* before = &f.tree();
  const std::size_t tiles_before = before->layout.tiles.size();
  add_panel(f.app);
  f.h.run();
  stash_active_tab(f.app);
  activate_tab(f.app, 0);
  f.h.run();
  // Fetched anew for tab 0 after a frame was drawn with the other tab.
  EXPECT_EQ(f.tree().layout.tiles.size(), tiles_before);
}

TEST(TilesArea, ClosingPanesRemovesTheMapAndTheWindow) {
  TilesFixture f;
  add_xy_window(f.app);
  add_psd_window(f.app);
  f.app.map = MapView{};
  f.h.run(2);
  // The close button of a window pane's title strip.
  const ImRect pane = *f.tree().layout.rect_of(*f.tree().find_pane(Pane{0, 1}));
  // The button is a square as high as a frame, held between 16 and 22, inset by the padding from
  // the pane's top right corner; the click aims at its centre.
  const float side = std::clamp(ImGui::GetFrameHeight(), 16.0f, 22.0f);
  f.h.click(ImVec2(pane.Max.x - tiles::kPanePadding - side / 2,
                   pane.Min.y + tiles::kPanePadding + side / 2));
  f.h.run();
  ASSERT_EQ(f.app.windows.size(), 1u);
  EXPECT_EQ(f.app.windows[0].id, 0u);
  // The remaining window and the map.
  EXPECT_EQ(f.tree().pane_values().size(), 2u);

  // A map closed by its own control leaves the tab.
  f.app.map->open = false;
  // Clearing the flag alone leaves the map in place; the next frame removes it.
  f.h.run();
  EXPECT_FALSE(f.app.map);
}

// The GPS layout in the floating layout: the map takes the grid's last cell instead of lying on
// the first window, and a layout's rectangle places it.
TEST(FloatingMap, GridCellAndSavedRectangle) {
  test::GuiHarness h;
  App app;
  test::reset_app(app, test::small_recording({"gps_speed_kmh", "gps_alt", "gps_lat", "gps_lng"}));
  add_gps_layout_tab(app);
  ASSERT_TRUE(app.map);
  ASSERT_EQ(app.windows.size(), 2u);
  h.set_frame([&] {
    ImGui::SetNextWindowPos(kArea.Min);
    ImGui::SetNextWindowSize(kArea.GetSize());
    ImGui::Begin("Central", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    show_central_area(app, kArea, nullptr);
    ImGui::End();
  });
  h.run(4);
  // ImGui takes the window's identity from the part after ###, so the lookup does not depend on
  // the visible title.
  const std::string name = fmt::format("###gps_map_window{}", app.map->id);
  const ImRect map = *h.window_rect(name.c_str());
  // Two windows and the map make three cells, and the map has the last, index 2.
  const WindowGeometry cell = grid_cell_geometry(2, 3, kArea, window_margins());
  EXPECT_NEAR(map.Min.x, cell.pos[0], 0.5);
  EXPECT_NEAR(map.Min.y, cell.pos[1], 0.5);
  EXPECT_NEAR(map.GetWidth(), (*cell.size)[0], 0.5);
  const ImRect first = *h.window_rect(fmt::format("###plot_window{}", app.windows[0].id).c_str());
  EXPECT_FALSE(first.Overlaps(map));
  ASSERT_TRUE(app.map->rect);
  EXPECT_NEAR((*app.map->rect)[0], (cell.pos[0] - kArea.Min.x) / kArea.GetWidth(), 1e-3);

  // A rectangle from a layout file, applied once.
  app.map->pending_rect = RectFrac{0.5f, 0.1f, 0.4f, 0.5f};
  // In kArea the fractions give x 200 + 500, y 30 + 70 and a size of 400 × 350. Applying the
  // rectangle clears pending_rect, and rect then holds the new placement.
  h.run(3);
  const ImRect placed = *h.window_rect(name.c_str());
  EXPECT_NEAR(placed.Min.x, kArea.Min.x + 500, 0.5);
  EXPECT_NEAR(placed.Min.y, kArea.Min.y + 70, 0.5);
  EXPECT_NEAR(placed.GetWidth(), 400, 0.5);
  EXPECT_NEAR(placed.GetHeight(), 350, 0.5);
  EXPECT_FALSE(app.map->pending_rect);
  EXPECT_NEAR((*app.map->rect)[2], 0.4f, 1e-3);
}

}  // namespace
}  // namespace tv
