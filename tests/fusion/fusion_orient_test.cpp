#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "fusion/fusion.h"
#include "fusion/fusion_math.h"
#include "fusion/fusion_nav.h"
#include "fusion/fusion_orient.h"
#include "support/fusion_fixture.h"
#include "support/synthetic_drive.h"

namespace tv {
namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
using test::channel_named;
using test::constant_recording;
using test::ConstantReadings;

std::vector<Channel> orient(const Dataset& ds, bool mag = false,
                            const std::function<void(FusionConfig&)>& tune = {}) {
  FusionConfig cfg = default_fusion_config(ds);
  if (tune) tune(cfg);
  return run_orientation_filter(ds, cfg, mag);
}

// Largest roll and yaw errors (deg) from `settled` seconds on; NaN anywhere makes both NaN.
struct AttitudeErrors {
  double roll = 0, yaw = 0;
};
AttitudeErrors attitude_errors(const std::vector<Channel>& out, const testing::SyntheticDrive& d,
                               double settled = 20.0) {
  AttitudeErrors e;
  if (out.size() != 3) return {NaN, NaN};
  for (std::size_t k = 0; k < d.ds.time.size(); ++k) {
    const double dr = out[0].values[k] - d.truth.roll[k] * kRadToDeg;
    const double dy = std::remainder(out[2].values[k] - d.truth.yaw[k] * kRadToDeg, 360.0);
    if (!std::isfinite(dr + dy + out[1].values[k])) return {NaN, NaN};
    if (d.ds.time[k] < settled) continue;
    e.roll = std::max(e.roll, std::fabs(dr));
    e.yaw = std::max(e.yaw, std::fabs(dy));
  }
  return e;
}
bool accurate(const AttitudeErrors& e) { return e.roll < 2.0 && e.yaw < 3.0; }

// The drive with a magnetometer: a field of (30, 0, 10) µT north/east/down in body axes.
testing::SyntheticDrive drive_with_magnetometer(double duration) {
  auto d = testing::make_synthetic_drive(duration);
  const std::size_t n = d.ds.time.size();
  std::vector<double> m[3] = {std::vector<double>(n), std::vector<double>(n),
                              std::vector<double>(n)};
  for (std::size_t k = 0; k < n; ++k) {
    const Eigen::Matrix3d C =
        quat_to_dcm(quat_from_euler(d.truth.roll[k], d.truth.pitch[k], d.truth.yaw[k]));
    const Eigen::Vector3d b = C.transpose() * Eigen::Vector3d(30, 0, 10);
    for (int i = 0; i < 3; ++i) m[i][k] = b(i);
  }
  const char* names[] = {"mag_x", "mag_y", "mag_z"};
  for (int i = 0; i < 3; ++i) d.ds.channels.push_back(test::make_channel(names[i], m[i]));
  return d;
}

TEST(OrientationRun, AccurateOnASyntheticDriveOnlyWithKinematicCompensation) {
  const auto drive = testing::make_synthetic_drive(60.0);
  const AttitudeErrors on = attitude_errors(orient(drive.ds), drive);
  EXPECT_TRUE(accurate(on)) << "roll " << on.roll << "°, yaw " << on.yaw << "°";

  // Without the compensation the centripetal acceleration (4.5 m/s², still inside the band)
  // tilts the estimated vertical into the curves.
  const AttitudeErrors off = attitude_errors(
      orient(drive.ds, false, [](FusionConfig& c) { c.comp_kinematic = false; }), drive);
  EXPECT_FALSE(accurate(off));
  EXPECT_GT(off.roll, 5 * on.roll);

  // Copying the GPS course and keeping the vehicle level misses the body roll in the curves.
  std::vector<Channel> copy = orient(drive.ds);
  for (std::size_t k = 0; k < drive.ds.time.size(); ++k) {
    copy[0].values[k] = copy[1].values[k] = 0.0;
    copy[2].values[k] = drive.ds.channels[10].values[k];
  }
  EXPECT_FALSE(accurate(attitude_errors(copy, drive)));
}

TEST(OrientationRun, HeadingFromTheMagnetometer) {
  auto drive = drive_with_magnetometer(40.0);
  const AttitudeErrors mag = attitude_errors(orient(drive.ds, true), drive);
  EXPECT_TRUE(accurate(mag)) << "roll " << mag.roll << "°, yaw " << mag.yaw << "°";
  // An unreadable magnetometer cell, or a magnetometer channel that ends early, skips the
  // heading update there.
  channel_named(drive.ds, "mag_x").values[2503] = NaN;
  channel_named(drive.ds, "mag_y").values.resize(3500);
  EXPECT_TRUE(accurate(attitude_errors(orient(drive.ds, true), drive, 20.0)));
}

// Without a heading source (no course input; no magnetometer in the magnetometer mode) the yaw
// follows the gyroscope, here 10°/s for 2 s at 10 m/s, instead of being pulled north.
TEST(OrientationRun, WithoutAHeadingSourceTheYawFollowsTheGyroscope) {
  Dataset ds = constant_recording(201, {.gyr = {0, 0, 10}, .speed_kmh = 36});
  channel_named(ds, "gps_course").name = "course";
  for (bool flag : {false, true}) EXPECT_NEAR(orient(ds, flag)[2].values.back(), 20.0, 0.01);
}

TEST(OrientationRun, OutputsAndGuards) {
  EXPECT_TRUE(orient(constant_recording(1)).empty());
  const auto two = orient(constant_recording(2));
  ASSERT_EQ(two.size(), 3u);
  const char* names[] = {"fused_roll", "fused_pitch", "fused_yaw"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(two[i].name, names[i]);
    EXPECT_EQ(two[i].values.size(), 2u);
    EXPECT_TRUE(two[i].is_virtual);
    EXPECT_FALSE(two[i].time || two[i].cal || two[i].formula);
  }

  // Level and still: nothing moves. No inputs at all: the identity throughout, in both modes.
  Dataset none = constant_recording(300, {.speed_kmh = 0, .course = 90});
  for (const Channel& c : orient(none))
    for (double v : c.values) EXPECT_EQ(v, 0.0) << c.name;
  for (auto& c : none.channels) c.name += "_off";
  for (bool flag : {false, true})
    for (const Channel& c : orient(none, flag))
      for (double v : c.values) EXPECT_EQ(v, 0.0) << c.name;
}

// The first second of readings tilts the vehicle by 5° of roll, not turning (the levelling's
// stretch); then it reads `later`. The tilt from the vertical at the end, deg.
double final_tilt(const std::array<double, 3>& later, double speed_kmh, double yaw_rate_deg,
                  bool comp, double gate = 0.1) {
  const double s = 9.81 * std::sin(5 * kDegToRad), c = 9.81 * std::cos(5 * kDegToRad);
  Dataset ds = constant_recording(
      1100, {.acc = later, .gyr = {0, 0, yaw_rate_deg}, .speed_kmh = speed_kmh, .course = NaN});
  for (std::size_t k = 0; k <= 100; ++k) {
    channel_named(ds, "acc_y").values[k] = -s;
    channel_named(ds, "acc_z").values[k] = -c;
    channel_named(ds, "acc_x").values[k] = 0;
    channel_named(ds, "gyr_z").values[k] = 0;
  }
  const auto out = orient(ds, false, [&](FusionConfig& f) {
    f.comp_kinematic = comp;
    f.accel_gate = gate;
  });
  EXPECT_NEAR(out[0].values[0], 5.0, 1e-9);
  return std::acos(std::cos(out[0].values.back() * kDegToRad) *
                   std::cos(out[1].values.back() * kDegToRad)) *
         kRadToDeg;
}

TEST(OrientationRun, AccelerometerGateAndKinematicCompensation) {
  // A level reading pulls the attitude back to level.
  EXPECT_LT(final_tilt({0, 0, -9.81}, 0, 0, true), 1.0);
  // |f| = 12 lies outside 9.81 ± 0.981: the gyroscope alone holds the 5° (and is still).
  EXPECT_NEAR(final_tilt({0, 12 * std::sin(0.3), -12 * std::cos(0.3)}, 0, 0, true), 5.0, 1e-9);
  // A wider band takes the same reading (tilted 17°).
  EXPECT_GT(final_tilt({0, -12 * std::sin(0.3), -12 * std::cos(0.3)}, 0, 0, true, 0.3), 10.0);
  // 20 m/s turning at 0.5 rad/s: 10 m/s² to the right are expected and the reading levels the
  // attitude (slowly: an acceleration taken from the speed is trusted less than the reading);
  // without the compensation the reading fails the band.
  const double turn = 0.5 * kRadToDeg;
  EXPECT_LT(final_tilt({0, 10, -9.81}, 72, turn, true), 3.0);
  EXPECT_NEAR(final_tilt({0, 10, -9.81}, 72, turn, false), 5.0, 1e-9);
}

// Yaw at the second of two samples, the course given at the second only.
double yaw_after(double course, double speed, double gate, double valid, double yaw_rate = 0) {
  Dataset ds = constant_recording(2, {.gyr = {0, 0, yaw_rate}, .course = course});
  channel_named(ds, "gps_course").values[0] = NaN;
  channel_named(ds, "gps_speed_kmh").values.assign(2, speed);
  ds.channels.push_back(test::make_channel("gps_valid", {1.0, valid}));
  return orient(ds, false,
                [&](FusionConfig& c) {
                  c.gps_speed.mult = 1.0;  // m/s
                  c.init_speed_gate = gate;
                  c.comp_kinematic = false;
                })[2]
      .values[1];
}

TEST(OrientationRun, CourseUpdate) {
  // Speed equal to the gate: not used; just above: used.
  EXPECT_EQ(yaw_after(90, 1.0, 1.0, 1), 0.0);
  EXPECT_GT(yaw_after(90, 1.01, 1.0, 1), 80.0);
  // gps_valid: an exact 0 blocks the update, NaN does not.
  EXPECT_EQ(yaw_after(90, 5, 1.0, 0.0), 0.0);
  EXPECT_GT(yaw_after(90, 5, 1.0, NaN), 80.0);
  // Without a speed input only a negative gate lets the course through.
  for (double gate : {0.0, -1.0}) {
    Dataset ds = constant_recording(2, {.course = 90});
    channel_named(ds, "gps_speed_kmh").name = "speed";
    const double yaw =
        orient(ds, false, [&](FusionConfig& c) { c.init_speed_gate = gate; })[2].values[1];
    EXPECT_EQ(yaw > 80.0, gate < 0) << gate;
  }
  // Course 350° against a yaw of 10° (gyro 10° in one step): the innovation is −20°, so the
  // yaw moves to 10 − 20·K (K ≈ 0.909), written as 351.8, not 10 + 340·K.
  const double yaw = yaw_after(350, 5, 1.0, 1, 1000.0);
  EXPECT_NEAR(yaw, 360.0 + 10.0 - 20.0 * 0.100014 / 0.110014, 0.01);
}

// One unreadable cell, a short input or a broken time stamp spoils nothing.
TEST(OrientationRun, BadSamplesDoNotSpoilTheRun) {
  const auto clean = testing::make_synthetic_drive(30.0);
  const std::size_t k = 2503;  // in a curve
  std::vector<test::Spoil> cases = test::imu_spoils(k);
  cases.insert(
      cases.end(),
      {
          {"course NaN", [&](Dataset& d) { channel_named(d, "gps_course").values[k] = NaN; }},
          {"course huge", [&](Dataset& d) { channel_named(d, "gps_course").values[k] = 1e300; }},
          {"speed channel shorter",
           [&](Dataset& d) { channel_named(d, "gps_speed_kmh").values.resize(3900); }},
      });
  for (const test::Spoil& c : cases) {
    Dataset ds = clean.ds;
    c.apply(ds);
    const AttitudeErrors e = attitude_errors(orient(ds), clean);
    EXPECT_TRUE(accurate(e)) << c.what << ": roll " << e.roll << "°, yaw " << e.yaw << "°";
  }

  // A gyroscope channel that ends early: bridged for 1 s, then no propagation (the attitude
  // holds, finite).
  Dataset ds = clean.ds;
  channel_named(ds, "gyr_z").values.resize(1000);
  const auto out = orient(ds);
  for (const Channel& c : out) EXPECT_TRUE(std::isfinite(c.values.back())) << c.name;
  EXPECT_EQ(out[0].values[999], orient(clean.ds)[0].values[999]);
}

// On the example logger recording: the heading follows the course over ground, in both modes
// (the magnetometer without declination and calibration less closely), and roll and pitch stay
// bounded (the pitch takes the noise of the speed differences).
TEST(OrientationRun, ExampleRecording) {
  const auto ds = test::example_lapping();
  if (!ds) GTEST_SKIP() << "no example recording";
  const auto gps = orient(*ds);
  EXPECT_LT(test::share_off_course(*ds, gps[2].values), 0.01);
  const auto mag = orient(*ds, true);
  EXPECT_LT(test::share_off_course(*ds, mag[2].values), 0.3);
  for (const auto* out : {&gps, &mag})
    for (std::size_t k = 6000; k < ds->time.size(); ++k) {
      ASSERT_LT(std::fabs((*out)[0].values[k]), 25.0) << k;
      ASSERT_LT(std::fabs((*out)[1].values[k]), 25.0) << k;
    }
}

TEST(OrientationCovariance, ProductAndWrapping) {
  Mat6 a, b;
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) {
      a(i, j) = i - 2.0 * j;
      b(i, j) = 0.5 * i * j + 1;
    }
  const Mat6 c = propagate_orientation_covariance(a, b);
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) {
      double s = 0;
      for (int m = 0; m < 6; ++m) s += a(i, m) * b(m, j);
      EXPECT_EQ(c(i, j), s);
    }
  EXPECT_NEAR(wrap_pi((350.0 - 10.0) * kDegToRad) * kRadToDeg, -20.0, 1e-12);
  EXPECT_NEAR(wrap_pi((179.0 + 179.0) * kDegToRad) * kRadToDeg, -2.0, 1e-12);
  EXPECT_EQ(wrap_pi(M_PI), M_PI);
  const double huge = wrap_pi(1e300);
  EXPECT_TRUE(huge >= -M_PI && huge <= M_PI);
  EXPECT_TRUE(std::isnan(wrap_pi(INFINITY)));
}

}  // namespace
}  // namespace tv
