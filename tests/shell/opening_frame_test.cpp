// The frame that opens windows on a long recording: what they prepare from the samples (the
// map's track, the 3D view's smoothed track, the X/Y pairs, the curves' block summaries, the
// histogram, the lap statistics of the lap report and the trend, the bargraph's extremes, the
// X/Y/Z window's cloud) is
// started on workers reading the recording's columns in place, not made in the frame, and
// lands in later frames; the G-G cloud reads only the samples it keeps and is made in the
// frame at any length. A channel change while those workers read waits for them and what they
// made for the old data never lands.
#include <cmath>

#include <gtest/gtest.h>

#include "app/channel_change.h"
#include "app/window_creators.h"
#include "base/http_fake.h"
#include "frame_test_harness.h"
#include "geo/map_view.h"
#include "compute/cursor_readouts.h"
#include "compute/resample.h"
#include "instruments/instrument_work.h"
#include "instruments/lap_statistics.h"
#include "instruments/xy_plot.h"
#include "plot_model/plot_window.h"
#include "shell/window_host.h"

namespace tv {
namespace {

// n samples at 100 Hz of a car on a circle, with two accelerations for the X/Y window.
Dataset gps_recording(std::size_t n, double lat0) {
  Dataset ds;
  ds.source = "long.csv";
  ds.time.resize(n);
  Channel lat, lng, ax, ay;
  lat.name = "gps_lat";
  lng.name = "gps_lng";
  ax.name = "acc_x";
  ay.name = "acc_y";
  for (auto* c : {&lat, &lng, &ax, &ay}) c->values.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) * 0.01, a = t / 90.0 * 6.283185307179586;
    ds.time[i] = t;
    lat.values[i] = lat0 + 0.0014 * std::sin(a);
    lng.values[i] = 7.0 + 0.002 * std::cos(a);
    ax.values[i] = std::sin(a);
    ay.values[i] = std::cos(a);
  }
  ds.channels = {lat, lng, ax, ay};
  return ds;
}

// The instruments opened beside the X/Y window (acc_x is channel 2, acc_y 3): what each
// still makes on workers, whether something landed, and what it should show for `ds`.
struct InstrumentCase {
  const char* name;
  WindowKind kind;
  std::vector<std::size_t> channels;  // none: the window's own defaults
  bool on_frame_at_any_length;        // it reads only the samples it keeps
  std::size_t (*preparing)(PlotWindow&);
  bool (*landed)(PlotWindow&);
  void (*check)(PlotWindow&, const Dataset&);
};

std::span<const double> values_of(const PlotCurve& c, const Dataset& ds) {
  return ds.channels.at(c.channel_index).values;
}

void check_lap_table(PlotWindow& w, const Dataset& ds) {
  const LapTable* t = lap_statistics_shown(w);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->size(), w.curves.size());
  ASSERT_GE(w.laps.size(), 2u);
  for (std::size_t c = 0; c < w.curves.size(); ++c) {
    const auto want = fold_lap_statistics(ds.time, values_of(w.curves[c], ds), w.laps);
    ASSERT_EQ((*t)[c].size(), want.size());
    for (std::size_t l = 0; l < want.size(); ++l) {
      EXPECT_EQ((*t)[c][l].count, want[l].count);
      EXPECT_DOUBLE_EQ((*t)[c][l].max, want[l].max);
      EXPECT_DOUBLE_EQ((*t)[c][l].avg, want[l].avg);
    }
  }
}

const std::vector<InstrumentCase>& instrument_cases() {
  static const std::vector<InstrumentCase> cases{
      {"histogram", WindowKind::Histogram, {2}, false, histograms_preparing,
       [](PlotWindow& w) { return histogram_shown(w, 0) != nullptr; },
       [](PlotWindow& w, const Dataset& ds) {
         const Histogram* h = histogram_shown(w, 0);
         ASSERT_NE(h, nullptr);
         const auto v = values_of(w.curves[0], ds);
         const Histogram want =
             compute_histogram(ds.time, v, histogram_bin_count(w.hist_bins), {0, v.size()});
         EXPECT_EQ(h->shares, want.shares);
         EXPECT_DOUBLE_EQ(h->hi, want.hi);
       }},
      {"lap trend", WindowKind::Trend, {2}, false,
       [](PlotWindow& w) -> std::size_t { return lap_statistics_preparing(w); },
       [](PlotWindow& w) { return lap_statistics_shown(w) != nullptr; }, check_lap_table},
      {"lap report", WindowKind::LapReport, {2, 3}, false,
       [](PlotWindow& w) -> std::size_t { return lap_statistics_preparing(w); },
       [](PlotWindow& w) { return lap_statistics_shown(w) != nullptr; }, check_lap_table},
      {"bargraph", WindowKind::Bars, {2, 3}, false, bargraph_extremes_preparing,
       [](PlotWindow& w) {
         return bargraph_extremes_shown(w, 0) != nullptr && bargraph_extremes_shown(w, 1) != nullptr;
       },
       [](PlotWindow& w, const Dataset& ds) {
         for (std::size_t c = 0; c < 2; ++c) {
           const auto* e = bargraph_extremes_shown(w, c);
           ASSERT_TRUE(e && *e);
           EXPECT_EQ(**e, *period_extremes(ds.time, values_of(w.curves[c], ds), ds.time.front(),
                                           ds.time.back()));
         }
       }},
      {"X/Y/Z", WindowKind::Xyz, {2, 3}, false,
       [](PlotWindow& w) -> std::size_t { return xyz_cloud_preparing(w) ? 1 : 0; },
       [](PlotWindow& w) { return xyz_cloud_times(w) != nullptr; },
       [](PlotWindow& w, const Dataset& ds) {
         // Every step-th sample of X and Y (one time base), the step keeping 60 000 at most,
         // each axis put on -0.5 … 0.5 by the kept samples' extremes; no Z: z in the middle.
         ASSERT_NE(xyz_cloud_times(w), nullptr);
         const auto x = values_of(w.xy_x_curves.at(0), ds), y = values_of(w.curves.at(0), ds);
         const std::size_t step = std::max<std::size_t>(x.size() / 60'000, 1);
         std::vector<std::size_t> kept;
         std::vector<double> times;
         double lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
         for (std::size_t i = 0; i < x.size(); i += step) {
           kept.push_back(i);
           times.push_back(ds.time[i]);
           for (int a = 0; a < 2; ++a) {
             lo[a] = std::min(lo[a], (a ? y : x)[i]);
             hi[a] = std::max(hi[a], (a ? y : x)[i]);
           }
         }
         EXPECT_EQ(*xyz_cloud_times(w), times);
         for (std::size_t p : {std::size_t{0}, kept.size() / 2, kept.size() - 1}) {
           const std::array<float, 3> got = xyz_cloud_point(w, p);
           const std::size_t i = kept[p];
           EXPECT_NEAR(got[0], (x[i] - lo[0]) / (hi[0] - lo[0]) - 0.5, 1e-6);
           EXPECT_NEAR(got[1], (y[i] - lo[1]) / (hi[1] - lo[1]) - 0.5, 1e-6);
           EXPECT_EQ(got[2], 0.0f);
         }
       }},
      {"G-G diagram", WindowKind::Gg, {}, true, [](PlotWindow&) -> std::size_t { return 0; },
       [](PlotWindow& w) { return gg_cloud_size(w) > 0; },
       [](PlotWindow& w, const Dataset& ds) {
         // Every stride-th sample of Y resampled onto every X time, the stride keeping
         // 20 000 to 40 000 of them.
         ASSERT_GE(w.curves.size(), 2u);
         const auto x = values_of(w.curves[0], ds);
         const auto y = resample_linear(ds.time, values_of(w.curves[1], ds), ds.time);
         const std::size_t stride = std::max<std::size_t>(x.size() / 20'000, 1);
         std::size_t n = 0;
         std::array<float, 2> last{};
         for (std::size_t i = 0; i < x.size(); i += stride, ++n)
           last = {static_cast<float>(x[i]), static_cast<float>(y[i])};
         ASSERT_EQ(gg_cloud_size(w), n);
         EXPECT_EQ(gg_cloud_point(w, n - 1), last);
       }},
  };
  return cases;
}

// The window of case i (the X/Y window comes first).
PlotWindow& case_window(App& app, std::size_t i) { return app.windows.at(1 + i); }

struct Preparing {
  bool map = false, scene = false;
  std::size_t xy = 0;
  std::size_t blocks = 0;       // curves whose block summaries are being made
  std::size_t instruments = 0;  // values of the instruments' cases being made
  bool any() const { return map || scene || xy > 0 || blocks > 0 || instruments > 0; }
};

Preparing preparing(App& app) {
  std::size_t blocks = 0;
  for (const PlotWindow& w : app.windows)
    for (const auto* list : {&w.curves, &w.xy_x_curves})
      for (const PlotCurve& c : *list) blocks += curve_blocks_pending(c) ? 1 : 0;
  std::size_t instruments = 0;
  for (std::size_t i = 0; i < instrument_cases().size(); ++i)
    instruments += instrument_cases()[i].preparing(case_window(app, i));
  return {map_track_pending(*app.map), app.scene_view.track_job.running(),
          xy_curves_preparing(app.windows.front()), blocks, instruments};
}

// Every case's window shows what its data give now.
void check_instruments(App& app) {
  for (std::size_t i = 0; i < instrument_cases().size(); ++i) {
    SCOPED_TRACE(instrument_cases()[i].name);
    instrument_cases()[i].check(case_window(app, i), *app.dataset);
  }
}

// Four laps over the recording, one after the other.
std::vector<Lap> four_laps(const Dataset& ds) {
  std::vector<Lap> laps;
  const double d = ds.time.back() / 4.0;
  for (std::uint64_t k = 0; k < 4; ++k)
    laps.push_back(Lap{k + 1, static_cast<double>(k) * d, static_cast<double>(k + 1) * d});
  return laps;
}

// Curves of the windows with block summaries: made in place (on the frame), or in all (landed).
std::size_t curves_with_blocks(const App& app, bool in_place = false) {
  std::size_t n = 0;
  for (const PlotWindow& w : app.windows)
    for (const auto* list : {&w.curves, &w.xy_x_curves})
      for (const PlotCurve& c : *list)
        n += (in_place ? c.value_blocks != nullptr : curve_value_blocks(c) != nullptr) ? 1 : 0;
  return n;
}

// Frames until nothing is being prepared any more (bounded).
bool settle(App& app, test::AppFrames& frames) {
  return frames.run_while([&app] { return preparing(app).any(); }, 2);
}

TEST(OpeningFrame, ALongRecordingsTracksAndPairsAreMadeOnWorkersAndLandLater) {
  for (const std::size_t n : {std::size_t{2'000}, std::size_t{400'000}}) {
    SCOPED_TRACE(n);
    const bool long_one = n >= kMapTrackWorkerSamples;
    App app;
    app.tabs.push_back(Tab{});
    app.dataset = gps_recording(n, 45.0);
    add_kind_window(app, WindowKind::Xy);
    ASSERT_EQ(app.windows.size(), 1u);
    add_dropped_channel(app.windows.back(), *app.dataset, 2);
    add_dropped_channel(app.windows.back(), *app.dataset, 3);
    for (const InstrumentCase& k : instrument_cases()) {
      add_kind_window(app, k.kind);
      for (std::size_t ch : k.channels) add_dropped_channel(app.windows.back(), *app.dataset, ch);
    }
    ASSERT_EQ(app.windows.size(), 1 + instrument_cases().size());
    app.laps = four_laps(*app.dataset);
    app.map = new_default_map_view(*app.dataset, app.next_window_id++);
    app.scene_view.open = true;
    auto http = std::make_shared<FakeHttpClient>();  // the 3D view's map data: never the network
    http->set_responder([](const std::string&) { return FakeHttpClient::transport_failure("test"); });
    app.http = http;
    test::AppFrames frames(app);
    frames.run(1);  // the opening frame

    const Preparing p = preparing(app);
    EXPECT_EQ(p.map, long_one);
    EXPECT_EQ(p.scene, long_one);
    EXPECT_EQ(p.xy, long_one ? 1u : 0u);
    EXPECT_EQ(curves_with_blocks(app, true) == 0, long_one);  // else started on workers
    EXPECT_EQ(app.map->track.empty(), long_one);  // made in the frame only when short
    EXPECT_EQ(app.scene_view.track_lat.empty(), long_one);
    for (std::size_t i = 0; i < instrument_cases().size(); ++i) {
      const InstrumentCase& k = instrument_cases()[i];
      SCOPED_TRACE(k.name);
      const bool later = long_one && !k.on_frame_at_any_length;
      EXPECT_EQ(k.preparing(case_window(app, i)) > 0, later);
      EXPECT_EQ(k.landed(case_window(app, i)), !later);  // made in the frame only when short
    }

    ASSERT_TRUE(settle(app, frames));
    check_instruments(app);
    EXPECT_EQ(app.map->track.points.size(), n);
    EXPECT_EQ(app.scene_view.track_lat.size(), n);
    const std::size_t with_blocks = curves_with_blocks(app);
    EXPECT_GE(with_blocks, 2u);
    if (!long_one) continue;

    // The latitude replaced while the workers read it: the change waits for them, and the
    // tracks of the new values land.
    app.map->track_key.reset();  // its track is asked for again, as after a lap selection
    frames.run(1);
    ASSERT_TRUE(map_track_pending(*app.map));
    ChannelChange change;
    Channel moved = gps_recording(n, 46.0).channels[0];
    moved.is_virtual = true;
    change.added.push_back(std::move(moved));
    // acc_x doubled: what the instruments made of the old values must not land.
    Channel doubled = app.dataset->channels[2];
    for (double& v : doubled.values) v *= 2.0;
    doubled.is_virtual = true;
    change.added.push_back(std::move(doubled));
    change.removed = {"gps_lat", "acc_x"};
    // The instruments' values asked for again, as after a lap change; their workers read.
    for (std::size_t i = 0; i < instrument_cases().size(); ++i)
      case_window(app, i).cache.reset();
    frames.run(1);
    EXPECT_GT(preparing(app).instruments, 0u);
    // The X/Y curves' summaries asked for again, as after values changed in place (a new
    // generation: the other windows' summaries of the same columns are not shared): their
    // workers read too.
    app.dataset->generation = next_dataset_generation();
    for (PlotCurve& c : app.windows.front().curves) refresh_curve_values(c, *app.dataset);
    EXPECT_GT(preparing(app).blocks, 0u);
    apply_channel_change(app, std::move(change));
    // Only the workers started for the new columns (the curves' summaries) hold leases.
    EXPECT_LE(static_cast<std::size_t>(app.dataset->readers.readers()), preparing(app).blocks);
    frames.run(1);
    EXPECT_TRUE(preparing(app).map);
    EXPECT_TRUE(preparing(app).scene);
    for (std::size_t i = 0; i < instrument_cases().size(); ++i) {
      const InstrumentCase& k = instrument_cases()[i];
      SCOPED_TRACE(k.name);
      if (k.on_frame_at_any_length) continue;
      EXPECT_FALSE(k.landed(case_window(app, i)));  // the old data's result was dropped
      EXPECT_GT(k.preparing(case_window(app, i)), 0u);
    }
    ASSERT_TRUE(settle(app, frames));
    check_instruments(app);
    EXPECT_NEAR(histogram_shown(case_window(app, 0), 0)->hi, 2.0, 1e-6);
    ASSERT_EQ(app.map->track.points.size(), n);
    EXPECT_NEAR(app.map->track.points[0][1], 46.0, 1e-9);
    ASSERT_EQ(app.scene_view.track_lat.size(), n);
    EXPECT_NEAR(app.scene_view.track_lat[0], 46.0, 1e-3);

    // A new recording while they read the old one.
    app.map->track_key.reset();
    frames.run(1);
    for (PlotWindow& w : app.windows)
      for (PlotCurve& c : w.curves) refresh_curve_values(c, *app.dataset);
    app.dataset = gps_recording(n, 44.0);
    ASSERT_TRUE(settle(app, frames));
    check_instruments(app);
    EXPECT_NEAR(app.map->track.points[0][1], 44.0, 1e-9);
    for (PlotWindow& w : app.windows)
      for (PlotCurve& c : w.curves) refresh_curve_values(c, *app.dataset);
    ASSERT_TRUE(settle(app, frames));
    EXPECT_EQ(curves_with_blocks(app), with_blocks);
  }
}

}  // namespace
}  // namespace tv
