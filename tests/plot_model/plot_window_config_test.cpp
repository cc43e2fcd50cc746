/*
 * Converts plot windows to their saved configs and back and checks that no setting is lost on the
 * way. Loading looks channels up by name in a dataset, drops curves whose channel is absent, and
 * takes a window id from a counter the caller owns. Saving turns channel indices back into names.
 * One test also passes the config through JSON and compares the settings structs that window and
 * config share.
 */
#include <gtest/gtest.h>

#include "plot_model/plot_window_config.h"
#include "settings/window_settings_json.h"

namespace tv {
namespace {

// Speed has no calibration and rpm is scaled by 2, so a curve on rpm needs converted values of its
// own, while a plain curve on speed can show the channel's values directly.
Dataset two_channels() {
  Dataset ds;
  ds.time = {0, 1, 2, 3};
  for (const char* name : {"speed", "rpm"}) {
    Channel c;
    c.name = name;
    c.values = {1, 2, 3, 4};
    ds.channels.push_back(c);
  }
  ds.channels[1].cal = ChannelCal{2.0, 0.0, "rpm"};
  return ds;
}

CurveConfig curve(const char* channel) {
  CurveConfig c;
  c.channel = channel;
  return c;
}

TEST(WindowConfigConversion, LoadThenSaveKeepsEverySetting) {
  const Dataset ds = two_channels();
  WindowConfig cfg;
  cfg.title = "Engine";
  // A setting that the conversion forgets comes back as its default, so the final comparison
  // notices the loss just where the value set here differs from that default. A new setting needs
  // such a value here too.
  cfg.y_layout = YLayout::shared_fixed(-3, 7);
  CurveConfig c = curve("rpm");
  c.color = {1, 2, 3, 4};
  c.filter = Filter::moving_average(40);
  c.y_mode = CurveYMode::fixed(0, 9000);
  c.hidden = true;
  c.shift_x = 1.5;
  c.ref_lines = {RefLine{RefLine::Kind::Max, 0}, RefLine::custom(6500)};
  c.area = 1;
  c.man_top = 0.2f;
  c.man_bottom = 0.7f;
  c.best_fit = 3;
  c.x_axis = 1;
  // The curves are listed in the opposite order to the channels, so the later check for index 1 on
  // the first curve proves a lookup by name, not by position.
  cfg.curves = {c, curve("speed")};
  cfg.kind = WindowKind::Psd;  // settings of the other instruments are kept too
  cfg.rect = RectFrac{0.1f, 0.2f, 0.3f, 0.4f};
  cfg.cursor_mode = CursorStyle::SingleCross;
  cfg.value_mode = ValuePlacement::Follow;
  cfg.step_ms = 2.5;
  cfg.snap_auto = cfg.show_minmax = cfg.fx3d = cfg.xy_points = cfg.hist_overlay = true;
  cfg.area_heights = {2.0f, 1.0f};
  cfg.fx3d_yaw = 0.1f, cfg.fx3d_pitch = 0.2f, cfg.fx3d_zoom = 3.0f;
  cfg.xy_mode = XyMode::Percent;
  cfg.xy_marker = MarkerShape::Asterisk;
  cfg.xy_point_radius = 5.0f;
  cfg.xy_point_filled = cfg.hist_percent = cfg.hist_follow = cfg.psd_db = cfg.psd_follow = false;
  cfg.rain_follow = cfg.gg_follow = cfg.bars_follow = cfg.xyz_follow = false;
  cfg.xy_x_curves = {curve("speed")};
  cfg.table_hz = 25;
  cfg.hist_bins = 12;
  cfg.psd_nfft = 4096;
  cfg.psd_window = PsdWindow::Rect;
  cfg.rain_nfft = 512;
  cfg.rain_db = 60;
  cfg.gg_max = 2.5;
  cfg.trend_stat = TrendStat::Range;
  cfg.xyz_yaw = 1, cfg.xyz_pitch = 2, cfg.xyz_zoom = 3;
  cfg.xyz_persp = cfg.xyz_connect = true;

  // Starting at 7 shows that the window takes the counter's present value and then advances it: id
  // 7, next 8.
  std::uint64_t next = 7;
  auto w = window_from_config(cfg, ds, next, true);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->id, 7u);
  EXPECT_EQ(next, 8u);
  EXPECT_EQ(w->layout_rect, cfg.rect);
  EXPECT_FALSE(w->placement);  // until the frame places the window
  ASSERT_EQ(w->curves.size(), 2u);
  EXPECT_EQ(w->curves[0].channel_index, 1u);
  ASSERT_TRUE(w->curves[0].display_values);  // calibration and the curve's filter applied
  EXPECT_EQ(w->xy_x_curves.size(), 1u);
  // Does what the frame would do on placing the window, so that the config saved next can carry
  // the same rectangle as cfg.
  w->placement = w->layout_rect;
  EXPECT_EQ(window_to_config(*w, ds), cfg);
}

TEST(WindowConfigConversion, MissingChannelsAndEmptyAreas) {
  const Dataset ds = two_channels();
  WindowConfig cfg;
  cfg.title = "t";
  cfg.curves = {curve("gone"), curve("speed"), curve("Speed")};  // exact names only
  std::uint64_t next = 0;
  auto w = window_from_config(cfg, ds, next, true);
  ASSERT_TRUE(w);
  ASSERT_EQ(w->curves.size(), 1u);
  EXPECT_EQ(w->area_heights, std::vector<float>{1.0f});

  cfg.curves = {curve("gone")};
  for (WindowKind k : {WindowKind::Time, WindowKind::Xy, WindowKind::Table}) {
    cfg.kind = k;
    EXPECT_FALSE(window_from_config(cfg, ds, next, true));
  }
  EXPECT_EQ(next, 1u);  // dropped windows take no id
  // Unlike the kinds above, these calls pass false as the last argument and get a window without
  // curves. Both windows take an id, so the counter goes from 1 to 3.
  for (WindowKind k : {WindowKind::Histogram, WindowKind::Gauge}) {
    cfg.kind = k;
    auto kept = window_from_config(cfg, ds, next, false);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->curves.empty());
  }
  EXPECT_EQ(next, 3u);
  // A curve whose index went past the channel list is saved with an empty name.
  PlotCurve stale = *curve_from_config(curve("speed"), ds);
  stale.channel_index = 5;
  EXPECT_EQ(curve_to_config(stale, ds).channel, "");
}

// Every shared setting travels window → record → JSON → record → window in the one struct.
TEST(WindowConfigConversion, SettingsRoundTripThroughTheSharedStructs) {
  const Dataset ds = two_channels();
  WindowSettings s;
  s.kind = WindowKind::Rainfall;
  s.cursor_mode = CursorStyle::Intersection;
  s.value_mode = ValuePlacement::Left;
  s.step_ms = 0.5;
  s.snap_auto = s.show_minmax = s.fx3d = s.xy_points = s.hist_overlay = true;
  // The fractions in s and cs are exact in binary, such as 1.25 or -0.5, so the equality checks
  // after the JSON step do not hinge on rounding.
  s.fx3d_yaw = 1.25f, s.fx3d_pitch = -0.5f, s.fx3d_zoom = 4.0f;
  s.xy_mode = XyMode::Percent;
  s.xy_marker = MarkerShape::Asterisk;
  s.xy_point_radius = 7.5f;
  s.xy_point_filled = s.hist_percent = s.hist_follow = s.psd_db = s.psd_follow = false;
  s.rain_follow = s.gg_follow = s.bars_follow = s.xyz_follow = false;
  s.table_hz = 25.0;
  s.hist_bins = 77;
  s.psd_nfft = 2048;
  s.psd_window = PsdWindow::Rect;
  s.rain_nfft = 1024;
  s.rain_db = 55.0f;
  s.gg_max = 3.5;
  s.trend_stat = TrendStat::Range;
  s.xyz_yaw = 0.25f, s.xyz_pitch = 0.75f, s.xyz_zoom = 2.0f;
  s.xyz_persp = s.xyz_connect = true;
  CurveSettings cs;
  cs.color = {9, 8, 7, 6};
  cs.filter = Filter::moving_average(12);
  cs.y_mode = CurveYMode::fixed(-1, 1);
  cs.hidden = true;
  cs.shift_x = -0.25;
  cs.ref_lines = {RefLine::custom(0.5)};
  cs.area = 2;
  cs.man_top = 0.25f;
  cs.man_bottom = 0.5f;
  cs.best_fit = 2;
  cs.x_axis = 1;
  // If either struct equalled its defaults, a conversion that dropped everything would still pass.
  // These guards prove that at least one field differs, not that all do.
  ASSERT_FALSE(s == WindowSettings{});
  ASSERT_FALSE(cs == CurveSettings{});

  PlotWindow w = new_plot_window(0, "w", {new_plot_curve(ds, 0, {1, 1, 1, 1})}, YLayout{});
  // settings_of gives access to the shared part inside the window or curve, so one assignment
  // replaces all of it, including the colour given to new_plot_curve above. The curve's channel
  // index stays 0.
  settings_of(w) = s;
  settings_of(w.curves[0]) = cs;
  const auto record = from_json<WindowConfig>(to_json(window_to_config(w, ds)));
  // Reading JSON can fail, so the result has to be checked before value() is used below.
  ASSERT_TRUE(record);
  std::uint64_t next = 0;
  const auto back = window_from_config(record.value(), ds, next, true);
  ASSERT_TRUE(back);
  EXPECT_TRUE(settings_of(*back) == s);
  ASSERT_EQ(back->curves.size(), 1u);
  EXPECT_TRUE(settings_of(back->curves[0]) == cs);
  // Checking the record as well shows where a setting went missing: if this fails, the loss came
  // before window_from_config ran.
  EXPECT_TRUE(settings_of(record.value().curves[0]) == cs);

  // Defaults come from the same struct on both sides.
  EXPECT_TRUE(settings_of(new_plot_window(0, "", {}, YLayout{})) == settings_of(WindowConfig{}));
  EXPECT_TRUE(settings_of(PlotCurve{}) == settings_of(CurveConfig{}));
}

}  // namespace
}  // namespace tv
