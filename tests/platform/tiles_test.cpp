// The tile layout: its shape operations, its drawing and rearranging through the harness.
#include <gtest/gtest.h>

#include <string>

#include "platform/fonts.h"
#include "platform/tiles.h"
#include "support/gui_harness.h"

namespace tv::tiles {
namespace {

using test::GuiHarness;

struct Names final : Behavior<std::string> {
  std::vector<std::string> drawn;
  int clicks = 0;
  void pane_ui(std::string& p) override {
    drawn.push_back(p);
    ImGui::TextUnformatted(p.c_str());
    if (ImGui::Button("Press")) ++clicks;
  }
  std::string tab_title_for_pane(const std::string& p) override { return "T:" + p; }
};

// The tree drawn in a fixed window that fills the screen.
void frame(Tree<std::string>& tree, Names& b) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(1200, 800));
  ImGui::Begin("Area", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
  b.drawn.clear();
  tree_ui(tree, b);
  ImGui::End();
}

const Container& root_container(const Tree<std::string>& t) {
  return *t.layout.container(*t.layout.root);
}

TEST(TileShape, GridColumnsAndTitles) {
  const std::pair<std::size_t, std::size_t> cols[] = {{1, 1}, {2, 2}, {3, 2}, {4, 2},
                                                      {5, 3}, {6, 3}, {9, 3}, {10, 4}};
  for (auto [n, c] : cols) EXPECT_EQ(grid_columns(n), c) << n;

  auto tree = new_grid<std::string>(tree_id("tiles", 0), {"a", "b"});
  Names b;
  EXPECT_EQ(root_container(tree).kind, ContainerKind::Grid);
  EXPECT_EQ(tab_title_for_tile(tree, b, *tree.layout.root), "Grid");
  EXPECT_EQ(tab_title_for_tile(tree, b, *tree.find_pane("b")), "T:b");
  EXPECT_EQ(tab_title_for_tile(tree, b, 999), "MISSING TILE");
  EXPECT_NE(tree_id("tiles", 0), tree_id("tiles", 1));
  EXPECT_FALSE(new_grid<std::string>(1, {}).layout.root.has_value());
}

TEST(TileShape, MovesBuildTabsAndRowsAndSimplify) {
  auto tree = new_grid<std::string>(1, {"a", "b", "c"});
  Layout& L = tree.layout;
  const TileId a = *tree.find_pane("a"), b = *tree.find_pane("b"), c = *tree.find_pane("c");

  // Onto a pane's centre: a tab group of both, the moved one shown.
  ASSERT_TRUE(L.move_tile(a, b, DropSide::Tab));
  const auto tabs = *L.parent_of(a);
  EXPECT_EQ(L.container(tabs)->kind, ContainerKind::Tabs);
  EXPECT_EQ(L.container(tabs)->children, (std::vector<TileId>{b, a}));
  EXPECT_EQ(L.container(tabs)->active, a);
  EXPECT_EQ(tree.pane_values(), (std::vector<std::string>{"b", "a", "c"}));

  // Beside c on its left: a horizontal row [a, c] in c's place.
  ASSERT_TRUE(L.move_tile(a, c, DropSide::Left));
  const auto row = *L.parent_of(a);
  EXPECT_EQ(L.container(row)->kind, ContainerKind::Horizontal);
  EXPECT_EQ(L.container(row)->children, (std::vector<TileId>{a, c}));
  // The tab group left with one pane collapsed into it.
  EXPECT_FALSE(L.contains(tabs));
  EXPECT_EQ(*L.parent_of(b), *L.root);

  // A tile cannot go into itself or be the root moved; nothing changes then.
  EXPECT_FALSE(L.move_tile(*L.root, a, DropSide::Tab));
  EXPECT_FALSE(L.move_tile(row, a, DropSide::Right));
  EXPECT_FALSE(L.move_tile(a, 999, DropSide::Tab));

  // Right of a, inside the same row: the row grows, a's share is halved.
  ASSERT_TRUE(L.move_tile(b, a, DropSide::Right));
  // The grid had two children left (row and b); b moved out so the grid collapsed to the row.
  EXPECT_EQ(*L.root, row);
  EXPECT_EQ(L.container(row)->children, (std::vector<TileId>{a, b, c}));
  EXPECT_FLOAT_EQ(L.container(row)->shares[0], L.container(row)->shares[1]);

  // Removing panes down to one leaves that pane as the root.
  L.remove(a);
  L.remove(c);
  EXPECT_EQ(L.root, b);
  EXPECT_EQ(L.tiles.size(), 1u);
}

TEST(TileShape, BesideAPaneOfTheSameGridTakesTheCellOnThatSide) {
  struct Case {
    const char* moved;
    const char* target;
    DropSide side;
    std::vector<std::string> order;  // the grid's cells, two columns
  };
  const Case cases[] = {
      {"a", "b", DropSide::Right, {"b", "a", "c", "d"}},
      {"d", "c", DropSide::Left, {"a", "b", "d", "c"}},
      {"b", "c", DropSide::Bottom, {"a", "c", "d", "b"}},
      {"a", "c", DropSide::Top, {"a", "b", "c", "d"}},
      {"d", "a", DropSide::Top, {"d", "a", "b", "c"}},  // no row above: the first cell
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.moved) + " to " + k.target);
    auto tree = new_grid<std::string>(1, {"a", "b", "c", "d"});
    Layout& L = tree.layout;
    const TileId grid = *L.root;
    ASSERT_TRUE(L.move_tile(*tree.find_pane(k.moved), *tree.find_pane(k.target), k.side));
    EXPECT_EQ(*L.root, grid);
    EXPECT_EQ(L.container(grid)->children.size(), 4u);  // one pane a cell, none empty
    EXPECT_EQ(tree.pane_values(), k.order);
  }
}

TEST(TileUi, GridOfSixDrawsThreeByTwoAndPanesAreLive) {
  GuiHarness h;
  auto tree = new_grid<std::string>(tree_id("tiles", 0), {"1", "2", "3", "4", "5", "map"});
  Names b;
  h.set_frame([&] { frame(tree, b); });
  h.run(2);
  EXPECT_EQ(b.drawn, (std::vector<std::string>{"1", "2", "3", "4", "5", "map"}));
  const auto r1 = *tree.layout.rect_of(*tree.find_pane("1"));
  const auto r3 = *tree.layout.rect_of(*tree.find_pane("3"));
  const auto r4 = *tree.layout.rect_of(*tree.find_pane("4"));
  const auto map = *tree.layout.rect_of(*tree.find_pane("map"));
  EXPECT_NEAR(r1.GetWidth(), r3.GetWidth(), 1.0f);
  EXPECT_NEAR(r3.Min.y, r1.Min.y, 0.5f);          // 1 2 3 on the first row
  EXPECT_NEAR(r4.Min.x, r1.Min.x, 0.5f);          // 4 starts the second row
  EXPECT_GT(r4.Min.y, r1.Max.y);
  EXPECT_NEAR(map.Min.x, r3.Min.x, 0.5f);         // the map takes the sixth cell
  EXPECT_NEAR(map.Min.y, r4.Min.y, 0.5f);
  EXPECT_GT(r1.GetWidth(), 350.0f);

  // A widget inside a pane takes clicks.
  h.click(ImVec2(r4.Min.x + 30, r4.Min.y + kPanePadding + ImGui::GetTextLineHeightWithSpacing() +
                                    ImGui::GetFrameHeight() / 2));
  EXPECT_EQ(b.clicks, 1);

  // The column divider moves the boundary by the drag.
  const float x = r1.Max.x + 2.0f;
  h.drag(ImVec2(x, 300), ImVec2(x + 60, 300));
  h.run();
  EXPECT_NEAR(tree.layout.rect_of(*tree.find_pane("1"))->GetWidth(), r1.GetWidth() + 60, 2.0f);
  EXPECT_EQ(tree.layout.tiles.size(), 7u);  // resizing changes no shape
}

TEST(TileUi, DraggingPanesIntoTabGroupsAndBeside) {
  GuiHarness h;
  auto tree = new_grid<std::string>(1, {"a", "b", "c", "d"});
  Names b;
  bool preview_seen = false;
  h.set_frame([&] {
    frame(tree, b);
    if (tree.layout.dragged()) preview_seen |= ImGui::FindWindowByName("##tile_drag_preview") != nullptr;
  });
  h.run(2);
  auto rect = [&](const char* p) { return *tree.layout.rect_of(*tree.find_pane(p)); };

  // a's top strip dropped in the middle of b: one tab group [b, a].
  const ImRect ra = rect("a");
  h.drag(ImVec2(ra.GetCenter().x, ra.Min.y + 6), rect("b").GetCenter(), 0, 6);
  h.run();
  EXPECT_TRUE(preview_seen);
  const TileId ta = *tree.find_pane("a");
  const auto group = tree.layout.parent_of(ta);
  ASSERT_TRUE(group);
  ASSERT_EQ(tree.layout.container(*group)->kind, ContainerKind::Tabs);
  EXPECT_EQ(tree.pane_values(), (std::vector<std::string>{"b", "a", "c", "d"}));
  // Its tab strip shows the panes' titles; only the shown pane is drawn.
  EXPECT_TRUE(tree.layout.tab_rect_of(*tree.find_pane("b")));
  EXPECT_EQ(std::count(b.drawn.begin(), b.drawn.end(), "b"), 0);

  // c dragged onto that group's tab strip joins it.
  const ImRect rc = rect("c");
  const ImRect tab_b = *tree.layout.tab_rect_of(*tree.find_pane("b"));
  h.drag(ImVec2(rc.GetCenter().x, rc.Min.y + 6), ImVec2(tab_b.Max.x + 150, tab_b.GetCenter().y), 0, 6);
  h.run();
  EXPECT_EQ(tree.layout.container(*group)->children.size(), 3u);
  EXPECT_EQ(tree.layout.container(*group)->active, *tree.find_pane("c"));

  // A tab dragged to the right edge of d: a row [d, a]. Clicking a tab shows its pane.
  h.click(tree.layout.tab_rect_of(ta)->GetCenter());
  EXPECT_EQ(tree.layout.container(*group)->active, ta);
  const ImRect rd = rect("d");
  h.drag(tree.layout.tab_rect_of(ta)->GetCenter(), ImVec2(rd.Max.x - 10, rd.GetCenter().y), 0, 6);
  h.run();
  const auto row = tree.layout.parent_of(ta);
  ASSERT_TRUE(row);
  EXPECT_EQ(tree.layout.container(*row)->kind, ContainerKind::Horizontal);
  EXPECT_EQ(tree.layout.container(*row)->children,
            (std::vector<TileId>{*tree.find_pane("d"), ta}));
  EXPECT_NEAR(rect("a").GetWidth(), rect("d").GetWidth(), 2.0f);

  // A press on a pane's widget is no drag of the pane.
  const auto shape = tree.pane_values();
  const ImRect rb = rect("b");
  h.drag(ImVec2(rb.Min.x + 30, rb.Min.y + kPanePadding + ImGui::GetTextLineHeightWithSpacing() + 8),
         rect("d").GetCenter(), 0, 6);
  h.run();
  EXPECT_EQ(tree.pane_values(), shape);
  EXPECT_FALSE(tree.layout.dragged());
}

// Tab titles go through the symbol mapping: a title with a symbol above U+FFFF gets the
// width of its mapped glyph, not of the replacement mark.
TEST(TileUi, TabTitlesUseTheSymbolGlyphs) {
  GuiHarness h;
  const std::string map = "\xF0\x9F\x97\xBA  GPS map";
  auto tree = new_grid<std::string>(1, {map, "b"});
  Names b;
  h.set_frame([&] { frame(tree, b); });
  h.run(2);
  auto rect = [&](const std::string& p) { return *tree.layout.rect_of(*tree.find_pane(p)); };
  const ImRect rm = rect(map);
  h.drag(ImVec2(rm.GetCenter().x, rm.Min.y + 6), rect("b").GetCenter(), 0, 6);
  h.run();
  const auto tab = tree.layout.tab_rect_of(*tree.find_pane(map));
  ASSERT_TRUE(tab);
  const float want = ImGui::CalcTextSize(ui_text("T:" + map).c_str(), nullptr, true).x +
                     2.0f * ImGui::GetStyle().FramePadding.x;
  EXPECT_NEAR(tab->GetWidth(), std::max(24.0f, want), 0.01f);
  EXPECT_NE(ui_text(map), map);
}

}  // namespace
}  // namespace tv::tiles
