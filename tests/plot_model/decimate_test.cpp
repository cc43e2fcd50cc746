#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "compute/dsp.h"
#include "plot_model/decimate.h"
#include "plot_model/prepare.h"
#include "plot_model/ranges.h"
#include "support/loader_busy.h"

namespace tv {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A recording with a master time 0, 1, … n-1 and channels given by their values.
Dataset recording(std::size_t n, std::vector<std::vector<double>> channels) {
  Dataset ds;
  for (std::size_t i = 0; i < n; ++i) ds.time.push_back(static_cast<double>(i));
  for (std::size_t c = 0; c < channels.size(); ++c) {
    Channel ch;
    ch.name = "ch" + std::to_string(c);
    ch.values = std::move(channels[c]);
    ds.channels.push_back(std::move(ch));
  }
  return ds;
}

std::vector<double> ramp(std::size_t n) {
  std::vector<double> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = std::sin(0.01 * static_cast<double>(i)) * 10.0;
  return v;
}

TEST(Decimate, MarginsAroundTheRange) {
  const Dataset ds = recording(5, {{10, 11, 12, 13, 14}});
  const PlotCurve c = new_plot_curve(ds, 0, {});
  // Between samples 1 and 2: the line through both.
  EXPECT_EQ(decimate_curve(c, ds, 100, 1.2, 1.8).points, (std::vector<PlotXY>{{1, 11}, {2, 12}}));
  // Left of the first sample: that sample alone.
  EXPECT_EQ(decimate_curve(c, ds, 100, -5, -1).points, (std::vector<PlotXY>{{0, 10}}));
  // One sample each side of an inner range; the shift moves the times.
  PlotCurve shifted = c;
  shifted.shift_x = 10.0;
  const DecimationCache& d = decimate_curve(shifted, ds, 100, 12.0, 13.0);
  EXPECT_EQ(d.points, (std::vector<PlotXY>{{11, 11}, {12, 12}, {13, 13}, {14, 14}}));
  EXPECT_EQ(d.visible_min, 11);
  EXPECT_EQ(d.visible_max, 14);
}

TEST(Decimate, EmptyCurveFallsBackToTheWholeSeries) {
  Dataset ds = recording(0, {{}});
  PlotCurve c = new_plot_curve(ds, 0, {});
  c.y_mode.kind = CurveYMode::Kind::AutoVisible;
  const DecimationCache& d = decimate_curve(c, ds, 100, 0, 1);
  EXPECT_TRUE(d.points.empty());
  EXPECT_EQ(d.visible_min, std::numeric_limits<double>::infinity());
  EXPECT_EQ(d.visible_max, -std::numeric_limits<double>::infinity());
  EXPECT_EQ(curve_value_range(c, ds, 0, 1), (ValueRange{0.0, 1.0}));
  // A channel index past the end draws nothing either.
  c.channel_index = 7;
  EXPECT_TRUE(decimate_curve(c, ds, 100, 0, 2).points.empty());
}

TEST(Decimate, BucketsClampedAndPassThroughUpToFourTimesBuckets) {
  struct Case {
    std::uint64_t request;
    std::size_t samples;
    bool every_sample;
  } cases[] = {
      {3, 64, true},     {3, 65, false},        {16, 64, true},         {100, 400, true},
      {100, 401, false}, {100000, 32768, true}, {100000, 32769, false},
  };
  for (const Case& k : cases) {
    const Dataset ds = recording(k.samples, {ramp(k.samples)});
    const PlotCurve c = new_plot_curve(ds, 0, {});
    const DecimationCache& d = decimate_curve(c, ds, k.request, 0, static_cast<double>(k.samples));
    EXPECT_EQ(d.points.size() == k.samples, k.every_sample) << k.request << " " << k.samples;
    EXPECT_EQ(d.bucket_request, k.request);  // the key keeps the request as asked
    const std::uint64_t buckets = std::clamp<std::uint64_t>(k.request, 16, 8192);
    EXPECT_LE(d.points.size(), 4 * buckets);
  }
}

TEST(Decimate, BucketsKeepFirstExtremesAndLastInTimeOrder) {
  const std::size_t n = 1000;
  std::vector<double> v(n, 0.0);
  v[37] = 10.0;   // the overall maximum
  v[38] = 10.0;   // a tie: the earlier sample is kept
  v[905] = -7.0;  // the overall minimum
  const Dataset ds = recording(n, {v});
  const PlotCurve c = new_plot_curve(ds, 0, {});
  const DecimationCache& d = decimate_curve(c, ds, 16, 0, n);  // 16 buckets of ~62.4 samples
  ASSERT_GT(d.points.size(), 16u);
  EXPECT_LE(d.points.size(), 64u);
  EXPECT_EQ(d.points.front(), (PlotXY{0, 0}));
  EXPECT_EQ(d.points.back(), (PlotXY{999, 0}));
  for (std::size_t i = 1; i < d.points.size(); ++i) EXPECT_LT(d.points[i - 1].x, d.points[i].x);
  auto has = [&](PlotXY p) {
    return std::find(d.points.begin(), d.points.end(), p) != d.points.end();
  };
  EXPECT_TRUE(has({37, 10}));
  EXPECT_FALSE(has({38, 10}));
  EXPECT_TRUE(has({905, -7}));
  EXPECT_EQ(d.visible_min, -7);
  EXPECT_EQ(d.visible_max, 10);
}

TEST(Decimate, NaNInABucketBreaksTheLineAfterIt) {
  const std::size_t n = 1000;
  std::vector<double> v = ramp(n);
  v[510] = kNaN;  // inside a bucket: neither its first nor its last sample
  const Dataset ds = recording(n, {v});
  const PlotCurve c = new_plot_curve(ds, 0, {});
  const auto& p = decimate_curve(c, ds, 16, 0, n).points;
  // Exactly one break, right after the last point of the bucket holding sample 510, at that
  // point's time, and no NaN among the extremes.
  std::size_t breaks = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (!std::isnan(p[i].y)) continue;
    ++breaks;
    ASSERT_GT(i, 0u);
    EXPECT_EQ(p[i].x, p[i - 1].x);
    EXPECT_GT(p[i].x, 510.0);
    EXPECT_LT(p[i].x, 510.0 + 1000.0 / 16);
  }
  EXPECT_EQ(breaks, 1u);
}

// The bucket rule read literally: a linear walk over times and values.
std::vector<PlotXY> plain_buckets(const std::vector<double>& t, const std::vector<double>& v,
                                  std::size_t start, std::size_t end, double buckets) {
  std::vector<PlotXY> out;
  const double t0 = t[start], span = std::max(t[end - 1] - t0, 0x1p-52);
  for (std::size_t i = start; i < end;) {
    const double k = std::floor(std::min((t[i] - t0) / span * buckets, buckets - 1));
    const double stop = t0 + span * (k + 1) / buckets;
    std::size_t j = i + 1, imin = i, imax = i;
    bool bad = !std::isfinite(v[i]);
    for (; j < end && !(t[j] > stop); ++j) {
      bad |= !std::isfinite(v[j]);
      if (std::isfinite(v[j]) && (v[j] < v[imin] || !std::isfinite(v[imin]))) imin = j;
      if (std::isfinite(v[j]) && (v[j] > v[imax] || !std::isfinite(v[imax]))) imax = j;
    }
    std::size_t last_emitted = SIZE_MAX;
    for (std::size_t e : {i, std::min(imin, imax), std::max(imin, imax), j - 1})
      if (e != last_emitted) out.push_back({t[e], v[e]}), last_emitted = e;
    if (bad) out.push_back({t[j - 1], kNaN});
    i = j;
  }
  return out;
}

TEST(Decimate, MatchesTheLinearBucketWalk) {
  // Irregular times, repeated extremes, NaN and infinite values, odd bucket sizes.
  std::uint64_t seed = 12345;
  auto next = [&] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(seed >> 11) / 9007199254740992.0;
  };
  const std::size_t n = 20000;
  std::vector<double> t(n), v(n);
  double now = 0;
  for (std::size_t i = 0; i < n; ++i) {
    now += next() < 0.01 ? 0.5 : 0.001 + 0.002 * next();
    t[i] = now;
    const double r = next();
    v[i] = r < 0.002   ? kNaN
           : r < 0.003 ? std::numeric_limits<double>::infinity()
           : r < 0.004 ? -std::numeric_limits<double>::infinity()
                       : std::round(next() * 50);
  }
  // A stretch with no finite value, over whole summary blocks and groups.
  std::fill(v.begin() + 5003, v.begin() + 5700, kNaN);
  Dataset ds = recording(0, {v});
  ds.channels[0].time = t;
  const PlotCurve c = new_plot_curve(ds, 0, {});
  ASSERT_TRUE(c.value_blocks);  // wide buckets read the block summaries
  PlotCurve copy = c;           // a copy's own values: no summaries of them, same result
  copy.display_values = std::make_shared<const std::vector<double>>(v);
  int compared = 0;
  for (std::uint64_t buckets : {16, 37, 100, 1000}) {
    for (auto [lo, hi] :
         {std::pair{-1.0, 1e9}, std::pair{3.3, 9.1}, std::pair{now * 0.2, now * 0.7}}) {
      const SampleBounds b = sample_bounds(t, lo, hi);
      const std::size_t start = b.lower == 0 ? 0 : b.lower - 1;
      const std::size_t end = std::min(std::max(b.lower, b.upper) + 1, n);
      if (end - start <= 4 * buckets) continue;
      const std::vector<PlotXY> want =
          plain_buckets(t, v, start, end, static_cast<double>(buckets));
      ++compared;
      for (const PlotCurve* curve : {&c, static_cast<const PlotCurve*>(&copy)}) {
        const std::vector<PlotXY>& got = decimate_curve(*curve, ds, buckets, lo, hi).points;
        ASSERT_EQ(got.size(), want.size()) << buckets << " " << lo;
        for (std::size_t i = 0; i < want.size(); ++i) {
          EXPECT_EQ(got[i].x, want[i].x) << i;
          if (std::isnan(want[i].y))
            EXPECT_TRUE(std::isnan(got[i].y)) << i;
          else
            EXPECT_EQ(got[i].y, want[i].y) << i;
        }
      }
    }
  }
  EXPECT_GE(compared, 10);
}

TEST(Decimate, CacheKeyAndStaleness) {
  Dataset ds = recording(5, {{100, 1, 2, 3, -100}});
  PlotWindow w = new_plot_window(1, "w", {new_plot_curve(ds, 0, {})}, {});
  PlotCurve& c = w.curves[0];
  c.y_mode.kind = CurveYMode::Kind::AutoVisible;
  w.x_range = {1.5, 2.5};
  w.width_px = 100;
  EXPECT_TRUE(curve_cache_stale(w, ds));
  // Without a cache the visible range has no margins: the flat 2 widened.
  EXPECT_EQ(curve_value_range(c, ds, 1.5, 2.5), (ValueRange{1.5, 2.5}));
  prepare_window_thread(w, ds);
  EXPECT_FALSE(curve_cache_stale(w, ds));
  // With the cache of the same range and shift, its extremes (margins included) are used,
  // whatever the width it was made for.
  w.width_px = 300;
  EXPECT_TRUE(curve_cache_stale(w, ds));
  EXPECT_EQ(curve_value_range(c, ds, 1.5, 2.5), (ValueRange{1, 3}));
  // Same key: no refill even when values changed in place.
  ds.channels[0].values[2] = 50;
  EXPECT_EQ(decimate_curve(c, ds, 100, 1.5, 2.5).points[1], (PlotXY{2, 2}));
  EXPECT_EQ(decimate_curve(c, ds, 300, 1.5, 2.5).points[1], (PlotXY{2, 50}));
  // A change of length, of shift or of range is stale again.
  prepare_window_thread(w, ds);
  EXPECT_FALSE(curve_cache_stale(w, ds));
  ds.channels[0].values.push_back(0);
  EXPECT_TRUE(curve_cache_stale(w, ds));
  prepare_window_thread(w, ds);
  c.shift_x = 0.5;
  EXPECT_TRUE(curve_cache_stale(w, ds));
  // Only shown curves count, and only time windows.
  c.hidden = true;
  EXPECT_FALSE(curve_cache_stale(w, ds));
  c.hidden = false;
  w.kind = WindowKind::Histogram;
  EXPECT_FALSE(curve_cache_stale(w, ds));
}

TEST(Ranges, FlatStretchesAndConstantCurvesWiden) {
  struct Case {
    double value;
    ValueRange want;
  } cases[] = {
      {5.0, {4.5, 5.5}}, {200.0, {190.0, 210.0}}, {0.0, {-0.5, 0.5}}, {-40.0, {-42.0, -38.0}}};
  for (const Case& k : cases) {
    const Dataset ds = recording(10, {std::vector<double>(10, k.value)});
    PlotCurve c = new_plot_curve(ds, 0, {});
    c.y_mode.kind = CurveYMode::Kind::AutoVisible;
    EXPECT_EQ(curve_value_range(c, ds, 2, 6), k.want) << k.value;
    EXPECT_EQ(c.value_min, k.value);  // a constant series keeps its value at both ends
    EXPECT_EQ(c.value_max, k.value);
    c.y_mode.kind = CurveYMode::Kind::AutoFull;  // and its whole range widens the same way
    EXPECT_EQ(curve_value_range(c, ds, 2, 6), k.want) << k.value;
    PlotWindow w = new_plot_window(1, "w", {c}, {YLayout::Kind::SharedAutoVisible});
    EXPECT_EQ(shared_visible_range(w, ds, 2, 6), k.want);
  }
}

TEST(Ranges, SharedLayoutsWithSeveralAreasShareOneRange) {
  const Dataset ds = recording(4, {{0, 1, 2, 3}, {-10, 5, 5, 8}, {kNaN, kNaN, kNaN, kNaN}});
  std::vector<PlotCurve> curves{new_plot_curve(ds, 0, {}), new_plot_curve(ds, 1, {}),
                                new_plot_curve(ds, 2, {})};
  curves[1].hidden = true;  // hidden curves count in the full range
  curves[0].y_mode = CurveYMode::fixed(-1, 1);
  PlotWindow w = new_plot_window(1, "w", curves, {});
  w.area_heights = {1.0f, 1.0f};
  EXPECT_EQ(curve_y_ranges(w, ds, 0, 3), (std::vector<ValueRange>(3, {-10.0, 8.0})));
  w.y_layout = YLayout::shared_fixed(2, 4);
  EXPECT_EQ(curve_y_ranges(w, ds, 0, 3), (std::vector<ValueRange>(3, {2.0, 4.0})));
  // Visible range over shown curves only: curve 0 over [1, 2].
  w.y_layout.kind = YLayout::Kind::SharedAutoVisible;
  EXPECT_EQ(curve_y_ranges(w, ds, 1, 2), (std::vector<ValueRange>(3, {1.0, 2.0})));
  // Nothing finite visible: the full range of every curve.
  w.curves[0].hidden = true;
  EXPECT_EQ(shared_visible_range(w, ds, 1, 2), (ValueRange{-10.0, 8.0}));
  // One area, or a per-curve layout: each curve its own range.
  w.y_layout.kind = YLayout::Kind::Lanes;
  EXPECT_EQ(curve_y_ranges(w, ds, 0, 3),
            (std::vector<ValueRange>{{-1.0, 1.0}, {-10.0, 8.0}, {0.0, 1.0}}));
}

TEST(Ranges, AreaBands) {
  EXPECT_EQ(area_bands(std::vector<float>{}), (std::vector<ValueRange>{{0.0, 1.0}}));
  EXPECT_EQ(area_bands(std::vector<float>{1.0f, 3.0f}),
            (std::vector<ValueRange>{{0.75, 1.0}, {0.0, 0.75}}));
  const auto b = area_bands(std::vector<float>{0.0f, 0.95f});  // raised to 0.05
  EXPECT_NEAR(b[0].first, 0.95, 1e-7);
  EXPECT_EQ(b[1].second, b[0].first);
}

TEST(Ranges, MinMaxRowStatistics) {
  // A latitude: small spread about a large mean.
  const std::vector<double> lat{45.0, 45.0000001, kNaN, 45.0000002, 45.0000003};
  Dataset ds = recording(5, {lat, {kNaN, kNaN, kNaN, kNaN, kNaN}});
  ds.channels[0].cal = ChannelCal{1.0, 0.0, "  deg "};
  PlotCurve c = new_plot_curve(ds, 0, {1, 2, 3, 4});
  c.shift_x = 100.0;
  const auto row = minmax_row(c, ds, {0, 0}, true);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->label, "ch0 [deg]");
  EXPECT_EQ(row->count, 4u);
  EXPECT_DOUBLE_EQ(row->min, 45.0);
  EXPECT_DOUBLE_EQ(row->t_min, 100.0);
  EXPECT_DOUBLE_EQ(row->t_max, 104.0);
  EXPECT_NEAR(row->mean, 45.00000015, 1e-12);
  EXPECT_NEAR(row->std_dev, std::sqrt(1.25) * 1e-7, 1e-12);
  EXPECT_EQ(row->colour, (CurveColor{1, 2, 3, 4}));
  // Over a range (shifted times): samples 101 … 103, no margin.
  const auto part = minmax_row(c, ds, {101, 103}, false);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->count, 2u);
  EXPECT_DOUBLE_EQ(part->t_min, 101.0);
  // All NaN: no row, and the window's table skips it.
  PlotWindow w = new_plot_window(1, "w", {c, new_plot_curve(ds, 1, {})}, {});
  EXPECT_EQ(collect_minmax_rows(w, ds, {0, 0}, true).size(), 1u);
}

TEST(Ranges, SnapToTheLongestShownCurve) {
  Dataset ds = recording(100, {std::vector<double>(100, 1.0)});
  Channel fine;
  fine.name = "fine";
  fine.time.emplace();
  for (int i = 0; i < 1000; ++i) fine.time->push_back(i * 0.1 + 0.05), fine.values.push_back(0);
  ds.channels.push_back(fine);
  std::vector<PlotCurve> curves{new_plot_curve(ds, 0, {}), new_plot_curve(ds, 1, {})};
  EXPECT_DOUBLE_EQ(snap_to_sample(curves, ds, 3.37), 3.35);
  EXPECT_DOUBLE_EQ(snap_to_sample(curves, ds, 3.40), 3.35);  // a tie: the earlier time
  EXPECT_DOUBLE_EQ(snap_to_sample(curves, ds, 500.0), 99.95);
  EXPECT_DOUBLE_EQ(snap_to_sample(curves, ds, -3.0), 0.05);
  curves[1].hidden = true;
  curves[0].shift_x = 0.25;
  EXPECT_DOUBLE_EQ(snap_to_sample(curves, ds, 3.37), 3.25);
  curves[0].hidden = true;
  EXPECT_DOUBLE_EQ(snap_to_sample(curves, ds, 3.37), 3.37);
}

TEST(Ranges, PsdAndOverlayPoints) {
  const std::vector<double> f{1, 2, 3}, p{100, 0, 1};
  EXPECT_EQ(psd_plot_points(f, p, {0, 9}, true), (std::vector<PlotXY>{{1, 20}, {2, -300}, {3, 0}}));
  EXPECT_EQ(psd_plot_points(f, p, {1, 2}, false), (std::vector<PlotXY>{{2, 0}}));
  const std::vector<double> xs{0, 5, kNaN, 10}, ys{0, 1, 1, 2};
  EXPECT_EQ(normalise_overlay(xs, ys, {0, 4}, ValueRange{0, 10}, {0, 2}, {0.5, 1.0}),
            (std::vector<PlotXY>{{0, 0.5}, {0.5, 0.75}, {1, 1}}));
  EXPECT_EQ(normalise_overlay(xs, ys, {1, 2}, std::nullopt, {0, 2}, {0, 1}),
            (std::vector<PlotXY>{{5, 0.5}}));
}

TEST(CurveValues, CalibrationThenChannelFilterThenCurveFilter) {
  Dataset ds = recording(50, {ramp(50)});
  PlotCurve plain = new_plot_curve(ds, 0, {});
  EXPECT_FALSE(plain.display_values);  // shown as they are, no copy
  Channel& ch = ds.channels[0];
  ch.cal = ChannelCal{2.0, 1.0, ""};
  ch.filter = Filter::moving_average(5000);
  PlotCurve c = new_plot_curve(ds, 0, {});
  c.filter = Filter::low_pass(0.05);
  c.decimation.filled = true;
  c.instrument_series.emplace();
  refresh_curve_values(c, ds);
  std::vector<double> want(50);
  for (std::size_t i = 0; i < 50; ++i) want[i] = 1.0 + 2.0 * ch.values[i];
  want = apply_channel_filter(ch.filter, ds.time, want);
  want = apply_channel_filter(c.filter, ds.time, want);
  ASSERT_TRUE(c.display_values);
  EXPECT_EQ(*c.display_values, want);
  EXPECT_FALSE(c.decimation.filled);
  EXPECT_FALSE(c.instrument_series);
  EXPECT_EQ(c.value_min, *std::min_element(want.begin(), want.end()));
  // A filter without a positive parameter does nothing.
  ch.cal.reset();
  ch.filter = Filter::low_pass(0);
  c.filter = Filter::moving_average(-1);
  refresh_curve_values(c, ds);
  EXPECT_FALSE(c.display_values);
  // All NaN: range (0, 1), mean 0; an index past the end clears the values.
  ds.channels[0].values.assign(50, kNaN);
  ds.channels[0].cal = ChannelCal{};
  refresh_curve_values(c, ds);
  EXPECT_EQ(c.value_min, 0.0);
  EXPECT_EQ(c.value_max, 1.0);
  EXPECT_EQ(c.value_mean, 0.0);
  c.channel_index = 3;
  refresh_curve_values(c, ds);
  EXPECT_FALSE(c.display_values);
}

TEST(PlotWindowModel, ZoomHistoryKeepsTheLatestFifty) {
  PlotWindow w = new_plot_window(4, "t", {}, {});
  EXPECT_EQ(w.kind, WindowKind::Time);
  EXPECT_EQ(w.area_heights, std::vector<float>{1.0f});
  w.zoom_redo.push_back({0, 1});
  for (int i = 0; i < 60; ++i) push_zoom_history(w, {i, i + 1.0});
  ASSERT_EQ(w.zoom_history.size(), 50u);
  EXPECT_EQ(w.zoom_history.front(), (XRange{10, 11}));
  EXPECT_EQ(w.zoom_history.back(), (XRange{59, 60}));
  EXPECT_TRUE(w.zoom_redo.empty());
}

TEST(Prepare, StaleWindowsInParallelMatchSequential) {
  const std::size_t n = 20000;
  const Dataset ds = recording(n, {ramp(n), std::vector<double>(n, 1.0)});
  std::vector<PlotWindow> windows;
  for (int i = 0; i < 4; ++i) {
    PlotWindow w =
        new_plot_window(i, "w", {new_plot_curve(ds, 0, {}), new_plot_curve(ds, 1, {})}, {});
    w.x_range = {100.0 * i, 15000.0};
    w.width_px = 300;
    windows.push_back(std::move(w));
  }
  PlotWindow hidden_only = new_plot_window(9, "h", {new_plot_curve(ds, 0, {})}, {});
  hidden_only.curves[0].hidden = true;
  windows.push_back(hidden_only);
  PlotWindow closed = windows[0];
  closed.open = false;
  windows.push_back(closed);

  std::vector<PlotWindow> sequential = windows;
  for (PlotWindow& w : sequential) prepare_window_thread(w, ds);

  // Compare mode and a missing source prepare nothing.
  EXPECT_EQ(prepare_plot_data(windows, &ds, true), 0u);
  EXPECT_EQ(prepare_plot_data(windows, nullptr, false), 0u);
  const std::vector<PlotWindow*> stale = collect_stale_windows(windows, ds);
  ASSERT_EQ(stale.size(), 4u);
  EXPECT_LE(prepare_windows_parallel(stale, ds), 4u);  // on the idle workers, the rest here
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 2; ++k)
      EXPECT_EQ(windows[i].curves[k].decimation.points, sequential[i].curves[k].decimation.points);
  EXPECT_FALSE(windows[4].curves[0].decimation.filled);
  EXPECT_EQ(prepare_plot_data(windows, &ds, false), 0u);  // all current now
  windows[2].width_px = 400;
  EXPECT_EQ(prepare_plot_data(windows, &ds, false), 1u);

  // While another thread loads a library (which the making of a thread waits for), the frame's
  // steps run on the workers already idle or on its own thread, and give the same points.
  for (int i = 0; i < 4; ++i) windows[i].width_px = sequential[i].width_px = 500 + 10 * i;
  for (int i = 0; i < 4; ++i) prepare_window_thread(sequential[i], ds);
  double took = 0;
  {
    test::LoaderBusy busy;
    ASSERT_TRUE(busy.holding());
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(prepare_plot_data(windows, &ds, false), 4u);
    took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  EXPECT_LT(took, 2.0) << "the steps waited for the library being loaded";
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 2; ++k)
      EXPECT_EQ(windows[i].curves[k].decimation.points, sequential[i].curves[k].decimation.points);
}

TEST(Prepare, WindowStateAndFollowedPeriod) {
  std::vector<PlotWindow> windows(2);
  windows[0].kind = WindowKind::Histogram;
  windows[1].x_range = {3, 4};
  hand_window_state(windows, XRange{1, 2}, {Lap{1, 0, 5}}, {2.5}, true);
  for (const PlotWindow& w : windows) {
    EXPECT_EQ(w.followed_period, (XRange{1, 2}));
    EXPECT_EQ(w.laps.size(), 1u);
    EXPECT_EQ(w.split_marks, std::vector<double>{2.5});
    EXPECT_TRUE(w.touch_input);
  }
  EXPECT_EQ(followed_period_after_draw(windows, XRange{1, 2}), (XRange{3, 4}));
  windows[1].kind = WindowKind::Gauge;
  EXPECT_EQ(followed_period_after_draw(windows, XRange{1, 2}), (XRange{1, 2}));
}

}  // namespace
}  // namespace tv

namespace tv {
namespace {

// The curves of one channel in many windows share its range, mean and block summaries
// (made once: a layout on a long recording puts the same channels everywhere); values
// changed in place, with the dataset's generation renewed, give new ones.
TEST(CurveValues, CurvesOfOneChannelShareTheirSummariesUntilTheValuesChange) {
  const std::size_t n = 4000;
  Dataset ds = recording(n, {ramp(n), ramp(n)});
  const PlotCurve a = new_plot_curve(ds, 0, {});
  const PlotCurve b = new_plot_curve(ds, 0, {});
  ASSERT_TRUE(a.value_blocks);
  EXPECT_EQ(a.value_blocks.get(), b.value_blocks.get());
  EXPECT_EQ(a.value_min, b.value_min);
  EXPECT_EQ(a.value_max, b.value_max);
  EXPECT_EQ(a.value_mean, b.value_mean);
  EXPECT_NE(new_plot_curve(ds, 1, {}).value_blocks.get(), a.value_blocks.get());
  // In place, a new generation: the range and summaries follow the values.
  for (double& v : ds.channels[0].values) v = 2.0 * v + 100.0;
  ds.generation = next_dataset_generation();
  const PlotCurve c = new_plot_curve(ds, 0, {});
  EXPECT_NE(c.value_blocks.get(), a.value_blocks.get());
  EXPECT_DOUBLE_EQ(c.value_max, 2.0 * a.value_max + 100.0);
  EXPECT_DOUBLE_EQ(c.value_min, 2.0 * a.value_min + 100.0);
}

}  // namespace
}  // namespace tv
