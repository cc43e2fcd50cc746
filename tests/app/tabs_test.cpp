// Tabs: switching keeps each tab's windows and map, adding, renaming and closing panels.
#include <gtest/gtest.h>

#include "app/tabs.h"
#include "app/window_creators.h"
#include "support/gui_harness.h"
#include "ui/tab_bar.h"
#include "workspace_fixture.h"

namespace tv {
namespace {

TabBarRequests req_select(std::size_t i) { TabBarRequests r; r.select = i; return r; }
TabBarRequests req_close(std::size_t i) { TabBarRequests r; r.close = i; return r; }
TabBarRequests req_rename(std::size_t i) { TabBarRequests r; r.start_rename = i; return r; }
TabBarRequests req_finish() { TabBarRequests r; r.finish_rename = true; return r; }
TabBarRequests req_add() { TabBarRequests r; r.add = true; return r; }

std::vector<std::string> names(const App& app) {
  std::vector<std::string> out;
  for (const Tab& t : app.tabs) out.push_back(t.name);
  return out;
}

TEST(Tabs, SwitchingMovesWindowsAndMapBetweenAppAndTabs) {
  test::English en;
  App app;
  test::reset_app(app, test::small_recording({"a"}));
  add_xy_window(app);
  add_psd_window(app);
  app.map = MapView{};
  app.map->id = 7;
  add_panel(app);
  EXPECT_EQ(names(app), (std::vector<std::string>{"Panel 1", "Panel 2"}));
  EXPECT_EQ(app.active_tab, 1u);
  EXPECT_TRUE(app.windows.empty());
  EXPECT_FALSE(app.map);
  EXPECT_EQ(app.tabs[0].windows.size(), 2u);

  apply_tab_bar_requests(app, req_select(0));
  ASSERT_EQ(app.windows.size(), 2u);
  EXPECT_EQ(app.windows[0].title, "X/Y — #0");
  EXPECT_EQ(app.windows[1].title, "PSD analysis — #1");
  ASSERT_TRUE(app.map);
  EXPECT_EQ(app.map->id, 7u);
  EXPECT_TRUE(app.tabs[0].windows.empty());
  // Selecting the active tab or one past the end changes nothing.
  apply_tab_bar_requests(app, req_select(0));
  apply_tab_bar_requests(app, req_select(5));
  EXPECT_EQ(app.windows.size(), 2u);
  EXPECT_EQ(app.active_tab, 0u);
}

TEST(Tabs, CloseRenameAndNewPanelNames) {
  test::English en;
  App app;
  test::reset_app(app, std::nullopt);
  add_panel(app);
  add_panel(app);
  EXPECT_EQ(names(app), (std::vector<std::string>{"Panel 1", "Panel 2", "Panel 3"}));

  struct Case {
    std::size_t active, close, new_active;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {2, 2, 1, {"Panel 1", "Panel 2"}},   // the active last tab: the new last one
      {2, 0, 1, {"Panel 2", "Panel 3"}},   // before the active one: it moves down
      {0, 1, 0, {"Panel 1", "Panel 3"}},   // after the active one: it stays
      {1, 1, 1, {"Panel 1", "Panel 3"}},   // the active middle tab: the next takes its place
  };
  for (const Case& c : cases) {
    App a;
    test::reset_app(a, std::nullopt);
    add_panel(a);
    add_panel(a);
    apply_tab_bar_requests(a, req_select(c.active));
    a.windows.push_back(new_plot_window(42, "marker", {}, YLayout{}));
    apply_tab_bar_requests(a, req_close(c.close));
    EXPECT_EQ(names(a), c.left) << c.active << " " << c.close;
    EXPECT_EQ(a.active_tab, c.new_active);
    // The active tab's windows went back to its record before the close.
    const bool marker_kept = c.close != c.active;
    std::size_t found = 0;
    for (const Tab& t : a.tabs) found += t.windows.size();
    found += a.windows.size();
    EXPECT_EQ(found, marker_kept ? 1u : 0u);
  }

  // Closing Panel 2 then "+" gives Panel 3 again.
  apply_tab_bar_requests(app, req_close(1));
  apply_tab_bar_requests(app, req_add());
  EXPECT_EQ(names(app), (std::vector<std::string>{"Panel 1", "Panel 3", "Panel 3"}));
  // The last tab is never closed.
  App one;
  test::reset_app(one, std::nullopt);
  apply_tab_bar_requests(one, req_close(0));
  EXPECT_EQ(one.tabs.size(), 1u);

  // Renaming trims; blank keeps the old name; a select cancels a rename.
  apply_tab_bar_requests(app, req_rename(0));
  EXPECT_EQ(app.rename_text, "Panel 1");
  EXPECT_TRUE(app.rename_focus);
  app.rename_text = "  Laps  ";
  apply_tab_bar_requests(app, req_finish());
  EXPECT_EQ(app.tabs[0].name, "Laps");
  apply_tab_bar_requests(app, req_rename(0));
  app.rename_text = "   ";
  apply_tab_bar_requests(app, req_finish());
  EXPECT_EQ(app.tabs[0].name, "Laps");
  EXPECT_FALSE(app.renaming_tab);
  apply_tab_bar_requests(app, req_rename(1));
  apply_tab_bar_requests(app, req_select(0));
  EXPECT_FALSE(app.renaming_tab);

  UI_LANG = 0;
  add_panel(app);
  EXPECT_EQ(app.tabs.back().name, "Panneau 4");
}

TEST(TabBar, ButtonsCloseCrossesAndDoubleClickRename) {
  test::English en;
  test::GuiHarness h;
  App app;
  test::reset_app(app, std::nullopt);
  h.set_frame([&] {
    ImGui::SetNextWindowPos(ImVec2(0, 700));
    ImGui::SetNextWindowSize(ImVec2(1200, 60));
    ImGui::Begin("Bar", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    tab_bar_step(app);
    ImGui::End();
  });
  h.run(2);
  EXPECT_FALSE(h.rect_of("Bar", "0/\xC3\x97"));  // one tab: no ×
  h.click(h.center_of("Bar", "+"));
  h.run();
  ASSERT_EQ(app.tabs.size(), 2u);
  EXPECT_TRUE(h.rect_of("Bar", "0/\xC3\x97"));
  EXPECT_TRUE(h.rect_of("Bar", "1/\xC3\x97"));
  // A double click on the inactive first tab selects it and starts renaming it.
  h.double_click(h.center_of("Bar", "0/Panel 1"));
  EXPECT_EQ(app.active_tab, 0u);
  EXPECT_EQ(app.renaming_tab, 0u);
  h.run(2);
  h.type_text("X");
  h.press_key(SDL_SCANCODE_RETURN);
  h.run();
  EXPECT_FALSE(app.renaming_tab);
  EXPECT_EQ(app.tabs[0].name, "X");  // the focused field starts with its text selected
}

}  // namespace
}  // namespace tv
