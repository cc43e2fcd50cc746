// The frame that opens windows on a long recording: what they prepare from the samples (the
// map's track, the 3D view's smoothed track, the X/Y pairs, the curves' block summaries) is started on workers reading the
// recording's columns in place, not made in the frame, and lands in later frames; a channel
// change while those workers read waits for them and what they made for the old data never
// lands.
#include <chrono>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "app/channel_change.h"
#include "app/window_creators.h"
#include "base/http_fake.h"
#include "frame_test_harness.h"
#include "geo/map_view.h"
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

struct Preparing {
  bool map = false, scene = false;
  std::size_t xy = 0;
  std::size_t blocks = 0;  // curves whose block summaries are being made
  bool any() const { return map || scene || xy > 0 || blocks > 0; }
};

Preparing preparing(App& app) {
  std::size_t blocks = 0;
  for (const PlotWindow& w : app.windows)
    for (const auto* list : {&w.curves, &w.xy_x_curves})
      for (const PlotCurve& c : *list) blocks += curve_blocks_pending(c) ? 1 : 0;
  return {map_track_pending(*app.map), app.scene_view.track_job.running(),
          xy_curves_preparing(app.windows.front()), blocks};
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
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (preparing(app).any()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    frames.run(1);
  }
  frames.run(2);
  return true;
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

    ASSERT_TRUE(settle(app, frames));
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
    change.removed = {"gps_lat"};
    // The curves' summaries asked for again, as after a calibration: their workers read too.
    for (PlotWindow& w : app.windows)
      for (PlotCurve& c : w.curves) refresh_curve_values(c, *app.dataset);
    EXPECT_GT(preparing(app).blocks, 0u);
    apply_channel_change(app, std::move(change));
    // Only the workers started for the new columns (the curves' summaries) hold leases.
    EXPECT_LE(static_cast<std::size_t>(app.dataset->readers.readers()), preparing(app).blocks);
    frames.run(1);
    EXPECT_TRUE(preparing(app).map);
    EXPECT_TRUE(preparing(app).scene);
    ASSERT_TRUE(settle(app, frames));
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
    EXPECT_NEAR(app.map->track.points[0][1], 44.0, 1e-9);
    for (PlotWindow& w : app.windows)
      for (PlotCurve& c : w.curves) refresh_curve_values(c, *app.dataset);
    ASSERT_TRUE(settle(app, frames));
    EXPECT_EQ(curves_with_blocks(app), with_blocks);
  }
}

}  // namespace
}  // namespace tv
