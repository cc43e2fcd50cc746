// A time window opening on a long recording, through the application's frame: its curves'
// range and mean, and the calibrated copy of their values, are made on a worker, not in the
// opening frame; they land with exactly what the scan of the values gives; a short recording
// has them at once; what a worker made for values that changed meanwhile never lands.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "app/channel_change.h"
#include "app/window_creators.h"
#include "compute/dsp.h"
#include "plot_model/plot_window.h"
#include "plot_model/ranges.h"
#include "shell/frame_test_harness.h"
#include "shell/window_host.h"

namespace tv {
namespace {

// n samples at 100 Hz: "speed" shown as it is, "oil" calibrated (so shown from a copy); a
// few samples missing in both.
Dataset recording(std::size_t n, double oil_base) {
  Dataset ds;
  ds.source = "long.csv";
  Channel speed, oil;
  speed.name = "speed";
  oil.name = "oil";
  oil.cal = ChannelCal{2.0, 1.0, "bar"};
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) * 0.01;
    ds.time.push_back(t);
    const bool gap = i % 997 == 13;
    speed.values.push_back(gap ? std::nan("") : 50.0 + 40.0 * std::sin(t * 0.07));
    oil.values.push_back(gap ? std::nan("") : oil_base + std::cos(t * 0.3));
  }
  ds.channels = {speed, oil};
  return ds;
}

// What the frame used to compute for a curve: the values shown and the scan of their range.
struct Expected {
  std::vector<double> shown;
  double lo = 0.0, hi = 1.0, mean = 0.0;
};
Expected expected(const Dataset& ds, const PlotCurve& c) {
  const Channel& ch = ds.channels[c.channel_index];
  Expected e;
  std::optional<std::vector<double>> v = shown_values(ch, ds.channel_time(ch), c.filter);
  e.shown = v ? *v : ch.values;
  double lo = std::numeric_limits<double>::infinity(), hi = -lo, sum = 0.0;
  std::size_t n = 0;
  for (double x : e.shown)
    if (std::isfinite(x)) lo = std::min(lo, x), hi = std::max(hi, x), sum += x, ++n;
  e.lo = lo, e.hi = hi, e.mean = sum / static_cast<double>(n);
  return e;
}

void expect_landed(const Dataset& ds, const PlotCurve& c) {
  const Expected e = expected(ds, c);
  EXPECT_EQ(c.range_state, CurveRangeState::Ready);
  EXPECT_FALSE(c.values_pending);
  EXPECT_EQ(c.value_min, e.lo);
  EXPECT_EQ(c.value_max, e.hi);
  EXPECT_EQ(c.value_mean, e.mean);
  const std::span<const double> shown = curve_values(c, ds);
  ASSERT_EQ(shown.size(), e.shown.size());
  for (std::size_t i = 0; i < shown.size(); i += 1009)
    if (std::isfinite(e.shown[i])) {
      EXPECT_EQ(shown[i], e.shown[i]) << i;
    }
}

bool preparing(const App& app) {
  for (const PlotWindow& w : app.windows)
    for (const PlotCurve& c : w.curves)
      if (curve_values_preparing(c) || curve_blocks_pending(c)) return true;
  return false;
}

// Frames until nothing is being made any more (bounded).
bool settle(App& app, test::AppFrames& frames) {
  return frames.run_while([&app] { return preparing(app); });
}

struct Held {
  Held() { hold_curve_workers(true); }
  ~Held() { hold_curve_workers(false); }
};

TEST(CurveValuesFrame, ALongCurvesRangeAndCopyAreMadeOnAWorkerAndLandAsTheScanGave) {
  for (const std::size_t n : {std::size_t{2'000}, std::size_t{300'000}}) {
    SCOPED_TRACE(n);
    const bool long_one = n >= kValueBlocksWorkerSamples;
    App app;
    app.tabs.push_back(Tab{});
    app.dataset = recording(n, 3.0);
    test::AppFrames frames(app);
    std::optional<Held> held(std::in_place);
    add_kind_window(app, WindowKind::Time);
    ASSERT_EQ(app.windows.size(), 1u);
    PlotWindow& w = app.windows.back();
    w.y_layout = YLayout{YLayout::Kind::Lanes};  // each lane's scale is its curve's range
    add_dropped_channel(w, *app.dataset, 0);
    add_dropped_channel(w, *app.dataset, 1);
    ASSERT_EQ(w.curves.size(), 2u);
    frames.run(1);  // the opening frame

    for (const PlotCurve& c : w.curves) {
      EXPECT_EQ(curve_values_preparing(c), long_one);
      EXPECT_EQ(c.value_blocks == nullptr, long_one);  // else made in the frame
    }
    if (long_one) {
      // No range before: none is made up; the copy is not there: nothing of it is shown.
      EXPECT_EQ(w.curves[0].range_state, CurveRangeState::Preparing);
      EXPECT_TRUE(w.curves[1].values_pending);
      EXPECT_TRUE(curve_values(w.curves[1], *app.dataset).empty());
      EXPECT_EQ(curves_waiting(w, true), (std::vector<bool>{true, true}));
    } else {
      for (const PlotCurve& c : w.curves) expect_landed(*app.dataset, c);
    }
    held.reset();
    ASSERT_TRUE(settle(app, frames));
    for (const PlotCurve& c : w.curves) expect_landed(*app.dataset, c);
    EXPECT_EQ(curves_waiting(w, true), (std::vector<bool>{false, false}));
    if (!long_one) continue;

    // A filter chosen while the worker of the last one runs: the previous range serves, and
    // the old worker's result, which comes later, never lands.
    held.emplace();
    const double before = w.curves[1].value_max;
    refresh_curve_values(w.curves[1], *app.dataset);
    const std::shared_ptr<PendingValueBlocks> old = w.curves[1].pending_blocks;
    w.curves[1].filter = Filter::moving_average(500.0);
    refresh_curve_values(w.curves[1], *app.dataset);
    EXPECT_EQ(w.curves[1].range_state, CurveRangeState::Previous);
    EXPECT_EQ(w.curves[1].value_max, before);
    frames.run(1);
    EXPECT_TRUE(curve_values_preparing(w.curves[1]));
    held.reset();
    ASSERT_TRUE(settle(app, frames));
    {
      std::unique_lock l(old->m);
      old->cv.wait(l, [&] { return old->done; });
      EXPECT_TRUE(old->range);  // made, for the unfiltered values
    }
    expect_landed(*app.dataset, w.curves[1]);

    // The oil channel replaced while both workers read: the change waits for them, and the
    // new values' range lands.
    held.emplace();
    for (PlotCurve& c : w.curves) refresh_curve_values(c, *app.dataset);
    ChannelChange change;
    Channel moved = recording(n, 7.0).channels[1];
    moved.is_virtual = true;
    change.added.push_back(std::move(moved));
    change.removed = {"oil"};
    apply_channel_change(app, std::move(change));
    held.reset();
    ASSERT_TRUE(settle(app, frames));
    ASSERT_EQ(w.curves.size(), 2u);
    for (const PlotCurve& c : w.curves) expect_landed(*app.dataset, c);
    EXPECT_GT(w.curves[1].value_min, 2.0 * 6.0 + 1.0 - 1e-9);  // of the new values
  }
}

}  // namespace
}  // namespace tv
