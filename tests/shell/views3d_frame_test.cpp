// The render window and the 3D view in the real frame on a long recording: the render window's
// replay track is made on a worker and lands later, and once both views have their tracks a
// frame where only the cursor moved moves the car and the camera and makes nothing again.
#include <cmath>

#include <gtest/gtest.h>

#include "base/http_fake.h"
#include "base/lang.h"
#include "frame_test_harness.h"
#include "geo/render_view.h"
#include "support/draw_readback.h"

namespace tv {
namespace {

// n samples at 100 Hz of a car going round a circle some 300 m across every 90 s.
Dataset circuit(std::size_t n) {
  Dataset ds;
  ds.source = "long.csv";
  Channel lat, lng;
  lat.name = "gps_lat";
  lng.name = "gps_lng";
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) * 0.01, a = t * (6.283185307179586 / 90.0);
    ds.time.push_back(t);
    lat.values.push_back(45.0 + 0.0014 * std::sin(a));
    lng.values.push_back(7.0 + 0.002 * std::cos(a));
  }
  ds.channels = {std::move(lat), std::move(lng)};
  return ds;
}

bool preparing_shown(test::AppFrames& frames) {
  for (const std::string& t : test::painted_texts(frames.harness().draw_data()))
    if (t == tr("Préparation…", "Preparing…")) return true;
  return false;
}

TEST(Views3dFrame, TheReplayTrackLandsLaterAndACursorMoveMakesNothingAgain) {
  for (const std::size_t n : {std::size_t{2'000}, std::size_t{400'000}}) {
    SCOPED_TRACE(n);
    const bool long_one = n >= kReplayTrackWorkerSamples;
    App app;
    app.tabs.push_back(Tab{});
    app.dataset = circuit(n);
    app.render_view.open = true;
    app.scene_view.open = true;
    auto http = std::make_shared<FakeHttpClient>();  // the 3D view's map data: never the network
    http->set_responder(
        [](const std::string&) { return FakeHttpClient::transport_failure("test"); });
    app.http = http;
    app.cursor = 10.0;
    test::AppFrames frames(app);
    frames.run(1);  // the opening frame

    const RenderView& rv = app.render_view;
    EXPECT_EQ(replay_track_preparing(rv), long_one);
    EXPECT_EQ(rv.tracks_made, long_one ? 0u : 1u);  // made in the frame only when short
    EXPECT_EQ(rv.smooth_xyz.empty(), long_one);
    EXPECT_EQ(preparing_shown(frames), long_one);

    ASSERT_TRUE(frames.run_while(
        [&] { return rv.track_job.running() || app.scene_view.track_job.running(); }, 2));
    EXPECT_EQ(rv.tracks_made, 1u);
    EXPECT_EQ(rv.track_t.size(), n);
    EXPECT_FALSE(rv.smooth_xyz.empty());
    EXPECT_FALSE(preparing_shown(frames));
    EXPECT_EQ(app.scene_view.tracks_made, 1u);
    EXPECT_FALSE(app.scene_view.track_pieces.empty());
    ASSERT_TRUE(rv.car_pos);

    // Only the cursor moves.
    const Vec3 car = *rv.car_pos, target = rv.cam_target;
    const std::uint64_t points = rv.track_points_made;
    const std::uint32_t* ribbon = app.scene_view.track_ribbon.data();
    EXPECT_EQ(points, 1u);
    for (int k = 1; k <= 5; ++k) {
      app.cursor = 10.0 + 0.5 * k;
      frames.run(1);
    }
    EXPECT_NE(*rv.car_pos, car);
    EXPECT_NE(rv.cam_target, target);  // the camera follows the car
    EXPECT_FALSE(rv.track_job.running());
    EXPECT_FALSE(app.scene_view.track_job.running());
    EXPECT_EQ(rv.tracks_made, 1u);
    EXPECT_EQ(rv.track_points_made, points);
    EXPECT_EQ(app.scene_view.tracks_made, 1u);
    EXPECT_EQ(app.scene_view.track_ribbon.data(), ribbon);
  }
}

}  // namespace
}  // namespace tv
