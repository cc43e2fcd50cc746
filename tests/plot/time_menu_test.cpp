/*
 * Drives the time window's context menu as a user would, with clicks, hovers and drags in a
 * headless host, and then checks the fields of the PlotWindow it edits. TimeMenuHost draws the
 * plot and menu in each frame and finds a widget by popup depth and id path, so a submenu must be
 * opened by hovering its parent before its entries can be clicked. Two tests need no GUI and call
 * the range, label and removal functions directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plot/curve_menus.h"
#include "plot/time_menu.h"
#include "time_menu_support.h"

namespace tv {
namespace {

using test::English;
using test::TimeMenuHost;

// The positions of the texts in the log, which must come in this order.
void expect_in_order(const std::string& log, const std::vector<std::string>& texts) {
  // Each search starts one byte after the start of the previous match, so the same text listed
  // twice must occur twice. A failed ASSERT leaves only this helper; the calling test goes on.
  std::size_t at = 0;
  for (const std::string& t : texts) {
    const std::size_t found = log.find(ui_text(t), at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << t << "\n" << log;
    at = found + 1;
  }
}

TEST(TimeMenu, OpensOnRightClickAndFromTheGearWithItsEntriesInBothLanguages) {
  struct Case {
    unsigned char lang;
    bool touch;
    std::vector<std::string> entries;
  };
  // The dataset stores the unit as " km/h " with blanks, but the menu shows it trimmed in the
  // brackets; rpm has no unit and gets no brackets.
  const std::vector<std::string> en = {"Cursor", "Zoom", "Max & Min…  (Ctrl+M)", "Min/Max on graph  (Shift+M)",
                                       "Y layout", "Auto (visible range)", "Fixed", "Overlay", "Lanes", "Manual",
                                       "Areas", "3D view (per-curve planes)", "🏁  Split lap at cursor", "Curves",
                                       "● speed [km/h]", "● rpm"};
  const std::vector<std::string> fr = {"Curseur", "Zoom", "Max & Min…  (Ctrl+M)", "Min/Max sur le tracé  (Maj+M)",
                                       "Disposition Y", "Auto (zone visible)", "Fixe", "Superposé", "Décalé",
                                       "Manuel", "Zones", "Vue 3D (plans par courbe)",
                                       "🏁  Couper le lap au curseur", "Courbes", "● speed [km/h]", "● rpm"};
  for (const Case& c : {Case{1, false, en}, Case{0, false, fr}, Case{1, true, en}}) {
    // 1 is English and 0 is French. The language is set before the host is built because its
    // constructor already draws frames.
    const unsigned char saved = UI_LANG;
    UI_LANG = c.lang;
    TimeMenuHost m;
    m.touch = c.touch;
    // touch changes after the constructor has drawn, so the gear needs new frames before open_menu
    // can look up its window.
    m.h.run(2);
    ASSERT_FALSE(m.menu_open());
    m.open_menu();
    ASSERT_TRUE(m.menu_open()) << "touch " << c.touch;
    expect_in_order(m.texts(), c.entries);
    UI_LANG = saved;
  }
}

TEST(TimeMenu, TopLevelEntriesWriteTheWindowAndCloseAsTheyShould) {
  English en;
  TimeMenuHost m;
  m.open_menu();
  // Min/Max on graph keeps the menu open and toggles each time.
  m.click(0, {"time_menu", "Min/Max on graph  (Shift+M)##minmax_marks"});
  EXPECT_TRUE(m.w.show_minmax);
  ASSERT_TRUE(m.menu_open());
  m.click(0, {"time_menu", "Min/Max on graph  (Shift+M)##minmax_marks"});
  EXPECT_FALSE(m.w.show_minmax);
  // After ### ImGui builds the id from that part alone, so the visible text does not matter here.
  // With ## the whole label counts and must match the menu's text exactly.
  m.click(0, {"time_menu", "3D view (per-curve planes)###fx3d"});
  EXPECT_TRUE(m.w.fx3d);
  ASSERT_TRUE(m.menu_open());
  // Max & Min closes the menu; the window appears.
  m.click(0, {"time_menu", "Max & Min…  (Ctrl+M)##minmax_window"});
  EXPECT_TRUE(m.w.minmax_window_open);
  EXPECT_FALSE(m.menu_open());
  // Split lap twice at the same cursor: the request holds that time each time.
  m.open_menu();
  m.click(0, {"time_menu", "🏁  Split lap at cursor##split"});
  // 0.25 is the cursor of the host, in seconds.
  EXPECT_EQ(m.w.cut_request, 0.25);
  EXPECT_FALSE(m.menu_open());
}

TEST(TimeMenu, CurveSubmenuHidesShiftsMovesAndRemovesTheCurve) {
  English en;
  TimeMenuHost m;
  m.w.area_heights = {1.0f, 1.0f, 1.0f};
  // The selection is on the curve after the one removed below, so its index has to follow from 1
  // to 0.
  m.w.selected_curve = 1;
  m.open_menu();
  // The 0 in the path is the curve's index, hashed as an int between the two labels.
  m.hover(0, {"time_menu", 0, "● speed [km/h]###curve"});
  ASSERT_NE(m.popup(1), nullptr);
  // Hiding keeps the submenu open.
  m.click(1, {"curve_menu", "Hide graph  (H)##hide"});
  EXPECT_TRUE(m.w.curves[0].hidden);
  ASSERT_NE(m.popup(1), nullptr);
  // X shift: a drag of the value, 0.01 s per point.
  const ImVec2 shift = centre(m.h, m.id(1, {"curve_menu", "##xshift"}));
  m.h.drag(shift, ImVec2(shift.x + 40, shift.y));
  // 40 points at 0.01 s are nominally 0.4 s; the wide bounds avoid depending on the exact travel
  // counted.
  EXPECT_GT(m.w.curves[0].shift_x, 0.1);
  EXPECT_LT(m.w.curves[0].shift_x, 0.6);
  // Area: three areas give Area 1 … 3; choosing Area 2 stores 1.
  ASSERT_TRUE(m.drawn(1, {"curve_menu", "Area: 1###area"}));
  m.hover(1, {"curve_menu", "Area: 1###area"});
  ASSERT_NE(m.popup(2), nullptr);
  // The visible number counts from 1 and the id suffix from 0, so Area 2 is area1. These entries
  // sit directly under the popup, without a group name in the path.
  m.click(2, {"Area 2##area1"});
  EXPECT_EQ(m.w.curves[0].area, 1u);
  // Remove the curve: the other moves up and keeps its selection.
  m.open_menu();
  m.hover(0, {"time_menu", 0, "● speed [km/h]###curve"});
  m.click(1, {"curve_menu", "Remove the curve##remove"});
  ASSERT_EQ(m.w.curves.size(), 1u);
  // Channel 1 is rpm, so the speed curve is the one that went.
  EXPECT_EQ(m.w.curves[0].channel_index, 1u);
  EXPECT_EQ(m.w.selected_curve, 0u);
  EXPECT_FALSE(m.menu_open());
}

TEST(TimeMenu, CurveSubmenuOffersAreaAndBandOnlyWhereTheyApply) {
  English en;
  TimeMenuHost m;
  m.w.y_layout = YLayout{YLayout::Kind::Lanes};
  m.open_menu();
  m.hover(0, {"time_menu", 1, "● rpm###curve"});
  // Must hold before the absence checks: without the submenu id() returns 0, and drawn() could be
  // false for the wrong reason.
  ASSERT_NE(m.popup(1), nullptr);
  EXPECT_FALSE(m.drawn(1, {"curve_menu", "Area: 1###area"}));
  EXPECT_FALSE(m.drawn(1, {"curve_menu", "##top"}));
  EXPECT_TRUE(m.drawn(1, {"curve_menu", "Reference line###ref_lines"}));

  // A second host for the other layout; m is not used again, since popup() reads the global ImGui
  // context.
  TimeMenuHost manual;
  manual.w.y_layout = YLayout{YLayout::Kind::Manual};
  manual.open_menu();
  manual.hover(0, {"time_menu", 1, "● rpm###curve"});
  EXPECT_TRUE(manual.drawn(1, {"curve_menu", "##top"}));
}

TEST(TimeMenu, CurveFixedScaleFreezesTheRangeItShowsNow) {
  const Dataset ds = test::menu_dataset();
  // A new curve scales to its whole series, so the visible range plays no part until the mode is
  // AutoVisible. A curve that is already fixed keeps its limits, even where the data exceed them.
  PlotCurve c = new_plot_curve(ds, 0, {255, 0, 0, 255});
  // Whole series 0 … 9; visible over 0.05 … 0.35 s: 7, 9, 4.
  EXPECT_EQ(frozen_curve_range(c, ds, {0.05, 0.35}), CurveYMode::fixed(0.0, 9.0));
  c.y_mode = CurveYMode{CurveYMode::Kind::AutoVisible};
  EXPECT_EQ(frozen_curve_range(c, ds, {0.05, 0.35}), CurveYMode::fixed(4.0, 9.0));
  c.y_mode = CurveYMode::fixed(-2.0, 3.0);
  EXPECT_EQ(frozen_curve_range(c, ds, {0.05, 0.35}), CurveYMode::fixed(-2.0, 3.0));
}

TEST(TimeMenu, LabelsAndRemovalEdges) {
  Dataset ds = test::menu_dataset();
  // A unit made only of blanks counts as no unit, so the label has no brackets.
  ds.channels[1].cal = ChannelCal{1.0, 0.0, "   "};
  PlotCurve blank = new_plot_curve(ds, 1, {});
  EXPECT_EQ(curve_menu_label(blank, ds), "● rpm");
  blank.channel_index = 9;
  // Index 9 is past the two channels: the label keeps its bullet and has an empty name.
  EXPECT_EQ(curve_menu_label(blank, ds), "● ");

  PlotWindow w = new_plot_window(1, "T", {}, YLayout{});
  w.curves = {blank, blank, blank};
  w.selected_curve = 1;
  remove_window_curve_at(w, 1);
  // Removing the selected curve clears the selection instead of passing it to a neighbour.
  EXPECT_FALSE(w.selected_curve);
  remove_window_curve_at(w, 5);  // past the end: nothing
  EXPECT_EQ(w.curves.size(), 2u);
}

TEST(TimeMenu, CalibrationEditLeavesARequestInTheWindow) {
  English en;
  TimeMenuHost m;
  m.open_menu();
  m.hover(0, {"time_menu", 1, "● rpm###curve"});
  m.hover(1, {"curve_menu", "Calibration…###calibration"});
  ASSERT_NE(m.popup(2), nullptr);
  const ImVec2 slope = centre(m.h, m.id(2, {"calibration", "##slope"}));
  m.h.drag(slope, ImVec2(slope.x + 30, slope.y));
  // The edit arrives as a request in the window. Both ASSERTs guard the dereferences that follow,
  // since the request and the calibration inside it can each be empty.
  ASSERT_TRUE(m.w.cal_edit_request);
  EXPECT_EQ(m.w.cal_edit_request->channel_index, 1u);
  ASSERT_TRUE(m.w.cal_edit_request->cal);
  EXPECT_GT(m.w.cal_edit_request->cal->scale, 1.0);
}

}  // namespace
}  // namespace tv
