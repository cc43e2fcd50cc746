// Window creators and the GPS layout.
#include <gtest/gtest.h>

#include "app/laps.h"
#include "app/rebind.h"
#include "app/requests.h"
#include "app/tabs.h"
#include "app/window_creators.h"
#include "shell/window_host.h"
#include "workspace_fixture.h"

namespace tv {
namespace {

// Runs the window creators, the GPS layout and later curve updates on an App filled by the shared
// fixture, and checks the titles, ids, curves and ranges that result. Every recording has 50
// samples and its channels are ramps of slope 1, 2, 3 and so on in list order, so an expected
// value follows from a channel's position and a sample index. The first tests read the whole
// recording. The later ones first select a lap, and then expect curves to be built from the lap
// view that app.source() supplies, not from the full dataset.
TEST(Creators, TitlesIdsKindsAndLanguage) {
  test::English en;
  App app;
  test::reset_app(app, std::nullopt);
  add_xy_window(app);  // no recording: nothing at all
  EXPECT_TRUE(app.windows.empty());
  EXPECT_EQ(app.next_window_id, 0u);

  test::reset_app(app, test::small_recording({"a"}));
  add_xy_window(app);
  add_xy_window(app);
  add_numeric_table_window(app);
  // The instrument creator takes its kind and title from the caller, while the other creators used
  // here supply their own.
  add_instrument_window(app, WindowKind::Gauge, tr("Jauges", "Gauges"));
  ASSERT_EQ(app.windows.size(), 4u);
  EXPECT_EQ(app.windows[0].title, "X/Y — #0");
  EXPECT_EQ(app.windows[1].title, "X/Y — #1");
  EXPECT_EQ(app.windows[2].title, "Numeric table — #2");
  EXPECT_EQ(app.windows[2].kind, WindowKind::Table);
  EXPECT_EQ(app.windows[3].kind, WindowKind::Gauge);
  EXPECT_EQ(app.windows[0].y_layout.kind, YLayout::Kind::Overlay);
  EXPECT_EQ(app.next_window_id, 4u);

  UI_LANG = 0;
  // Four windows exist at this point, so a title ending in #6 shows that the number comes from the
  // counter and not from the window count.
  app.next_window_id = 6;  // as after a layout of five windows and a map
  add_histogram_window(app);
  EXPECT_EQ(app.windows.back().title, "Histogramme — #6");
  UI_LANG = 1;
  EXPECT_EQ(app.windows.back().title, "Histogramme — #6");  // a title keeps its language
}

TEST(Creators, GgStartsOnAccYThenAccXOnlyWhenBothExist) {
  App app;
  // With acc_y absent the window still opens, but without curves: one axis alone is not plotted.
  test::reset_app(app, test::small_recording({"acc_x", "speed"}));
  add_gg_window(app);
  ASSERT_EQ(app.windows.size(), 1u);
  EXPECT_EQ(app.windows[0].kind, WindowKind::Gg);
  EXPECT_TRUE(app.windows[0].curves.empty());

  test::reset_app(app, test::small_recording({"acc_x", "acc_y"}));
  add_gg_window(app);
  ASSERT_EQ(app.windows[0].curves.size(), 2u);
  // The recording lists acc_x first, so index 1 is acc_y: curve order follows the roles in the
  // plot, not the channel order.
  EXPECT_EQ(app.windows[0].curves[0].channel_index, 1u);
  EXPECT_EQ(app.windows[0].curves[0].color, palette_colour(0));
  EXPECT_EQ(app.windows[0].curves[1].channel_index, 0u);
  EXPECT_EQ(app.windows[0].curves[1].color, palette_colour(1));
}

TEST(Creators, GpsLayoutTab) {
  test::English en;
  App app;
  test::reset_app(app, test::small_recording({"speed"}));
  add_gps_layout_tab(app);
  EXPECT_EQ(app.status, "No GPS channels (gps_*) in this file.");
  EXPECT_EQ(app.tabs.size(), 1u);

  // Speed alone: one curve on a fixed range; speed and fused speed: lanes.
  test::reset_app(app, test::small_recording({"gps_speed_kmh", "gps_alt", "altitude", "x"}));
  add_gps_layout_tab(app);
  ASSERT_EQ(app.tabs.size(), 2u);
  EXPECT_EQ(app.tabs[1].name, "GPS");
  EXPECT_EQ(app.active_tab, 1u);
  ASSERT_EQ(app.windows.size(), 2u);
  EXPECT_EQ(app.windows[0].title, "GPS speed — #0");
  EXPECT_EQ(app.windows[0].kind, WindowKind::Time);
  // gps_speed_kmh is the first channel, with slope 1, so its 50 samples run from 0 to 49 and the
  // fixed range matches them exactly.
  EXPECT_EQ(app.windows[0].y_layout, YLayout::shared_fixed(0.0, 49.0));
  EXPECT_EQ(app.windows[1].title, "Altitude — #1");
  EXPECT_EQ(app.windows[1].y_layout.kind, YLayout::Kind::Lanes);
  EXPECT_EQ(app.windows[1].curves[1].color, palette_colour(1));
  // No latitude / longitude: a map all the same, on the usual names, with an empty track.
  ASSERT_TRUE(app.map);
  EXPECT_EQ(app.map->lat_name, "gps_lat");
  EXPECT_TRUE(app.map->track.empty());
  // The map draws its id from the same counter as the windows: they took 0 and 1, it takes 2, and
  // 3 is next.
  EXPECT_EQ(app.map->id, 2u);
  EXPECT_EQ(app.next_window_id, 3u);
  EXPECT_EQ(app.tile_frames, 3);
}

// A recording of 49 s whose speed is calibrated (×2), cut at 20 s with the second lap selected:
// the windows show the view 20 … 49 s, where the speed runs 40 … 98.
void select_second_lap(App& app) {
  test::reset_app(app, test::small_recording({"gps_speed_kmh", "acc_y", "acc_x"}));
  // Replaces the fixture's 0.1 s steps, which would end at 4.9 s, with whole seconds, so that the
  // cut at 20 s falls on sample 20.
  for (std::size_t i = 0; i < app.dataset->time.size(); ++i) app.dataset->time[i] = double(i);
  app.dataset->channels[0].cal = ChannelCal{2.0, 0.0, "km/h"};
  app.lap_config.manual = {20.0};
  // Laps must exist before one is selected, and the refresh then builds the view from that
  // selection. One cut gives two laps, so index 1 is the part after 20 s.
  recompute_laps(app);
  ASSERT_EQ(app.laps.size(), 2u);
  app.selected_laps = {1};
  refresh_lap_selection(app);
  ASSERT_TRUE(app.lap_selection);
}

TEST(Creators, NewCurvesComeFromTheLapSelectionView) {
  test::English en;
  App app;
  select_second_lap(app);
  const std::size_t view_len = app.lap_selection->time.size();
  // Without a strictly shorter view, the size checks below would also pass for curves built from
  // the full recording.
  ASSERT_LT(view_len, app.dataset->time.size());

  add_gps_layout_tab(app);
  ASSERT_FALSE(app.windows.empty());
  const PlotCurve& speed = app.windows[0].curves.at(0);
  EXPECT_DOUBLE_EQ(speed.value_min, 40.0);
  EXPECT_DOUBLE_EQ(speed.value_max, 98.0);
  EXPECT_EQ(curve_values(speed, *app.source()).size(), view_len);
  EXPECT_EQ(app.windows[0].y_layout, YLayout::shared_fixed(40.0, 98.0));

  add_gg_window(app);
  const PlotCurve& lat = app.windows.back().curves.at(0);  // acc_y: 2 × i over the view
  EXPECT_DOUBLE_EQ(lat.value_min, 40.0);
  EXPECT_EQ(curve_values(lat, *app.source()).size(), view_len);
}

TEST(Creators, CalibrationEditWhileLapsAreSelectedReachesTheView) {
  App app;
  select_second_lap(app);
  add_gps_layout_tab(app);
  PlotWindow& w = app.windows[0];
  // The request names channel 0 and sits on the window until apply_calibration_edits takes it up.
  w.cal_edit_request = CalEditRequest{0, ChannelCal{3.0, 1.0, "mph"}};
  apply_calibration_edits(app);
  EXPECT_EQ(app.dataset->channels[0].cal, (ChannelCal{3.0, 1.0, "mph"}));
  // The view (read by the curve menu's editor) carries the edit, and the curve shows it.
  EXPECT_EQ(app.lap_selection->channels[0].cal, (ChannelCal{3.0, 1.0, "mph"}));
  // The new calibration applies to the raw ramp, not on top of the old one: 3 × 20 + 1 = 61 at the
  // start of the view and 3 × 49 + 1 = 148 at its end.
  EXPECT_DOUBLE_EQ(app.windows[0].curves[0].value_min, 61.0);
  EXPECT_DOUBLE_EQ(app.windows[0].curves[0].value_max, 148.0);
}

TEST(Creators, RebindAfterANewChannelUsesTheLapSelectionView) {
  App app;
  select_second_lap(app);
  add_gps_layout_tab(app);
  // The snapshot is taken before the channel list changes, so the rebind works from the earlier
  // state of the workspace.
  const WorkspaceSnapshot snap = snapshot_workspace(app);
  // The 50 values match the full recording's time axis. The lap view is shorter and must gain the
  // channel through the rebind.
  add_derived_channel(*app.dataset, "extra", std::vector<double>(50, 1.0), std::nullopt, "");
  rebind_workspace(app, snap);
  ASSERT_TRUE(app.lap_selection);
  EXPECT_TRUE(find_exact_channel(*app.lap_selection, "extra"));
  const PlotCurve& speed = app.windows[0].curves.at(0);
  // A curve rebuilt from the full recording would start at 0 instead of 40.
  EXPECT_DOUBLE_EQ(speed.value_min, 40.0);
  EXPECT_EQ(curve_values(speed, *app.source()).size(), app.lap_selection->time.size());
}

}  // namespace
}  // namespace tv
