/*
 * Checks the time plot at two levels. The first tests call the range, layout, text and trace
 * functions directly with small made-up recordings whose results can be worked out by hand. The
 * later ones draw whole windows through a host, send pointer and wheel input, and then read the
 * window state and the results left by the last frame. Windows given to one host share a dataset,
 * a cursor and a time range, so input in one shows up in the others once further frames have run.
 * Input tests therefore run frames first, to have a plot rectangle to aim at.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>

#include "data/csv.h"

#include "base/lang.h"
#include "platform/plot_theme.h"
#include "plot/time_plot.h"
#include "plot/time_plot_draw.h"
#include "plot/time_plot_overlays.h"
#include "time_plot_fixture.h"

namespace tv {
namespace {

using test::ramp_recording;
using test::time_window;
using test::TimePlotHost;

// The domain starts at 0 and is as long as the recording or, when traces are given, as the longest
// trace. Fewer than two samples span no time, so 0 to 1 stands in for them.
TEST(TimeDomain, RecordingTracesAndDegenerateAxes) {
  Dataset one;
  one.time = {5.0};
  EXPECT_EQ(time_domain(one, {}), (XRange{0.0, 1.0}));
  EXPECT_EQ(time_domain(Dataset{}, {}), (XRange{0.0, 1.0}));
  const Dataset ds = ramp_recording(11, 0.5);
  EXPECT_EQ(time_domain(ds, {}), (XRange{0.0, 5.0}));
  std::vector<CompareTrace> traces(2);
  traces[0].start = 10, traces[0].end = 40;
  traces[1].start = 3, traces[1].end = 13;
  // The recording's own 5 s no longer count once there are traces: 40 - 10 = 30 beats 13 - 3 = 10.
  EXPECT_EQ(time_domain(ds, traces), (XRange{0.0, 30.0}));
  traces = {CompareTrace{}};
  // A trace without length still gives a domain wider than zero, so code that divides by the span
  // has something to divide by.
  EXPECT_EQ(time_domain(ds, traces), (XRange{0.0, 1e-6}));
}

// A range that sticks out is shifted, not cut: -5 to 5 becomes 0 to 10 and keeps its width of 10.
// One wider than the domain becomes the domain, swapped ends are put in order, and a NaN end gives
// the whole domain.
TEST(TimeRange, ClampKeepsTheSpanInsideTheDomain) {
  const XRange d{0.0, 100.0};
  struct Case {
    XRange in, out;
  } cases[] = {
      {{10, 20}, {10, 20}},     {{-5, 5}, {0, 10}},       {{95, 105}, {90, 100}},
      {{-10, 200}, {0, 100}},   {{30, 20}, {20, 30}},     {{0, 100}, {0, 100}},
      {{NAN, 5}, {0, 100}},
  };
  for (const Case& c : cases) EXPECT_EQ(clamp_to_domain(c.in, d), c.out) << c.in.first << " " << c.in.second;
}

TEST(TimeRange, WheelZoomAboutTheClampedCursor) {
  // 400 points up divides the span by e; the cursor keeps its place.
  const XRange r = wheel_zoom_range({0.0, 100.0}, 25.0, 400.0, 1.0);
  // The new span is about 36.79. The cursor at 25 stood a quarter into the view and must still do
  // so, which puts the left end near 15.80.
  EXPECT_NEAR(r.second - r.first, 100.0 / std::exp(1.0), 1e-9);
  EXPECT_NEAR((25.0 - r.first) / (r.second - r.first), 0.25, 1e-12);
  // A cursor left of the view zooms about the left end; a pinch of 2 halves the span.
  const XRange p = wheel_zoom_range({10.0, 20.0}, -50.0, 0.0, 2.0);
  // The cursor at -50 is clamped to 10 before zooming, so the left end stays fixed and the span of
  // 10 shrinks to 5.
  EXPECT_DOUBLE_EQ(p.first, 10.0);
  EXPECT_DOUBLE_EQ(p.second, 15.0);
}

// Heights are weights, and a divider moves weight between two neighbours without changing their
// sum. Here the sum is 2, so the 8 % floor is 0.16. Moving 100 of 200 points would shift a weight
// of 1 and leave the lower area nothing, so it stops at 0.16. Each call goes on from the heights
// the one before left.
TEST(TimeAreas, DividerNeverSqueezesAnAreaBelowEightPercent) {
  std::vector<float> h{1.0f, 1.0f};
  resize_areas(h, 0, 100.0f, 200.0f);  // half the plot down: limited
  EXPECT_NEAR(h[0], 2.0 - 0.16, 1e-6);
  EXPECT_NEAR(h[1], 0.16, 1e-6);
  resize_areas(h, 0, -1000.0f, 200.0f);
  EXPECT_NEAR(h[0], 0.16, 1e-6);
  EXPECT_NEAR(h[1], 1.84, 1e-6);
  resize_areas(h, 1, 10.0f, 200.0f);  // no area below the last
  EXPECT_NEAR(h[1], 1.84, 1e-6);
}

// Slots are fractions of the plot height counted from the bottom, while the first curve or area
// lies at the top. The expected numbers below follow from that reversal.
TEST(TimeSlots, LayoutsAndAreas) {
  const Dataset ds = ramp_recording(11);
  PlotWindow w = time_window(ds, 1, {0, 1, 0}, YLayout{YLayout::Kind::Lanes});
  w.curves[1].hidden = true;  // keeps its lane
  EXPECT_TRUE(slots_in_use(w));
  auto s = curve_slots(w);
  ASSERT_EQ(s.size(), 3u);
  const double h = 1.0 / 3.0;
  // A lane is 1/3 high and keeps 6 % free below and 4 % above. Curve 0 has the top lane, so its
  // slot starts at 0.6867; curve 2 has the bottom one and ends at 0.32.
  EXPECT_NEAR(s[0].first, 2 * h + 0.06 * h, 1e-12);
  EXPECT_NEAR(s[1].first, h + 0.06 * h, 1e-12);
  EXPECT_NEAR(s[2].second, 0.96 * h, 1e-12);

  w.y_layout = YLayout{YLayout::Kind::Manual};
  // Manual positions count down from the top, so a slot runs from 1 - bottom to 1 - top. The
  // minimum height of 0.02 would push 0.99 past the end, so the top is held at 0.98 and the slot
  // becomes 0 to 0.02.
  w.curves[0].man_top = 0.99f;
  w.curves[0].man_bottom = 0.5f;
  s = curve_slots(w);
  EXPECT_NEAR(s[0].first, 0.0, 1e-6);   // bottom clamped to top + 0.02 = 1.0 from the top
  EXPECT_NEAR(s[0].second, 0.02, 1e-6);
  // Overlay: margin grows with the shown curves of the busiest area.
  w.y_layout = YLayout{YLayout::Kind::Overlay};
  // Two of the three curves count, because curve 1 is still hidden: two columns of 52 and 6 more
  // give 110.
  EXPECT_FLOAT_EQ(left_margin(w), 52.0f * 2 + 6.0f);

  // Two areas in a shared layout: 3 % insets, curve 2 past the last area joins it.
  w.y_layout = YLayout{};
  // Weights of 3 and 1 give the upper area 0.25 to 1 and the lower one 0 to 0.25. Each inset is 3
  // % of its own area's height, so slot 0 starts at 0.2725 and slot 2 ends at 0.2425.
  w.area_heights = {3.0f, 1.0f};
  w.curves[1].area = 1;
  w.curves[2].area = 7;
  EXPECT_TRUE(slots_in_use(w));
  // Stacked areas share one axis column, so two areas need no more than 52 + 6.
  EXPECT_FLOAT_EQ(left_margin(w), 58.0f);
  s = curve_slots(w);
  EXPECT_NEAR(s[0].first, 0.25 + 0.03 * 0.75, 1e-9);
  EXPECT_NEAR(s[2].second, 0.25 - 0.03 * 0.25, 1e-9);
  EXPECT_NEAR(map_to_slot(5.0, {0.0, 10.0}, {0.2, 0.4}), 0.3, 1e-12);
  // With room to spare the split lies at 100 + 58 + 4 = 162. In the narrow case the same margin
  // would take too much of the plot, so the split is held back to 120.
  EXPECT_FLOAT_EQ(plot_split(100.0f, 1000.0f, 58.0f), 162.0f);
  EXPECT_FLOAT_EQ(plot_split(100.0f, 180.0f, 58.0f), 120.0f);
}

// The ticks are multiples of a step of 1, 2 or 5 times a power of ten, starting at the first
// multiple inside the range. For -0.013 with step 0.002 that is -6 × 0.002 = -0.012, and writing
// that step takes 3 decimals.
TEST(TimeValueAxis, OneTwoFiveSteps) {
  struct Case {
    double lo, hi;
    float h;
    double step, first;
    int decimals;
  } cases[] = {
      {0.0, 100.0, 200.0f, 20.0, 0.0, 0},   // 5 intervals
      {0.0, 1.0, 40.0f, 0.5, 0.0, 1},       // at least 2 intervals
      {-0.013, 0.013, 480.0f, 0.002, -0.012, 3},
      {3.0, 3.0000001, 1000.0f, 1e-8, 3.0, 6},  // decimals capped at 6
  };
  for (const Case& c : cases) {
    const ValueAxisTicks t = value_axis_ticks(c.lo, c.hi, c.h);
    // The tolerances scale with the step, since the cases reach from steps of 20 down to 1e-8 and
    // no fixed tolerance would suit both.
    EXPECT_NEAR(t.step, c.step, c.step * 1e-9) << c.lo;
    ASSERT_FALSE(t.ticks.empty());
    EXPECT_NEAR(t.ticks.front(), c.first, c.step * 1e-6) << c.lo;
    EXPECT_LE(t.ticks.back(), c.hi + c.step * 1e-6);
    EXPECT_EQ(t.decimals, c.decimals) << c.lo;
    EXPECT_LE(t.ticks.size(), 64u);
  }
  // An empty or infinite span has no usable step, so the list comes back empty and the caller must
  // cope with no ticks.
  EXPECT_TRUE(value_axis_ticks(1.0, 1.0, 100).ticks.empty());
  EXPECT_TRUE(value_axis_ticks(0.0, INFINITY, 100).ticks.empty());
}

TEST(TimeReadouts, TextsAndTimeBox) {
  // UI_LANG is a global that other tests set too, so it is fixed here before texts are compared.
  UI_LANG = 1;
  EXPECT_EQ(readout_text("oil_p [bar]", 3.14159, std::nullopt, false), "oil_p [bar] = 3.142");
  EXPECT_EQ(readout_text("oil_p [bar]", 3.5, 3.0, true), "\u25B6 oil_p [bar] = 3.500  \u0394+0.500");
  // A reference value of NaN drops the difference from the text, just as a missing one does.
  EXPECT_EQ(readout_text("x", 1.0, NAN, false), "x = 1.000");
  EXPECT_EQ(readout_text("x", 1.0, 2.0, false), "x = 1.000  \u0394-1.000");
  EXPECT_EQ(time_box_text(12.345, std::nullopt), "12.345 s");
  EXPECT_EQ(time_box_text(12.345, 11.345), "12.345 s  \u0394+1.000 s");

  const ScreenRect plot{100, 0, 600, 300};
  // Right ends 8 points inside the edge: 600 - 50 - 8 = 542. Follow starts 14 points past the
  // cursor, but at 560 the text would end at 624, beyond the plot, so it goes to the other side:
  // 560 - 14 - 50 = 496.
  EXPECT_FLOAT_EQ(readout_x(ValuePlacement::Right, plot, 300, 50), 542);
  EXPECT_FLOAT_EQ(readout_x(ValuePlacement::Left, plot, 300, 50), 108);
  EXPECT_FLOAT_EQ(readout_x(ValuePlacement::Follow, plot, 300, 50), 314);
  EXPECT_FLOAT_EQ(readout_x(ValuePlacement::Follow, plot, 560, 50), 496);  // flips left
  // The time box stays inside the plot.
  EXPECT_FLOAT_EQ(time_box_rect(plot, 100, 80, 14).x0, 100);
  // 508 leaves 92 points up to the plot's right edge at 600: the 80 of the text and 12 around it.
  EXPECT_FLOAT_EQ(time_box_rect(plot, 599, 80, 14).x0, 508);
  EXPECT_FLOAT_EQ(time_box_rect(plot, 599, 80, 14).y0, 3);
}

// A cursor outside the recording reads the first or last sample, so a readout has a value there
// too. NaN is kept for a curve whose channel does not exist.
TEST(TimeReadouts, ValueAtNearestSampleWithShift) {
  const Dataset ds = ramp_recording(11, 1.0);  // speed = t
  PlotCurve c = new_plot_curve(ds, 0, {255, 255, 255, 255});
  EXPECT_EQ(curve_value_at(c, ds, 3.4), 3.0);
  EXPECT_EQ(curve_value_at(c, ds, 3.5), 3.0);  // the earlier of two equally near
  EXPECT_EQ(curve_value_at(c, ds, 3.6), 4.0);
  EXPECT_EQ(curve_value_at(c, ds, -9.0), 0.0);
  EXPECT_EQ(curve_value_at(c, ds, 99.0), 10.0);
  // The shift moves the curve to the right, so it is taken off the cursor time before the lookup:
  // 5 - 2 = 3.
  c.shift_x = 2.0;
  EXPECT_EQ(curve_value_at(c, ds, 5.0), 3.0);
  c.channel_index = 9;
  EXPECT_TRUE(std::isnan(curve_value_at(c, ds, 5.0)));
}

TEST(TimeOverlays, LapMarksAndExtremes) {
  PlotTransform t{{0, 0, 1000, 100}, {{0, 100}, {0, 1}}};
  // At 10 points per second laps 2 and 3 start at x = 100 and 120, too close for two labels, so
  // the second mark goes without. In the wider view further down, lap 4 starts at x = 500, clear
  // of the others.
  std::vector<Lap> laps{{1, 0, 10}, {2, 10, 12}, {3, 12, 100}, {4, 100, 110}};
  const auto m = lap_marks(laps, t);
  ASSERT_EQ(m.size(), 2u);  // the first lap and a start at the view's edge get no mark
  EXPECT_EQ(m[0].number, 2u);
  EXPECT_FALSE(m[1].labelled);  // 20 points right of the L2 label
  t.bounds.x = {0, 200};
  EXPECT_TRUE(lap_marks(laps, t).back().labelled);

  Dataset ds = ramp_recording(11, 1.0);
  ds.channels[0].values = {1, 5, NAN, -2, 5, -2, 0, 0, 0, 0, 9};
  PlotCurve c = new_plot_curve(ds, 0, {});
  c.shift_x = 100.0;
  // With the shift of 100 this view covers samples 0 to 5. The 9 in the last sample lies outside
  // and must not become the maximum; the NaN inside is passed over.
  const auto e = curve_extremes(c, ds, 100.0, 105.0);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->max, 5.0);
  EXPECT_EQ(e->t_max, 101.0);  // first occurrence
  EXPECT_EQ(e->min, -2.0);
  EXPECT_EQ(e->t_min, 103.0);
  ds.channels[0].values.assign(11, NAN);
  c = new_plot_curve(ds, 0, {});
  // Without a finite value there is no extreme at all, and the empty result tells the caller to
  // draw no label.
  EXPECT_FALSE(curve_extremes(c, ds, 0, 10));
}

// The readouts are laid out first and handed to the label layout, which has to find room around
// them. Each case puts the cursor where the time box, the peak and the readouts compete for the
// same space, mostly in a plot just 220 points wide.
TEST(TimeOverlays, TimeBoxAndExtremeLabelsNeverCoverTheReadouts) {
  Dataset ds = ramp_recording(11, 1.0);
  ds.channels[0].values = {0, 1, 2, 3, 4, 10, 4, 3, 2, 1, 0};  // a peak mid-window
  // Text is measured by a fixed rule, 0.55 of the font size per byte, so the layout is tested
  // without a font.
  const TextWidth width = [](const std::string& s, float size) {
    return 0.55f * size * static_cast<float>(s.size());
  };
  // The comparisons are strict, so rectangles that share an edge do not count as meeting.
  const auto meets = [](const ScreenRect& a, const ScreenRect& b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
  };
  struct Case {
    ValuePlacement placement;
    float plot_width;
    double cursor;
  };
  const Case cases[] = {{ValuePlacement::Right, 220, 9.8},
                        {ValuePlacement::Right, 220, 5.0},
                        {ValuePlacement::Follow, 600, 5.0},
                        {ValuePlacement::Follow, 220, 9.9},
                        {ValuePlacement::Left, 220, 0.1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message()
                 << static_cast<int>(k.placement) << " " << k.plot_width << " " << k.cursor);
    PlotWindow w = time_window(ds, 1, {0, 1});
    w.value_mode = k.placement;
    w.show_minmax = true;
    w.reference_time = 2.0;  // the longer box text
    const PlotTransform t{{0, 0, k.plot_width, 150}, {{0, 10}, {0, 12}}};
    TimePlotFrame f;
    f.lo = 0;
    f.hi = 10;
    f.cursor = k.cursor;
    const auto readouts = layout_readouts(w, ds, k.cursor, {}, t, width);
    const TimeLabels labels = layout_time_labels(w, ds, f, t, readouts, width);
    std::vector<ScreenRect> seen;
    for (const ReadoutLine& l : readouts) seen.push_back(l.rect);
    std::vector<ScreenRect> placed{labels.time_box.rect};
    for (const OverlayLabel& l : labels.extremes) placed.push_back(l.rect);
    // Two curves with a maximum and a minimum each make four labels, so the layout cannot pass by
    // dropping one that is hard to place.
    ASSERT_EQ(labels.extremes.size(), 4u);
    for (const ScreenRect& p : placed) {
      EXPECT_GE(p.x0, t.rect.x0);
      EXPECT_LE(p.x1, t.rect.x1);
      for (const ScreenRect& o : seen)
        EXPECT_FALSE(meets(p, o)) << p.x0 << "," << p.y0 << " vs " << o.x0 << "," << o.y0;
      // A checked label joins the obstacles, so the labels are also tested against one another and
      // not just against the readouts.
      seen.push_back(p);
    }
  }
}

TEST(TimeCompare, TraceDrawnOnItsCalibratedScale) {
  Dataset other = ramp_recording(101, 1.0);
  // The calibration turns a raw value v into 2v + 1. On the time axis a source sample at t appears
  // at t - start + offset, so sample 10 lands at 5 and sample 20 at 15. Read the other way, plot
  // time 7 is source time 7 - 5 + 10 = 12, which gives 25.
  other.channels[0].cal = ChannelCal{2.0, 1.0, "km/h"};
  CompareTrace tr;
  tr.label = "lap 2";
  tr.source = &other;
  tr.start = 10.0;
  tr.end = 20.0;
  tr.offset = 5.0;
  const auto pts = compare_trace_points(tr, "speed", 800, 0.0, 100.0);
  ASSERT_EQ(pts.size(), 11u);  // samples 10 … 20 only
  EXPECT_DOUBLE_EQ(pts.front().x, 5.0);
  EXPECT_DOUBLE_EQ(pts.front().y, 21.0);  // 2 × 10 + 1
  EXPECT_DOUBLE_EQ(pts.back().x, 15.0);
  EXPECT_DOUBLE_EQ(compare_trace_value(tr, "speed", 7.0), 2.0 * 12.0 + 1.0);
  EXPECT_TRUE(compare_trace_points(tr, "missing", 800, 0, 100).empty());
  EXPECT_TRUE(std::isnan(compare_trace_value(tr, "missing", 7.0)));
  // A filtered trace channel is drawn filtered.
  other.channels[0].filter = Filter::moving_average(5000.0);
  other.channels[0].values.assign(101, 0.0);
  // Point 5 of the trace is sample 15, the lone spike. Unfiltered it would be drawn at 2 × 100 + 1
  // = 201 and its neighbour at 1, so a lower peak and a raised neighbour show that the filter ran
  // before the calibration was applied.
  other.channels[0].values[15] = 100.0;
  const auto f = compare_trace_points(tr, "speed", 800, 0.0, 100.0);
  ASSERT_EQ(f.size(), 11u);
  EXPECT_LT(f[5].y, 201.0);
  EXPECT_GT(f[4].y, 1.0);
  // Values prepared before the draw give the same trace.
  CompareValueStore store;
  // The store is filled between begin and finish, and only then does the trace get a pointer to
  // it. The trace holds a plain pointer, so the store has to outlive its use.
  store.begin();
  store.prepare(other, other.channels[0]);
  store.finish();
  tr.values = &store;
  const auto g = compare_trace_points(tr, "speed", 800, 0.0, 100.0);
  ASSERT_EQ(g.size(), f.size());
  for (std::size_t i = 0; i < g.size(); ++i) EXPECT_DOUBLE_EQ(g[i].y, f[i].y);
  CompareTrace unprepared = tr;
  unprepared.values = nullptr;
  EXPECT_DOUBLE_EQ(compare_trace_value(tr, "speed", 7.0), compare_trace_value(unprepared, "speed", 7.0));
}

// A frame where only the cursor moved draws the traces' kept points; what they are made from
// changing makes them again, equal to a fresh decimation.
TEST(TimeCompare, KeptTracePointsAreMadeAgainOnlyWhenWhatTheyShowChanged) {
  Dataset other = ramp_recording(5001, 0.01);
  CompareTrace tr;
  tr.label = "lap 2";
  tr.source = &other;
  tr.start = 5.0;
  tr.end = 40.0;
  PlotCurve curve;
  // The size check comes first because the loop indexes both lists. A failed ASSERT leaves just
  // this lambda, not the test.
  const auto same_as_fresh = [&](const std::vector<PlotXY>& kept, double lo, double hi) {
    const std::vector<PlotXY> fresh = compare_trace_points(tr, "speed", 300, lo, hi);
    ASSERT_EQ(kept.size(), fresh.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
      EXPECT_EQ(kept[i].x, fresh[i].x);
      EXPECT_EQ(kept[i].y, fresh[i].y);
    }
  };
  const std::vector<PlotXY>& first = kept_compare_trace_points(curve, 1, tr, "speed", 300, 0, 50);
  same_as_fresh(first, 0, 50);
  const PlotXY* storage = first.data();
  // The same trace, width and range: the same points, not made again.
  EXPECT_EQ(kept_compare_trace_points(curve, 1, tr, "speed", 300, 0, 50).data(), storage);
  // The points are kept in the curve under the trace's index, so using index 1 alone gives a list
  // of two entries.
  ASSERT_EQ(curve.trace_points.size(), 2u);
  curve.trace_points[1].points.push_back({-1.0, -1.0});  // a mark a remake would drop
  EXPECT_EQ(kept_compare_trace_points(curve, 1, tr, "speed", 300, 0, 50).size(), first.size());
  curve.trace_points[1].points.pop_back();
  // Each of these makes them again.
  const auto remade = [&](double lo, double hi) {
    curve.trace_points[1].points.push_back({-1.0, -1.0});
    const std::vector<PlotXY>& p = kept_compare_trace_points(curve, 1, tr, "speed", 300, lo, hi);
    same_as_fresh(p, lo, hi);
  };
  remade(0, 30);  // the X range
  tr.offset = 2.0;
  remade(0, 30);  // the trace's place
  other.channels[0].cal = ChannelCal{2.0, 1.0, "km/h"};
  remade(0, 30);  // its calibration
  // No value is edited here; the new generation number alone has to cause the remake. Code that
  // changes values in place must hand one out, since the dataset's address and size stay the same.
  other.generation = next_dataset_generation();
  remade(0, 30);  // its values changed in place
}

// ---- drawn ----

TEST(TimePlotUi, OneSampleRecordingShowsZeroToOne) {
  TimePlotHost host;
  Dataset ds = ramp_recording(1);
  std::vector<PlotWindow> w{time_window(ds, 0, {0})};
  double cursor = 0.0;
  host.show(w, ds, cursor);
  host.h.run(2);
  EXPECT_EQ(w[0].x_range, (XRange{0.0, 1.0}));
  EXPECT_GE(w[0].width_px, 64u);
}

TEST(TimePlotUi, LinkedWindowsShareZoomAndCursor) {
  TimePlotHost host;
  // Samples are 0.1 s apart, and the second channel rises from 3 by 0.001 per sample. The expected
  // text is built from the nearest sample: a cursor at 50.0 is sample 500, which reads 3.500.
  const Dataset ds = ramp_recording();  // 0 … 100 s
  std::vector<PlotWindow> w{time_window(ds, 0, {0}), time_window(ds, 1, {1})};
  double cursor = 0.0;
  host.show(w, ds, cursor);
  host.h.run(2);
  EXPECT_EQ(w[0].x_range, (XRange{0.0, 100.0}));
  EXPECT_EQ(w[1].x_range, (XRange{0.0, 100.0}));

  // The pointer over the first plot moves the shared cursor; both windows read it.
  host.h.move_to(host.at(0, 0.5, 0.5));
  EXPECT_NEAR(cursor, 50.0, 0.5);
  host.h.run();
  EXPECT_EQ(host.results[0].readouts[0].text.substr(0, 8), "speed = ");
  EXPECT_NE(host.results[1].readouts[0].text.find(fmt::format("{:.3f}", 3.0 + std::round(cursor * 10) / 1000)),
            std::string::npos);
  EXPECT_EQ(host.results[1].time_box, fmt::format("{:.3f} s", cursor));

  // Wheel up by 400 points in the second window: the span shrinks by e about the cursor,
  // and the first window follows at its next draw.
  const double c = cursor;
  // The harness counts in notches, so the 400 points are divided by the points per notch. That
  // makes the zoom factor exactly e, whatever the constant is.
  host.h.scroll(host.at(1, 0.5, 0.5), 400.0f / kWheelPointsPerNotch);
  const double span = 100.0 / std::exp(1.0);
  EXPECT_NEAR(w[1].x_range.second - w[1].x_range.first, span, 1e-6);
  EXPECT_NEAR((c - w[1].x_range.first) / span, c / 100.0, 1e-3);
  EXPECT_TRUE(host.results[1].repaint);
  // Window 0 was drawn before window 1 took the wheel, so it needs another frame to catch up; the
  // repaint flag checked above asks for it.
  host.h.run();
  EXPECT_NEAR(w[0].x_range.first, w[1].x_range.first, 1e-9);
  EXPECT_NEAR(w[0].x_range.second, w[1].x_range.second, 1e-9);
  // The wheel adds nothing to the history.
  EXPECT_TRUE(w[1].zoom_history.empty());
}

TEST(TimePlotUi, BoxZoomBothWaysAndNarrowBoxIgnored) {
  // Dragging either way must give the same ordered range: 0.2 and 0.6 of a 100 s view are 20 and
  // 60 s. The history gets the range shown before the zoom, which is what an undo returns to.
  for (bool right_to_left : {false, true}) {
    TimePlotHost host;
    const Dataset ds = ramp_recording();
    std::vector<PlotWindow> w{time_window(ds, 0, {0})};
    double cursor = 0.0;
    host.show(w, ds, cursor);
    host.h.run(2);
    const ImVec2 a = host.at(0, 0.2, 0.3), b = host.at(0, 0.6, 0.7);
    host.h.drag(right_to_left ? b : a, right_to_left ? a : b, 1);
    host.h.run(2);
    EXPECT_FALSE(w[0].box_zoom_start);
    EXPECT_NEAR(w[0].x_range.first, 20.0, 0.2);
    EXPECT_NEAR(w[0].x_range.second, 60.0, 0.2);
    ASSERT_EQ(w[0].zoom_history.size(), 1u);
    EXPECT_EQ(w[0].zoom_history[0], (XRange{0.0, 100.0}));
    // A box 6 points wide only ends the drag.
    const ImVec2 c = host.at(0, 0.5, 0.5);
    host.h.drag(c, ImVec2(c.x + 6, c.y + 40), 1);
    host.h.run();
    EXPECT_FALSE(w[0].box_zoom_start);
    EXPECT_EQ(w[0].zoom_history.size(), 1u);
  }
}

// Screen Y runs downwards, so the box from 20 to 80 covers values 0.8 down to 0.2. Lanes have no
// common Y scale to fix, so there the same gesture leaves the layout alone and zooms in time: x
// from 50 to 10 becomes 1 to 5 s.
TEST(TimePlotUi, CtrlBoxFixesSharedYOnly) {
  const ScreenRect r{0, 0, 100, 100};
  const PlotTransform t{r, {{0, 10}, {0, 1}}};
  PlotWindow w;
  ASSERT_TRUE(finish_box_zoom(w, {10, 20}, {50, 80}, t, {0, 10}, true));
  EXPECT_EQ(w.y_layout.kind, YLayout::Kind::SharedFixed);
  EXPECT_NEAR(w.y_layout.min, 0.2, 1e-9);
  EXPECT_NEAR(w.y_layout.max, 0.8, 1e-9);
  PlotWindow lanes;
  lanes.y_layout.kind = YLayout::Kind::Lanes;
  ASSERT_TRUE(finish_box_zoom(lanes, {50, 20}, {10, 80}, t, {0, 10}, true));
  EXPECT_EQ(lanes.y_layout.kind, YLayout::Kind::Lanes);
  EXPECT_NEAR(lanes.pending_x_view->first, 1.0, 1e-9);
  EXPECT_NEAR(lanes.pending_x_view->second, 5.0, 1e-9);
}

TEST(TimePlotUi, ReadoutClickSelectsAndHiddenLineStays) {
  UI_LANG = 1;
  TimePlotHost host;
  const Dataset ds = ramp_recording();
  std::vector<PlotWindow> w{time_window(ds, 0, {0, 1})};
  w[0].curves[0].hidden = true;
  w[0].reference_time = 10.0;
  double cursor = 30.0;
  host.show(w, ds, cursor);
  host.h.run(2);
  auto lines = host.results[0].readouts;
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].hidden);
  // At 30 s the channel reads 3.300 and at the reference of 10 s it reads 3.100, hence the
  // difference of 0.200.
  EXPECT_EQ(lines[1].text, "oil_p [bar] = 3.300  \u0394+0.200");
  // Clicking the hidden curve's line selects it; clicking it again clears the selection.
  ImVec2 p((lines[0].rect.x0 + lines[0].rect.x1) / 2, (lines[0].rect.y0 + lines[0].rect.y1) / 2);
  host.h.click(p);
  EXPECT_EQ(w[0].selected_curve, 0u);
  EXPECT_EQ(host.results[0].readouts[0].text.rfind("\u25B6 speed", 0), 0u);
  // The lines are fetched again because the selection mark lengthens the text, which can move the
  // rectangle to click.
  lines = host.results[0].readouts;
  p = ImVec2((lines[0].rect.x0 + lines[0].rect.x1) / 2, (lines[0].rect.y0 + lines[0].rect.y1) / 2);
  host.h.click(p);
  EXPECT_FALSE(w[0].selected_curve);
}

TEST(TimePlotUi, ReferencePlacementByClick) {
  TimePlotHost host;
  const Dataset ds = ramp_recording();
  std::vector<PlotWindow> w{time_window(ds, 0, {0})};
  w[0].place_reference_mode = true;
  double cursor = 0.0;
  host.show(w, ds, cursor);
  host.h.run(2);
  host.h.click(host.at(0, 0.75, 0.8));
  EXPECT_FALSE(w[0].place_reference_mode);
  ASSERT_TRUE(w[0].reference_time);
  EXPECT_NEAR(*w[0].reference_time, 75.0, 0.3);
}

TEST(TimePlotUi, AreaDividerDragResizesAreas) {
  TimePlotHost host(ImVec2(1000, 500));
  const Dataset ds = ramp_recording();
  std::vector<PlotWindow> w{time_window(ds, 0, {0, 1})};
  w[0].area_heights = {1.0f, 1.0f};
  w[0].curves[1].area = 1;
  double cursor = 0.0;
  host.show(w, ds, cursor);
  host.h.run(2);
  const ScreenRect r = host.results[0].plot;
  // The visible height runs 0.015 past the slots at both ends, 1.03 in all. Equal areas meet at
  // slot 0.5, and (1.015 - 0.5) / 1.03 puts that exactly halfway down the plot.
  const float boundary = r.y0 + static_cast<float>((1.015 - 0.5) / 1.03) * r.height();
  const ImVec2 from((r.x0 + r.x1) / 2, boundary);
  host.h.drag(from, ImVec2(from.x, from.y + 40.0f), 0);
  // Even if the plot filled the window's 500 points, a move of 40 would shift 40 / 500 × 2 = 0.16
  // of weight, so 1.1 is a cautious bound.
  EXPECT_GT(w[0].area_heights[0], 1.1f);
  EXPECT_NEAR(w[0].area_heights[0] + w[0].area_heights[1], 2.0f, 1e-5);
  // Dragging the divider did not pan the time axis.
  EXPECT_EQ(w[0].x_range, (XRange{0.0, 100.0}));
}

}  // namespace
}  // namespace tv

namespace tv {
namespace {

TEST(TimePlotUi, SampleRecordingInThreeWindows) {
  const auto sample = std::filesystem::path(__FILE__).parent_path() / "../../examples/sample_lapping.csv";
  if (!std::filesystem::exists(sample)) GTEST_SKIP() << "no sample recording";
  auto ds = read_csv_capture(sample);
  ASSERT_TRUE(ds) << ds.error();
  TimePlotHost host(ImVec2(1200, 800));
  std::vector<PlotWindow> w{test::time_window(*ds, 0, {1}), test::time_window(*ds, 1, {2, 3}, YLayout{YLayout::Kind::Lanes}),
                            test::time_window(*ds, 2, {4, 5}, YLayout{YLayout::Kind::Overlay})};
  double cursor = 120.0;
  host.show(w, *ds, cursor);
  const auto t0 = std::chrono::steady_clock::now();
  host.h.run(3);
  host.h.scroll(host.at(0, 0.5, 0.5), 3.0f);
  host.h.run(3);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  // The limit covers six frames and the wheel step at full sample size. It is wide enough for a
  // slow machine and catches work that grows out of hand.
  EXPECT_LT(ms, 2000.0);
  EXPECT_EQ(w[1].x_range, w[0].x_range);
  EXPECT_EQ(host.results[2].readouts.size(), 2u);
}

// Each readout line sits on a backing painted after the curves: no curve stroke crosses the
// text, in a time window and for a compare trace's line alike.
TEST(TimePlotUi, ReadoutsOnABackingAboveTheCurves) {
  TimePlotHost host;
  const Dataset ds = ramp_recording();
  std::vector<PlotWindow> w{time_window(ds, 0, {0, 1})};
  double cursor = 95.0;  // the ramp passes under the readouts at the top right
  host.show(w, ds, cursor);
  host.h.run(2);
  const auto& lines = host.results[0].readouts;
  ASSERT_EQ(lines.size(), 2u);
  const ImU32 backing = to_u32(readout_backing_colour());
  // ImGui gives untextured shapes the texture coordinate of one white pixel, while glyphs have
  // their own. That is how the vertices of strokes are told from those of text below.
  const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
  const ImDrawData* d = host.h.draw_data();
  for (const ReadoutLine& l : lines) {
    bool found = false;
    for (int n = 0; n < d->CmdListsCount && !found; ++n) {
      const ImVector<ImDrawVert>& v = d->CmdLists[n]->VtxBuffer;
      // The backing: a filled shape of its colour around the line's rectangle.
      int first = -1;
      // The bounds start inside out, so the first matching vertex sets all four.
      float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
      for (int i = 0; i < v.Size; ++i)
        if (v[i].col == backing && v[i].pos.x >= l.rect.x0 - 6 && v[i].pos.x <= l.rect.x1 + 6 &&
            v[i].pos.y >= l.rect.y0 - 4 && v[i].pos.y <= l.rect.y1 + 4) {
          if (first < 0) first = i;
          x0 = std::min(x0, v[i].pos.x), y0 = std::min(y0, v[i].pos.y);
          x1 = std::max(x1, v[i].pos.x), y1 = std::max(y1, v[i].pos.y);
        }
      if (first < 0) continue;
      found = true;
      EXPECT_LE(x0, l.rect.x0);
      EXPECT_LE(y0, l.rect.y0);
      EXPECT_GE(x1, l.rect.x1);
      EXPECT_GE(y1, l.rect.y1);
      // Nothing but text is painted over it inside the line's rectangle.
      for (int i = first; i < v.Size; ++i) {
        const bool inside = v[i].pos.x > l.rect.x0 && v[i].pos.x < l.rect.x1 &&
                            v[i].pos.y > l.rect.y0 && v[i].pos.y < l.rect.y1;
        const bool stroke = v[i].uv.x == white.x && v[i].uv.y == white.y && v[i].col != backing;
        EXPECT_FALSE(inside && stroke && !l.hidden && !l.selected) << l.text;
      }
    }
    EXPECT_TRUE(found) << l.text;
  }
}

}  // namespace
}  // namespace tv
