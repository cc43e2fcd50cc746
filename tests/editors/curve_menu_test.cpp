// Curve menus: the curve's own filter, moving a curve to another channel, areas, the X/Y and
// PSD curve menus and the instruments' channel list.
#include <gtest/gtest.h>

#include "editors/curve_menu.h"
#include "support/gui_harness.h"
#include "ui/channel_panel_support.h"

namespace tv {
namespace {

using namespace test;

// The unit has spaces around it so that the label "oil_p [bar]" shows them trimmed.
Dataset two_channels() {
  Dataset ds;
  ds.time = {0.0, 0.1, 0.2, 0.3, 0.4, 0.5};
  ds.channels = {make_channel("speed", {0, 10, 0, 10, 0, 10}),
                 make_channel("oil_p", {1, 2, 3, 4, 5, 6})};
  ds.channels[1].cal = ChannelCal{1.0, 0.0, " bar "};
  return ds;
}

// Shows one menu at a time, with its content in body, which the test supplies through open.
// Calling an empty std::function throws, so body has to be set before the menu is drawn. The
// bodies capture locals by reference, which lets a test change an index or the curves between
// frames.
struct CurveMenuHost {
  GuiHarness h;
  English en;
  Dataset ds = two_channels();
  std::vector<PlotCurve> curves;
  std::function<void()> body;
  std::unique_ptr<MenuHost<GuiHarness>> menu;
  CurveMenuHost() {
    curves.push_back(new_plot_curve(ds, 0, CurveColor{9, 8, 7, 255}));
    menu = std::make_unique<MenuHost<GuiHarness>>(h, [this] { body(); });
  }
  void open(std::function<void()> b) {
    body = std::move(b);
    menu->open_menu();
  }
  // Opens a submenu of the menu by its label and returns its window.
  ImGuiWindow* submenu(const std::string& label) {
    h.click(menu->item(label));
    h.run();
    // ImGui names submenu windows with this prefix; the frame run before the lookup gives the
    // submenu time to be drawn.
    return window_named_like("##Menu_");
  }
};

TEST(CurveMenu, SignalFilterAppliesToTheCurveAtOnce) {
  CurveMenuHost c;
  c.open([&] { signal_filter_entry(c.ds, c.curves[0]); });
  // ImGui takes the ID from ### onwards, so the visible text can change without losing the item.
  ImGuiWindow* sub = c.submenu(ui_text("⚙") + "###signal_filter");
  ASSERT_TRUE(sub);
  c.h.click(centre(c.h, str_id(sub->ID, "lowpass/" + ui_text("Low-pass"))));
  EXPECT_EQ(c.curves[0].filter, Filter::low_pass(5.0));
  ASSERT_TRUE(c.curves[0].display_values);         // refreshed in the frame of the pick
  EXPECT_TRUE(c.ds.channels[0].filter.is_none());  // the channel keeps its own filter
}

TEST(CurveMenu, ChannelEntryMovesTheCurveAndKeepsItsSettings) {
  CurveMenuHost c;
  c.curves[0].filter = Filter::moving_average(200.0);
  c.curves[0].ref_lines = {RefLine::custom(3.0)};
  std::size_t index = 5;  // past the end first
  c.open([&] { channel_entry(c.ds, "Channel", c.curves, index); });
  // First the pick arrives with an index beyond the single curve and changes nothing; the menu
  // then has to be opened again for the second round, where index 0 moves the curve.
  for (std::size_t at : {std::size_t{5}, std::size_t{0}}) {
    index = at;
    ImGuiWindow* sub = c.submenu("Channel");
    ASSERT_TRUE(sub);
    ImGuiWindow* list = window_named_like("##chan_picker_list");
    ASSERT_TRUE(list);
    // Rows are identified by channel index, then name: 1 is oil_p.
    c.h.click(centre(c.h, str_id(int_id(list->ID, 1), "oil_p")));
    c.h.run();
    if (at == 5) {
      EXPECT_EQ(c.curves[0].channel_index, 0u);
      c.menu->open_menu();
    }
  }
  EXPECT_EQ(c.curves[0].channel_index, 1u);
  EXPECT_EQ(c.curves[0].color, (CurveColor{9, 8, 7, 255}));
  EXPECT_EQ(c.curves[0].filter, Filter::moving_average(200.0));
  EXPECT_EQ(c.curves[0].ref_lines, (std::vector<RefLine>{RefLine::custom(3.0)}));
}

TEST(CurveMenu, AreaChoiceStoresTheIndexAndCloses) {
  CurveMenuHost c;
  std::uint64_t area = 0;
  c.open([&] { curve_area_menu(3, area); });
  EXPECT_TRUE(shows(c.menu->log, "Area 3"));
  c.h.click(c.menu->item("Area 2##area1"));
  c.h.run();
  // Labels count from 1, the stored value from 0.
  EXPECT_EQ(area, 1u);
  EXPECT_FALSE(c.menu->open);
}

TEST(CurveMenu, RemoveOfferedToXyOnlyWithTwoCurvesToPsdAlways) {
  CurveMenuHost c;
  std::optional<CalEditRequest> slot;
  std::optional<std::size_t> removal;
  c.open([&] { curve_menu_ui(c.curves, 0, c.ds, slot, 1, false, removal); });
  EXPECT_FALSE(shows(c.menu->log, "Remove"));
  EXPECT_FALSE(shows(c.menu->log, "top/bottom %"));
  // Hiding keeps the menu open.
  c.h.click(c.menu->item("Hide  (H)"));
  c.h.run();
  EXPECT_TRUE(c.curves[0].hidden);
  EXPECT_TRUE(c.menu->open);

  c.curves.push_back(new_plot_curve(c.ds, 1, CurveColor{}));
  // Replaces the body of the menu that is still open, so the next frame draws the second curve's
  // entries.
  c.body = [&] { curve_menu_ui(c.curves, 1, c.ds, slot, 1, true, removal); };
  c.h.run();
  EXPECT_TRUE(shows(c.menu->log, "top/bottom %"));
  c.h.click(c.menu->item("Remove"));
  c.h.run();
  // The menu reports the index and leaves the erasing to its caller, here the resize below.
  EXPECT_EQ(removal, 1u);
  EXPECT_FALSE(c.menu->open);

  c.curves.resize(1);
  removal.reset();
  // This entry offers Remove even for a single curve.
  c.open([&] { remove_window_curve(c.curves, 0, c.ds, slot, removal); });
  c.h.click(c.menu->item("Remove"));
  EXPECT_EQ(removal, 0u);
}

TEST(CurveMenu, ChannelsSectionRemovesARowAtOnce) {
  GuiHarness h;
  English en;
  Dataset ds = two_channels();
  PlotWindow w = new_plot_window(0, "gauges",
                                 {new_plot_curve(ds, 0, {}), new_plot_curve(ds, 1, {})}, YLayout{});
  std::string log;
  bool removed = false;
  h.set_frame([&] {
    log = logged_text([&] {
      ImGui::SetNextWindowPos(ImVec2(20, 20));
      ImGui::Begin("Settings");
      // Accumulated, since a later frame without a removal would otherwise overwrite the true
      // result.
      removed |= channels_list_section(w, ds);
      ImGui::End();
    });
  });
  h.run(2);
  EXPECT_TRUE(shows(log, "oil_p [bar]"));
  ImGuiWindow* win = window_named_like("Settings");
  h.click(centre(h, str_id(int_id(win->ID, 0), ui_text("×"))));
  EXPECT_TRUE(removed);
  ASSERT_EQ(w.curves.size(), 1u);
  EXPECT_EQ(w.curves[0].channel_index, 1u);
  // The remaining curve has moved up to row 0, so the same ID now removes it.
  h.click(centre(h, str_id(int_id(win->ID, 0), ui_text("×"))));
  h.run();
  EXPECT_TRUE(w.curves.empty());
  EXPECT_TRUE(shows(log, "(drag from the panel)"));
}

}  // namespace
}  // namespace tv
