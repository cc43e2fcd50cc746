// The window carousel: its shortcut, keys, wheel, easing, click rules and activation.
#include <gtest/gtest.h>

#include <SDL_scancode.h>

#include <cmath>

#include <fmt/format.h>

#include "app/app.h"
#include "app/tabs.h"
#include "app/workspace_fixture.h"
#include "support/gui_harness.h"
#include "ui/window_picker.h"

namespace tv {
namespace {

struct Carousel {
  App app;
  test::GuiHarness h;

  explicit Carousel(std::size_t windows, bool map = false) {
    test::reset_app(app, test::small_recording({"speed", "rpm"}));
    for (std::size_t i = 0; i < windows; ++i) {
      PlotWindow w = new_plot_window(i, fmt::format("W{}", i), {}, YLayout{});
      app.windows.push_back(std::move(w));
    }
    if (map) app.map = new_default_map_view(*app.dataset, windows);
    h.set_frame([this] {
      // The floating windows the activation brings to the front.
      for (const PlotWindow& w : app.windows) {
        ImGui::SetNextWindowPos(ImVec2(50.0f + 40.0f * static_cast<float>(w.id), 50), ImGuiCond_Once);
        ImGui::SetNextWindowSize(ImVec2(200, 150), ImGuiCond_Once);
        ImGui::Begin(fmt::format("###plot_window{}", w.id).c_str());
        ImGui::End();
      }
      window_carousel(app);
    });
    h.run(2);
  }
  void key(int scancode, bool ctrl, bool shift = false) {
    h.io().KeyCtrl = ctrl;
    h.io().KeyShift = shift;
    h.io().KeysDown[scancode] = true;
    h.run();
    h.io().KeysDown[scancode] = false;
    h.run();
    h.io().KeyShift = false;
  }
  std::string front() const {
    ImGuiWindow* nav = GImGui->NavWindow;
    return nav ? nav->Name : "";
  }
};

TEST(WindowPicker, ShortcutHoldAndRelease) {
  Carousel one(1);
  one.key(SDL_SCANCODE_TAB, true);
  EXPECT_FALSE(one.app.carousel_open);  // a single item: nothing to switch to

  Carousel c(2);
  c.key(SDL_SCANCODE_TAB, true);  // Ctrl still held
  ASSERT_TRUE(c.app.carousel_open);
  EXPECT_TRUE(c.app.carousel_hold);
  EXPECT_EQ(c.app.carousel_index, 1u);
  c.key(SDL_SCANCODE_TAB, true);
  EXPECT_EQ(c.app.carousel_index, 0u);
  c.key(SDL_SCANCODE_TAB, true);
  EXPECT_EQ(c.app.carousel_index, 1u);
  // Releasing Ctrl brings the selection to the front and closes.
  c.h.io().KeyCtrl = false;
  c.h.run(2);
  EXPECT_FALSE(c.app.carousel_open);
  EXPECT_EQ(c.front(), "###plot_window1");

  // Ctrl+Shift+Tab selects the last item, the map; Shift+Tab alone is "previous".
  Carousel m(2, true);
  m.key(SDL_SCANCODE_TAB, true, true);
  EXPECT_EQ(m.app.carousel_index, 2u);
  m.key(SDL_SCANCODE_TAB, true, true);
  EXPECT_EQ(m.app.carousel_index, 1u);
}

TEST(WindowPicker, KeysWheelAndClicks) {
  Carousel c(3, true);
  c.app.carousel_open = true;  // as the View menu opens it: no hold
  c.h.run();
  c.key(SDL_SCANCODE_RIGHT, false);
  EXPECT_EQ(c.app.carousel_index, 1u);
  c.key(SDL_SCANCODE_TAB, false, true);
  EXPECT_EQ(c.app.carousel_index, 0u);
  c.key(SDL_SCANCODE_LEFT, false);
  EXPECT_EQ(c.app.carousel_index, 3u);  // wraps to the map
  c.h.scroll(ImVec2(600, 400), -0.2f);  // too small a turn
  EXPECT_EQ(c.app.carousel_index, 3u);
  c.h.scroll(ImVec2(600, 400), -1.0f);
  EXPECT_EQ(c.app.carousel_index, 0u);
  EXPECT_TRUE(c.app.carousel_open);

  // Let the easing settle, then click a back card: selected, not activated.
  for (int i = 0; i < 60; ++i) c.h.run();
  EXPECT_NEAR(std::fmod(c.app.carousel_scroll + 0.5f, 4.0f) - 0.5f, 0.0f, 0.01f);  // at 0, or just below 4
  const ImVec2 vp = ImGui::GetMainViewport()->WorkSize;
  const float W = vp.x, H = vp.y;
  const ImVec2 B(W / 2 - 0.09f * W, H / 2 + 0.07f * H);
  // Card 1 sits one step up and right; its top-right corner is not covered by card 0.
  const ImVec2 back(B.x + 0.085f * W + 0.22f * W * 0.86f - 4, B.y - 0.06f * H - 0.25f * H * 0.86f + 4);
  c.h.click(back);
  EXPECT_EQ(c.app.carousel_index, 1u);
  EXPECT_TRUE(c.app.carousel_open);
  for (int i = 0; i < 60; ++i) c.h.run();
  c.h.click(B);  // the front card, now the selected one
  EXPECT_FALSE(c.app.carousel_open);
  EXPECT_EQ(c.front(), "###plot_window1");

  // Esc closes; a click outside every card closes.
  c.app.carousel_open = true;
  c.h.run();
  c.key(SDL_SCANCODE_ESCAPE, false);
  EXPECT_FALSE(c.app.carousel_open);
  c.app.carousel_open = true;
  c.h.run();
  c.h.click(ImVec2(5, H - 5));
  EXPECT_FALSE(c.app.carousel_open);
}

TEST(WindowPicker, EasingTakesTheShortWay) {
  // From the last item to the first: forward by one, across the wrap.
  CarouselEase e = carousel_ease(3.0f, 0, 4, 0.05f);
  EXPECT_NEAR(e.scroll, 3.6f, 1e-5);
  EXPECT_TRUE(e.more);
  e = carousel_ease(3.9f, 0, 4, 0.05f);
  EXPECT_NEAR(e.scroll, 3.96f, 1e-5);
  e = carousel_ease(3.99f, 0, 4, 0.1f);  // a whole step lands on it, wrapped into [0, n)
  EXPECT_NEAR(e.scroll, 0.0f, 1e-5);
  EXPECT_FALSE(carousel_ease(1.0f, 1, 4, 0.016f).more);
}

TEST(WindowPicker, TileLayoutShowsThePaneTab) {
  Carousel c(2, true);
  c.app.mode = LayoutMode::Tiles;
  // A tab group holding the three panes, the first one shown.
  PaneTree tree;
  tiles::Container tabs;
  tabs.kind = tiles::ContainerKind::Tabs;
  for (const Pane& p : {Pane{0, 0}, Pane{0, 1}, Pane{1, 0}}) {
    const tiles::TileId t = tree.layout.add_pane();
    tree.panes.emplace(t, p);
    tabs.children.push_back(t);
  }
  tabs.active = tabs.children[0];
  tree.layout.root = tree.layout.add_container(tabs);
  tab_tiles(c.app, c.app.active_tab) = std::move(tree);
  c.key(SDL_SCANCODE_TAB, true, true);  // the map
  c.h.io().KeyCtrl = false;
  c.h.run(2);
  const PaneTree& t = *tab_tiles(c.app, c.app.active_tab);
  EXPECT_EQ(t.layout.container(*t.layout.root)->active, *t.find_pane(Pane{1, 0}));
}

}  // namespace
}  // namespace tv
