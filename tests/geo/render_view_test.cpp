// The render window's headless maths: replay track and pose, ground grid, kinematics, camera,
// measurement, overlay numbers and the placement's arrival and saving.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

#include "base/lang.h"
#include "fusion/fusion_nav.h"
#include "geo/render_view.h"
#include "geo/scene_frame.h"
#include "support/byte_fixture.h"
#include "support/dataset_fixture.h"

namespace tv {
namespace {

using test::make_channel;
constexpr double kPi = std::numbers::pi;

// A recording at 10 Hz driving north at `v` m/s from (45, 7).
Dataset north_drive(int n, double v, double lat0 = 45.0) {
  Dataset ds;
  std::vector<double> lat, lon;
  const double m_per_deg = wgs84_radii(lat0 * kPi / 180).rm * kPi / 180;
  for (int i = 0; i < n; ++i) {
    ds.time.push_back(i * 0.1);
    lat.push_back(lat0 + v * i * 0.1 / m_per_deg);
    lon.push_back(7.0);
  }
  ds.channels.push_back(make_channel("gps_lat", lat));
  ds.channels.push_back(make_channel("gps_lng", lon));
  return ds;
}

TEST(RenderTrack, ChannelChoicePrefersEarlierCandidatesAndIsRedoneWhenLatitudeGoes) {
  Dataset ds;
  ds.time = {0, 1, 2};
  ds.channels = {make_channel("gps_lat"), make_channel("gps_rtk_lat"), make_channel("gps_lng"),
                 make_channel("gps_rtk_lng"), make_channel("GPS_Alt")};
  RenderView rv = new_render_view();
  update_replay_track(rv, ds);
  EXPECT_EQ(rv.lat_channel, "gps_rtk_lat");
  EXPECT_EQ(rv.lon_channel, "gps_rtk_lng");
  EXPECT_EQ(rv.alt_channel, "GPS_Alt");

  Dataset other;
  other.time = {0, 1};
  other.channels = {make_channel("GPS_Lat"), make_channel("GPS_Long")};
  update_replay_track(rv, other);
  EXPECT_EQ(rv.lat_channel, "GPS_Lat");
  EXPECT_EQ(rv.lon_channel, "GPS_Long");
  EXPECT_EQ(rv.alt_channel, "");
}

TEST(RenderTrack, OriginSkipsNoFixSamplesAndAltitudeIsRelative) {
  Dataset ds;
  ds.time = {0, 1, 2, 3};
  ds.channels = {make_channel("gps_lat", {0.0, 45.0, NAN, 45.001}),
                 make_channel("gps_lng", {0.0, 7.0, 7.0, 7.0}),
                 make_channel("gps_alt", {5.0, 100.0, 100.0, NAN})};
  RenderView rv = new_render_view();
  update_replay_track(rv, ds);
  ASSERT_TRUE(rv.track_origin);
  EXPECT_EQ(rv.track_origin->first, 45.0);
  EXPECT_EQ(rv.track_alt0, 100.0);
  ASSERT_EQ(rv.track_xyz.size(), 2u);
  EXPECT_EQ(rv.track_t, (std::vector<double>{1, 3}));
  EXPECT_NEAR(rv.track_xyz[1][1], 0.001 * wgs84_radii(45 * kPi / 180).rm * kPi / 180, 1e-6);
  EXPECT_NEAR(rv.track_xyz[1][1], 111.13, 0.01);
  EXPECT_EQ(rv.track_xyz[1][2], -100.0);  // missing altitude counts as 0
}

TEST(RenderTrack, LongitudeOnAnotherTimeBaseIsResampled) {
  Dataset ds;
  ds.time = {0, 1, 2};
  ds.channels = {make_channel("gps_lat", {45, 45, 45}, std::vector<double>{0, 1, 2}),
                 make_channel("gps_lng", {7.0, 7.002}, std::vector<double>{0, 2})};
  RenderView rv = new_render_view();
  update_replay_track(rv, ds);
  ASSERT_EQ(rv.track_xyz.size(), 3u);
  EXPECT_NEAR(rv.track_xyz[1][0], rv.track_xyz[2][0] / 2, 1e-9);
}

// The cache key once missed new samples of the same count; the data generation catches them.
TEST(RenderTrack, SameCountNewDataRebuildsOnlyWithANewDataGeneration) {
  Dataset ds = north_drive(50, 10);
  RenderView rv = new_render_view();
  update_replay_track(rv, ds);
  const Vec3 last = rv.track_xyz.back();
  for (double& v : ds.channels[1].values) v += 0.001;  // a correction moves the track east
  update_replay_track(rv, ds);
  EXPECT_EQ(rv.track_xyz.back(), last);
  ds.generation = next_dataset_generation();
  update_replay_track(rv, ds);
  EXPECT_NEAR(rv.track_xyz.back()[0], 0.0, 1e-9);  // the origin moved with it
  EXPECT_NEAR(rv.track_origin->second, 7.001, 1e-12);
}

// A long track is made on a worker: the frame that asks for it shows the track it had until
// it lands, the worker's track is exactly the track of one call, and a new recording while it
// is made drops it (what it made never lands) and starts the new one.
TEST(RenderTrack, ATrackMadeOnAWorkerIsTheTrackBuiltAtOnce) {
  Dataset ds = north_drive(1000, 10);
  ds.channels[0].values[0] = NAN;  // the origin is the first fix
  ds.channels.push_back(make_channel("gps_alt", std::vector<double>(1000, 250.0)));
  RenderView whole = new_render_view();
  whole.smoothing_s = 1.5;
  ASSERT_TRUE(update_replay_track(whole, ds));
  RenderView worker = new_render_view();
  worker.smoothing_s = 1.5;
  Dataset other = north_drive(1000, 20);
  other.channels.push_back(ds.channels.back());
  ASSERT_FALSE(update_replay_track(worker, other, 500));  // started on a worker
  EXPECT_TRUE(worker.track_job.running());
  EXPECT_TRUE(replay_track_preparing(worker));
  EXPECT_TRUE(worker.smooth_xyz.empty());
  ASSERT_FALSE(update_replay_track(worker, ds, 500));  // another recording meanwhile
  int calls = 1;
  while (!update_replay_track(worker, ds, 500)) {
    ASSERT_LT(++calls, 5000);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(worker.tracks_made, 1u);  // the first recording's never landed
  EXPECT_FALSE(replay_track_preparing(worker));
  EXPECT_EQ(worker.track_t, whole.track_t);
  EXPECT_EQ(worker.track_xyz, whole.track_xyz);
  EXPECT_EQ(worker.smooth_t, whole.smooth_t);
  EXPECT_EQ(worker.smooth_xyz, whole.smooth_xyz);
  EXPECT_EQ(worker.track_origin, whole.track_origin);
  EXPECT_EQ(worker.track_alt0, whole.track_alt0);
  EXPECT_TRUE(update_replay_track(worker, ds, 500));  // in place: nothing more to do
  EXPECT_FALSE(worker.track_job.running());
  EXPECT_EQ(worker.tracks_made, 1u);

  // A new smoothing: the track it had stays shown until the new one lands.
  worker.smoothing_s = 0.5;
  ASSERT_FALSE(update_replay_track(worker, ds, 500));
  EXPECT_EQ(worker.smooth_xyz, whole.smooth_xyz);
  EXPECT_FALSE(replay_track_preparing(worker));
  while (!update_replay_track(worker, ds, 500))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(worker.tracks_made, 2u);
}

TEST(RenderTrack, SmoothingThinsAndAveragesOverTheWindow) {
  const std::vector<double> t{0, 1, 1, 2, 3};
  const std::vector<Vec3> p{{0, 0, 0}, {1, 0, 0}, {1.0005, 0, 0}, {2, 0, 0}, {6, 0, 0}};
  std::vector<double> st;
  std::vector<Vec3> sp;
  smooth_track(t, p, 0.0, st, sp);  // the 0.5 mm step is thinned away
  EXPECT_EQ(st, (std::vector<double>{0, 1, 2, 3}));
  EXPECT_EQ(sp[1][0], 1.0);
  smooth_track(t, p, 2.0, st, sp);  // ± 1 s
  EXPECT_DOUBLE_EQ(sp[0][0], 0.5);
  EXPECT_DOUBLE_EQ(sp[1][0], 1.0);
  EXPECT_DOUBLE_EQ(sp[3][0], 4.0);
}

TEST(RenderPose, InterpolationClampsAndEqualTimesGiveTheEarlierPoint) {
  const std::vector<double> t{1, 1, 3};
  const std::vector<Vec3> p{{0, 0, 0}, {2, 0, 0}, {4, 0, 0}};
  struct Case {
    double time;
    double x;
  } cases[] = {{0.0, 0.0}, {2.0, 3.0}, {9.0, 4.0}, {NAN, 0.0}};
  for (const Case& c : cases) {
    auto at = trajectory_at(t, p, c.time);
    ASSERT_TRUE(at);
    EXPECT_DOUBLE_EQ((*at)[0], c.x) << c.time;
  }
  EXPECT_FALSE(trajectory_at({}, {}, 0.0));
}

// One trajectory point once read past the end (the index clamp inverts at n = 1).
TEST(RenderPose, OnePointTrajectoryGivesThatPointWithHeadingNorth) {
  RenderView rv = new_render_view();
  rv.smooth_t = {5.0};
  rv.smooth_xyz = {{3, 4, 1}};
  auto p = track_pose_at(rv, 0.0);
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, (Vec3{3, 4, 1}));
  bool repaint = false;
  ASSERT_TRUE(rv.follow);
  EXPECT_TRUE(update_vehicle_pose(rv, 0.016, 7.0, repaint));
  EXPECT_EQ(*rv.car_yaw, 0.0);
  EXPECT_EQ(*rv.car_pos, (Vec3{3, 4, 1}));
  // The car's first pose: the followed camera starts on it, with no frames of easing to come.
  EXPECT_EQ(rv.cam_target, *rv.car_pos);
  EXPECT_FALSE(repaint);
}

TEST(RenderPose, EasingJumpsFarSeeksAndTurnsTheShortWay) {
  RenderView rv = new_render_view();
  rv.smooth_t = {0, 1, 2, 3, 4, 5, 6};
  for (int i = 0; i < 7; ++i) rv.smooth_xyz.push_back({i * 10.0, 0, 0});  // heading east
  bool repaint = false;
  rv.car_pos = Vec3{-1000, 0, 0};
  rv.car_yaw = 179.0 * kPi / 180;
  ASSERT_TRUE(update_vehicle_pose(rv, 0.1, 3.0, repaint));
  EXPECT_EQ(*rv.car_pos, (Vec3{30, 0, 0}));  // 1 km away: taken at once
  // From 179° towards 90° eases down; from 179° towards -179° would cross 180°, not 0°.
  EXPECT_LT(*rv.car_yaw, 179.0 * kPi / 180);
  EXPECT_GT(*rv.car_yaw, kPi / 2);
  EXPECT_TRUE(repaint);  // the followed camera catches up

  rv.car_yaw = 179.0 * kPi / 180;
  rv.smooth_xyz.clear();
  for (int i = 0; i < 7; ++i)
    rv.smooth_xyz.push_back({-std::sin(kPi / 180) * i, -std::cos(kPi / 180) * i, 0});
  update_vehicle_pose(rv, 0.1, 3.0, repaint);  // target -179°
  EXPECT_GT(*rv.car_yaw, 179.0 * kPi / 180);
}

TEST(RenderPose, EasingEndsOnThePoseAndTheCameraStops) {
  RenderView rv = new_render_view();
  rv.smooth_t = {0, 1, 2, 3, 4, 5, 6};
  for (int i = 0; i < 7; ++i) rv.smooth_xyz.push_back({i * 10.0, 0, 0});
  rv.car_pos = Vec3{25, 3, 0};
  rv.car_yaw = 1.0;
  rv.cam_target = Vec3{0, 0, 0};
  bool repaint = false;
  for (int i = 0; i < 200; ++i) update_vehicle_pose(rv, 0.016, 3.0, repaint);
  // At rest: exactly on the pose, the followed camera on the car, nothing left to draw.
  EXPECT_EQ(*rv.car_pos, (Vec3{30, 0, 0}));
  EXPECT_EQ(*rv.car_yaw, trajectory_heading(rv.smooth_t, rv.smooth_xyz, 3.0));
  EXPECT_EQ(rv.cam_target, *rv.car_pos);
  repaint = false;
  const Vec3 before = rv.cam_target;
  update_vehicle_pose(rv, 0.016, 3.0, repaint);
  EXPECT_FALSE(repaint);
  EXPECT_EQ(rv.cam_target, before);

  // Seen from afar the camera rests once what is left of its way is a fraction of a pixel.
  const auto frames_to_rest = [&](double cam_dist) {
    rv.cam_dist = cam_dist;
    rv.cam_target = Vec3{20, 0, 0};
    int frames = 0;
    for (bool moving = true; moving && frames < 1000; ++frames) {
      moving = false;
      update_vehicle_pose(rv, 0.016, 3.0, moving);
    }
    EXPECT_EQ(rv.cam_target, *rv.car_pos);
    return frames;
  };
  EXPECT_LT(frames_to_rest(1000), frames_to_rest(10) - 10);
}

TEST(RenderPose, KinematicsOfStraightDrivingAndATurn) {
  const Dataset ds = north_drive(100, 20);
  RenderView rv = new_render_view();
  update_replay_track(rv, ds);
  auto k = track_kinematics_at(rv.smooth_t, rv.smooth_xyz, 5.0);
  ASSERT_TRUE(k);
  EXPECT_NEAR(k->speed, 20, 1e-6);
  EXPECT_NEAR(k->lon_g, 0, 1e-6);
  EXPECT_NEAR(k->lat_g, 0, 1e-6);
  EXPECT_FALSE(track_kinematics_at({}, {}, 1.0));

  // A clockwise circle seen from above (north, then east): a right turn, positive lateral g.
  std::vector<double> t;
  std::vector<Vec3> p;
  for (int i = 0; i < 200; ++i) {
    const double a = i * 0.01;
    t.push_back(i * 0.1);
    p.push_back({50 - 50 * std::cos(a), 50 * std::sin(a), 0});
  }
  k = track_kinematics_at(t, p, 10.0);
  ASSERT_TRUE(k);
  EXPECT_NEAR(k->speed, 5.0, 0.01);
  EXPECT_NEAR(k->lat_g, 25.0 / 50 / 9.81, 0.002);
}

TEST(RenderGround, ExtentAndCellSize) {
  struct Case {
    double w, h;
    double cell;
    std::uint32_t nx, ny;
  } cases[] = {{1000, 600, 2.0, 560, 360}, {4000, 4000, 6.75, 611, 611}};
  for (const Case& c : cases) {
    const std::vector<Vec3> traj{{0, 0, 0}, {c.w, c.h, 0}, {NAN, NAN, 0}};
    const GroundBounds b = ground_bounds(traj, {0, 0, 0});
    EXPECT_DOUBLE_EQ(b.cell, c.cell);
    EXPECT_EQ(b.nx, c.nx);
    EXPECT_EQ(b.ny, c.ny);
    EXPECT_EQ(b.x_min, -60);
  }
  const GroundBounds none = ground_bounds({}, {10, 20, 0});
  EXPECT_EQ(none.x_min, 10 - 210);
  EXPECT_EQ(none.y_max, 20 + 210);
  EXPECT_EQ(none.nx, 210u);
}

TEST(RenderGround, CellsKeepTheirLowPointsAndHolesFillFromNeighbours) {
  GroundBounds b;
  b.x_min = 0, b.y_min = 0, b.x_max = 10, b.y_max = 2, b.cell = 2, b.nx = 5, b.ny = 1;
  std::vector<GroundCell> cells(5);
  std::vector<std::uint16_t> counts(5, 0);
  for (int z = 10; z >= 1; --z)
    add_ground_sample(cells, counts, b, {1, 1, double(z)});  // cell 0: ten points
  for (int z = 0; z < 3; ++z) add_ground_sample(cells, counts, b, {3, 1, 50.0});  // cell 1: three
  add_ground_sample(cells, counts, b, {10, 1, 0});  // on the upper bound: ignored
  add_ground_sample(cells, counts, b, {0, 0, 0});   // on the lower bound: kept in cell 0
  EXPECT_EQ(counts[0], 11);
  EXPECT_EQ(counts[1], 3);
  std::vector<float> h = collect_ground_heights(cells, counts);
  EXPECT_EQ(h[0], 6.0f);  // the lowest eight are 0, 1 … 7: the seventh lowest is 6
  EXPECT_TRUE(std::isnan(h[1]));
  h.push_back(NAN);  // 6 cells: the last is four cells from any value
  fill_ground_holes(h, 6, 1);
  EXPECT_EQ(h[1], 6.0f);
  EXPECT_EQ(h[3], 6.0f);
  EXPECT_TRUE(std::isnan(h[4]));
}

TEST(RenderGround, GridIsBuiltFromOpaqueSplatsAfterEditsPause) {
  RenderView rv = new_render_view();
  auto cloud = std::make_shared<SplatCloud>();
  for (int i = 0; i < 400; ++i) {
    const float x = float(i % 20) - 10, y = float(i / 20) - 10;
    cloud->positions.push_back({x, y, 0});
    cloud->covariances.push_back({});
    cloud->colours.push_back({0, 0, 0, 255});
    cloud->positions.push_back({x, y, -5});  // a transparent splat under each: never the ground
    cloud->covariances.push_back({});
    cloud->colours.push_back({0, 0, 0, 99});
  }
  rv.sv.splats = cloud;
  rv.georef.axes = 2;
  rv.georef.alt = 1.5;
  rv.georef_gen = 1;
  const auto now = Clock::now();
  rv.georef_edited = now;
  update_ground_grid(rv, now + std::chrono::milliseconds(300));
  EXPECT_FALSE(rv.ground);
  update_ground_grid(rv, now + std::chrono::milliseconds(400));
  ASSERT_TRUE(rv.ground);
  EXPECT_EQ(rv.ground_gen, 1u);
  EXPECT_NEAR(sample_height_grid(rv, 0, 0, 99), 1.5, 1e-6);
  EXPECT_EQ(sample_height_grid(rv, 5000, 0, 99), 99);
  rv.ground_3d = false;
  EXPECT_EQ(sample_height_grid(rv, 0, 0, 99), 99);
}

TEST(RenderGround, SamplingMixesTheFourNearestCells) {
  RenderView rv = new_render_view();
  HeightGrid g;
  g.x0 = 0, g.y0 = 0, g.cell = 1, g.nx = 2, g.ny = 2;
  g.heights = {0, 2, 4, NAN};
  rv.ground = g;
  EXPECT_DOUBLE_EQ(sample_height_grid(rv, 1.0, 1.0, 99), 2.0);  // three finite: their mean
  rv.ground->heights[3] = 6;
  EXPECT_DOUBLE_EQ(sample_height_grid(rv, 1.0, 1.0, 99), 3.0);
  EXPECT_DOUBLE_EQ(sample_height_grid(rv, 0.75, 0.5, 99), 0.5);
}

TEST(RenderCamera, OrbitLimitsAndCameraFrame) {
  RenderView rv = new_render_view();
  for (int i = 0; i < 100; ++i) orbit_drag(rv, 0, 500, false);
  EXPECT_EQ(rv.cam_pitch, 1.45);
  for (int i = 0; i < 100; ++i) orbit_wheel(rv, 5000);
  EXPECT_EQ(rv.cam_dist, 2.0);
  for (int i = 0; i < 100; ++i) orbit_wheel(rv, -5000);
  EXPECT_EQ(rv.cam_dist, 5000.0);

  rv.cam_yaw = 0, rv.cam_pitch = 0, rv.cam_dist = 10, rv.cam_target = {0, 0, 0};
  const ViewCamera cam = orbit_camera(rv, {0, 0, 200, 100});
  EXPECT_NEAR(cam.eye[1], 10, 1e-12);  // yaw 0: north of the target, looking south
  EXPECT_NEAR(cam.fwd[1], -1, 1e-12);
  EXPECT_NEAR(cam.right[0], -1, 1e-12);
  EXPECT_NEAR(cam.up[2], 1, 1e-12);
  EXPECT_NEAR(cam.focal, 50 / 0.5205670505517462, 1e-9);
  orbit_drag(rv, 10, 0, true);  // pan with yaw 0: dragging right moves the centre west
  EXPECT_NEAR(rv.cam_target[0], -10 * 10 * 0.0015, 1e-12);
}

TEST(RenderMeasure, PickingAndRescaling) {
  RenderView rv = new_render_view();
  rv.cam_yaw = 0, rv.cam_pitch = 0.5, rv.cam_dist = 10;
  ViewCamera cam = orbit_camera(rv, {0, 0, 200, 100});
  auto hit = pick_ground_point(rv, cam, 100, 50);  // the centre of the view: the orbit centre
  ASSERT_TRUE(hit);
  EXPECT_NEAR((*hit)[1], 0, 1e-9);
  rv.cam_pitch = 0;
  cam = orbit_camera(rv, {0, 0, 200, 100});
  EXPECT_FALSE(pick_ground_point(rv, cam, 100, 50));  // parallel
  EXPECT_FALSE(pick_ground_point(rv, cam, 100, 10));  // above the horizon: away from the plane

  // 10 m measured, 20 m real, origin 5 m east of the middle: scale doubles, origin 10 m east.
  rv.track_origin = std::pair{45.0, 7.0};
  const auto ll = offset_to_lat_lon(5, 0, 45, 7);
  rv.georef.lat = ll[0], rv.georef.lon = ll[1], rv.georef.scale = 1.5;
  rv.measure_pts = {{-5, 0, 0}, {5, 0, 0}};
  rv.measure_real_m = 20;
  rv.measuring = true;
  ASSERT_TRUE(apply_measured_scale(rv));
  EXPECT_EQ(rv.georef.scale, 3.0);
  const auto en = local_offset(rv.georef.lat, rv.georef.lon, 45, 7);
  EXPECT_NEAR(en[0], 10, 1e-6);
  EXPECT_NEAR(en[1], 0, 1e-6);
  EXPECT_FALSE(rv.measuring);
  EXPECT_TRUE(rv.georef_save);
  rv.measure_pts = {{1, 1, 1}, {1, 1, 1}};
  EXPECT_FALSE(apply_measured_scale(rv));
}

TEST(RenderVehicle, AttitudeAxesInLocalMetres) {
  const auto a = vehicle_attitude(kPi / 2, 0, 0);  // heading east
  EXPECT_NEAR(a[0], 1, 1e-12);                     // forward east
  EXPECT_NEAR(a[4], -1, 1e-12);                    // right south
  EXPECT_NEAR(a[8], -1, 1e-12);                    // down is −up
  const auto p = vehicle_attitude(0, 0.1, 0);      // nose up
  EXPECT_NEAR(p[2], std::sin(0.1), 1e-12);
}

TEST(RenderClock, ReplayAdvancesAndStopsAtTheEnd) {
  RenderView rv = new_render_view();
  rv.playing = true;
  rv.play_speed = 2;
  double cursor = 1;
  const auto t0 = Clock::now();
  replay_step(rv, cursor, 10, t0);
  EXPECT_EQ(cursor, 1);
  replay_step(rv, cursor, 10, t0 + std::chrono::seconds(1));
  EXPECT_DOUBLE_EQ(cursor, 3);
  replay_step(rv, cursor, 10, t0 + std::chrono::seconds(9));
  EXPECT_EQ(cursor, 10);
  EXPECT_FALSE(rv.playing);
  replay_step(rv, cursor, 10, t0 + std::chrono::seconds(10));
  EXPECT_FALSE(rv.last_tick);

  Dataset empty;
  EXPECT_EQ(time_span(empty), (std::pair<double, double>{0, 1}));
}

TEST(RenderOverlay, TextsAndNumbers) {
  struct Clock_ {
    double t;
    const char* text;
  } clocks[] = {{65.25, "01:05.25"}, {62 * 60 + 5.5, "62:05.50"}, {-1, "00:00.00"},
                {NAN, "00:00.00"},   {67.254, "01:07.25"},        {59.999, "01:00.00"}};
  for (const auto& c : clocks) EXPECT_EQ(clock_text(c.t), c.text) << c.t;
  EXPECT_EQ(rec_text(65.9), "REC 01:05");

  auto only = [](std::string_view want, double v) -> ChannelLookup {
    return [=](std::string_view name, double) {
      return name == want ? std::optional<double>(v) : std::nullopt;
    };
  };
  EXPECT_DOUBLE_EQ(hud_speed_kmh(only("GPS_Speed", 10), std::nullopt, 0), 36.0);
  EXPECT_DOUBLE_EQ(hud_speed_kmh(only("gps_speed_kmh", NAN), Kinematics{5, 0, 0}, 0), 18.0);
  EXPECT_EQ(hud_speed_kmh(only("fus_speed_kmh", -3), std::nullopt, 0), 0.0);
  EXPECT_EQ(hud_speed_kmh({}, std::nullopt, 0), 0.0);
  EXPECT_FALSE(hud_accel(only("fus_glat", 1), std::nullopt, 0));

  EXPECT_NEAR(speed_dial_angle(300), 405 * kPi / 180, 1e-12);
  EXPECT_NEAR(speed_dial_angle(0), 135 * kPi / 180, 1e-12);
  const auto g = gg_offset(2, 0);
  EXPECT_NEAR(g[0], 55.8, 1e-9);

  EXPECT_EQ(splat_stats_text(300000, 1234567, 1234567), "300 k / 1234 k");
  EXPECT_EQ(splat_stats_text(0, 1234567, 1234567), "1234 k / 1234 k");
  EXPECT_EQ(kept_indices(1234567, 300000)[1], 5u);
  EXPECT_EQ(budget_label(12345), "300 k");

  // Halves away from zero, clamped to the picture.
  EXPECT_EQ(crop_rect_pixels({10.25f, 0.5f, 460.75f, 900}, 2.0f, 1000, 1000),
            (std::array<int, 4>{21, 1, 922, 1000}));
}

TEST(RenderPlacement, AxisConventionCountsOnlyWhenItsEffectChanges) {
  GeoRef a;
  a.z_up = true;
  GeoRef b = a;
  b.axes = 2;
  EXPECT_TRUE(same_placement(a, b));
  a.axes = 1;
  b.axes = 3;
  EXPECT_FALSE(same_placement(a, b));
}

TEST(RenderPlacement, NewModelsArePlacedFromTheirFileOrTheTrack) {
  test::TempDir dir;
  RenderView rv = new_render_view();
  rv.track_origin = std::pair{45.0, 7.0};
  rv.load_error = "old";
  auto mesh = std::make_shared<ObjMesh>();
  mesh->path = dir.path() / "m.obj";
  mesh->centre = {0, 2, 0};  // Y up: 2 m above the origin
  auto cloud = std::make_shared<SplatCloud>();
  cloud->path = dir.path() / "s.ply";
  GeoRef saved;
  saved.lat = 45.0001;
  saved.lon = 7.0;
  saved.axes = 2;
  saved.z_up = true;
  ASSERT_TRUE(save_georef_json(saved, cloud->path));

  apply_mesh(rv, mesh);  // same frame: the mesh first, then the splats
  EXPECT_EQ(rv.georef.axes, 3);
  EXPECT_EQ(rv.georef.lat, 45.0);
  EXPECT_NEAR(rv.cam_target[2], 2.0, 1e-12);
  EXPECT_FALSE(rv.load_error);
  apply_splats(rv, cloud);
  EXPECT_FALSE(rv.mesh);
  EXPECT_EQ(rv.georef, saved);
  EXPECT_EQ(rv.georef_gen, 2u);
  EXPECT_EQ(rv.mesh_gen, 1u);
  EXPECT_EQ(rv.sv.splat_gen, 1u);
}

// Placement writes once vanished when they failed; a drag asked for one every frame.
TEST(RenderPlacement, SavesAreThrottledAndAFailedSaveIsShown) {
  test::TempDir dir;
  RenderView rv = new_render_view();
  auto cloud = std::make_shared<SplatCloud>();
  cloud->path = dir.path() / "s.ply";
  rv.sv.splats = cloud;
  const auto t0 = Clock::now();
  rv.georef.lat = 1;
  rv.georef_save = true;
  save_placement_step(rv, t0);
  EXPECT_EQ(load_georef_json(cloud->path)->lat, 1);
  rv.georef.lat = 2;
  rv.georef_save = true;
  save_placement_step(rv, t0 + std::chrono::milliseconds(100));
  EXPECT_EQ(load_georef_json(cloud->path)->lat, 1);  // waits for the interval
  EXPECT_TRUE(rv.georef_save_pending);
  save_placement_step(rv, t0 + std::chrono::milliseconds(600));
  EXPECT_EQ(load_georef_json(cloud->path)->lat, 2);
  EXPECT_FALSE(rv.georef_save_pending);

  auto lost = std::make_shared<SplatCloud>();
  lost->path = dir.path() / "missing" / "s.ply";
  rv.sv.splats = lost;
  rv.georef_save = true;
  save_placement_step(rv, t0 + std::chrono::seconds(2));
  ASSERT_TRUE(rv.load_error);
  EXPECT_NE(rv.load_error->find("s.ply.georef.json"), std::string::npos);
}

}  // namespace
}  // namespace tv
