/*
 * Checks a navigation filter at two levels. Whole runs feed a Dataset, from a simulated drive or a
 * motionless recording, through fuse() and compare the nine output channels with the known truth
 * or hand-computed values; the drive comparisons go through errors_of() and accurate(). The later
 * tests call the building blocks directly: attitude conversion, covariance propagation and the
 * satellite fix update, which share a nominal state, a 21×21 covariance and a record of the last
 * fix used. Outputs are read by position: 0 to 2 are latitude, longitude and altitude, 3 to 5
 * velocity north, east and down, 6 to 8 roll, pitch and yaw. Datasets and outputs hold degrees,
 * while the state and the direct update inputs hold radians.
 */
#include <gtest/gtest.h>

#include "support/dataset_fixture.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "fusion/fusion.h"
#include "fusion/fusion_nav.h"
#include "support/synthetic_drive.h"

namespace tv {
namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
// In degrees. The latitude must not be 0, because a fix at latitude 0 is treated as no fix.
const double kLat0 = 45.0, kLon0 = 5.0;

// Returns a reference into the dataset, so the tests spoil or rename a channel in place. A
// misspelt name throws and fails the test instead of leaving the data untouched.
Channel& channel(Dataset& ds, const std::string& name) {
  for (auto& c : ds.channels)
    if (c.name == name) return c;
  throw std::runtime_error("no channel " + name);
}

// The configuration is derived from the dataset on each call, so a channel that a test has renamed
// or added is already taken into account.
std::vector<Channel> fuse(const Dataset& ds) {
  return run_navigation_eskf(ds, default_fusion_config(ds));
}

// A recording of `n` samples 10 ms apart, stationary at one fix, with constant IMU readings.
Dataset still_recording(std::size_t n, std::array<double, 3> acc, double speed_kmh,
                        double course_deg) {
  Dataset ds;
  for (std::size_t k = 0; k < n; ++k) ds.time.push_back(0.01 * static_cast<double>(k));
  const char* axes[] = {"x", "y", "z"};
  // The accelerometer and gyroscope channels alternate, which puts the GPS channels at indices 6
  // to 10: latitude, longitude, altitude, speed, course.
  for (int i = 0; i < 3; ++i) {
    ds.channels.push_back(test::make_channel(std::string("acc_") + axes[i], std::vector<double>(n, acc[i])));
    ds.channels.push_back(test::make_channel(std::string("gyr_") + axes[i], std::vector<double>(n, 0.0)));
  }
  ds.channels.push_back(test::make_channel("gps_lat", std::vector<double>(n, kLat0)));
  ds.channels.push_back(test::make_channel("gps_lng", std::vector<double>(n, kLon0)));
  ds.channels.push_back(test::make_channel("gps_alt", std::vector<double>(n, 0.0)));
  ds.channels.push_back(test::make_channel("gps_speed_kmh", std::vector<double>(n, speed_kmh)));
  ds.channels.push_back(test::make_channel("gps_course", std::vector<double>(n, course_deg)));
  return ds;
}

// ---- the run as a whole -------------------------------------------------------------------

struct DriveErrors {
  double pos_rms;          // horizontal, m, whole run
  double yaw_max;              // deg, from `settled` on
  double roll_max, pitch_max;  // deg, from `settled` on
};

// NaN in any output makes every figure NaN, so that no bound holds.
DriveErrors errors_of(const std::vector<Channel>& out, const testing::DriveTruth& tr,
                      const std::vector<double>& time, double settled = 30.0) {
  DriveErrors e{0, 0, 0, 0};
  double sum = 0;
  // An empty or short channel list skips the loop, so nothing is indexed past its end and the
  // result is all NaN.
  bool finite = out.size() == 9;
  for (std::size_t k = 0; finite && k < time.size(); ++k) {
    const EarthRadii r = wgs84_radii(tr.lat[k]);
    // Angle differences become metres through the radii of curvature. Meridians converge towards
    // the poles, so the east part also needs the cosine of the latitude.
    const double dn = (out[0].values[k] * kDegToRad - tr.lat[k]) * r.rm;
    const double de = (out[1].values[k] * kDegToRad - tr.lon[k]) * r.rn * std::cos(tr.lat[k]);
    sum += dn * dn + de * de;
    // Wraps the difference into ±180°: an output of 359° against a truth of 1° counts as -2°, not
    // 358°.
    const double dyaw = std::remainder(out[8].values[k] - tr.yaw[k] * kRadToDeg, 360.0);
    const double droll = out[6].values[k] - tr.roll[k] * kRadToDeg;
    const double dpitch = out[7].values[k] - tr.pitch[k] * kRadToDeg;
    // A NaN or infinity in one term makes the sum non-finite, so a single test covers all five.
    // The flag is needed because std::max(x, NaN) returns x, which would let a NaN angle drop out
    // of the maxima below.
    finite = std::isfinite(dn + de + dyaw + droll + dpitch);
    // Attitude is judged only after the filter has had time to converge; the position sum takes in
    // the start as well.
    if (time[k] >= settled) {
      e.yaw_max = std::max(e.yaw_max, std::fabs(dyaw));
      e.roll_max = std::max(e.roll_max, std::fabs(droll));
      e.pitch_max = std::max(e.pitch_max, std::fabs(dpitch));
    }
  }
  if (!finite) return {NaN, NaN, NaN, NaN};
  e.pos_rms = std::sqrt(sum / static_cast<double>(time.size()));
  return e;
}

// Comparisons with NaN are false, so a run with non-finite output counts as inaccurate.
bool accurate(const DriveErrors& e) {
  return e.pos_rms < 2.0 && e.yaw_max < 3.0 && e.roll_max < 1.0 && e.pitch_max < 1.0;
}

TEST(NavigationRun, AccurateOnASyntheticDriveWhereCopyingTheGpsIsNot) {
  const auto drive = testing::make_synthetic_drive(60.0);
  const auto out = fuse(drive.ds);
  ASSERT_EQ(out.size(), 9u);
  const DriveErrors e = errors_of(out, drive.truth, drive.ds.time);
  EXPECT_TRUE(accurate(e)) << "position RMS " << e.pos_rms << " m, yaw " << e.yaw_max
                           << "°, roll " << e.roll_max << "°, pitch " << e.pitch_max << "°";

  // A filter that only copies the (held) GPS fix, takes its course as the heading and keeps
  // the vehicle level: it misses the body roll in the curves and filters no noise.
  std::vector<Channel> copy = out;
  const Dataset& ds = drive.ds;
  for (std::size_t k = 0; k < ds.time.size(); ++k) {
    // Copies latitude and longitude here and the course below, by channel index. Altitude and
    // velocity keep the filter's values, which errors_of() does not read.
    copy[0].values[k] = ds.channels[6].values[k];
    copy[1].values[k] = ds.channels[7].values[k];
    copy[6].values[k] = 0;
    copy[7].values[k] = 0;
    copy[8].values[k] = ds.channels[10].values[k];
  }
  const DriveErrors c = errors_of(copy, drive.truth, drive.ds.time);
  // Shows that the bounds in accurate() have teeth: a plain copy of the inputs must fail them, and
  // the filter must at least halve its position error.
  EXPECT_FALSE(accurate(c));
  EXPECT_LT(e.pos_rms, 0.5 * c.pos_rms);
}

// One unreadable sample, or an input shorter than the master axis, spoils nothing.
TEST(NavigationRun, BadSamplesDoNotSpoilTheRun) {
  const auto clean = testing::make_synthetic_drive(20.0);
  const std::size_t k = 703;    // in the first curve, between fixes
  const std::size_t fix = 700;  // a sample that carries a new fix
  // Each case damages its own copy of one drive. The first changes nothing and proves that the
  // undamaged drive meets the bounds, so a failure further down is due to the damage.
  struct Case {
    const char* what;
    std::function<void(Dataset&)> spoil;
  } cases[] = {
      {"nothing", [](Dataset&) {}},
      {"accelerometer NaN", [&](Dataset& d) { channel(d, "acc_x").values[k] = NaN; }},
      {"gyroscope NaN", [&](Dataset& d) { channel(d, "gyr_z").values[k] = NaN; }},
      {"half a second of gyroscope NaN",
       [&](Dataset& d) {
         for (std::size_t i = k; i < k + 50; ++i) channel(d, "gyr_x").values[i] = NaN;
       }},
      {"altitude NaN at a fix", [&](Dataset& d) { channel(d, "gps_alt").values[fix] = NaN; }},
      {"course NaN at a fix", [&](Dataset& d) { channel(d, "gps_course").values[fix] = NaN; }},
      {"speed NaN at a fix", [&](Dataset& d) { channel(d, "gps_speed_kmh").values[fix] = NaN; }},
      {"altitude NaN at the first fix", [&](Dataset& d) { channel(d, "gps_alt").values[0] = NaN; }},
      {"course NaN at the first fix",
       [&](Dataset& d) { channel(d, "gps_course").values[0] = NaN; }},
      {"time stamp NaN", [&](Dataset& d) { d.time[k] = NaN; }},
      {"accelerometer infinite at the first fix",
       [&](Dataset& d) { channel(d, "acc_z").values[0] = INFINITY; }},
  };
  for (const Case& c : cases) {
    Dataset ds = clean.ds;
    c.spoil(ds);
    // The truth is matched against the undamaged time axis, since one case puts a NaN into
    // ds.time. The 12 s limit replaces the default of 30 s, which lies beyond this 20 s drive: no
    // sample would count and the attitude maxima would stay 0 and pass.
    const DriveErrors e = errors_of(fuse(ds), clean.truth, clean.ds.time, 12.0);
    EXPECT_TRUE(accurate(e)) << c.what << ": position RMS " << e.pos_rms << " m, yaw "
                             << e.yaw_max << "°, roll " << e.roll_max << "°, pitch "
                             << e.pitch_max << "°";
  }
}

TEST(NavigationRun, InputsShorterThanTheMasterAxisAreNotReadPastTheirEnd) {
  const auto drive = testing::make_synthetic_drive(10.0);
  const auto full = fuse(drive.ds);
  const std::size_t half = drive.ds.time.size() / 2;
  for (const char* name : {"acc_z", "gyr_y", "gps_lat", "gps_speed_kmh", "gps_alt"}) {
    Dataset ds = drive.ds;
    channel(ds, name).values.resize(half);
    const auto out = fuse(ds);
    ASSERT_EQ(out.size(), 9u) << name;
    for (const Channel& c : out) {
      ASSERT_EQ(c.values.size(), ds.time.size());
      // The last sample lies far past the end of the shortened channel, so a finite value here
      // means the run carried on without that input.
      EXPECT_TRUE(std::isfinite(c.values.back())) << name << " → " << c.name;
      // Before the end of the short input the run is the full one.
      EXPECT_DOUBLE_EQ(c.values[half - 1], full[&c - out.data()].values[half - 1]) << name;
    }
  }
  Dataset ds = drive.ds;
  Channel valid = test::make_channel("gps_valid", std::vector<double>(10, 1.0));
  ds.channels.push_back(valid);  // past its end every sample counts as valid
  const auto out = fuse(ds);
  EXPECT_DOUBLE_EQ(out[0].values.back(), full[0].values.back());
}

// Pins the order of the outputs, which the other tests rely on when they index them by number.
TEST(NavigationRun, OutputChannels) {
  const auto drive = testing::make_synthetic_drive(2.0);
  const auto out = fuse(drive.ds);
  const char* names[] = {"fused_lat", "fused_lon",  "fused_alt",   "fused_vn", "fused_ve",
                         "fused_vd",  "fused_roll", "fused_pitch", "fused_yaw"};
  ASSERT_EQ(out.size(), 9u);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(out[i].name, names[i]);
    EXPECT_EQ(out[i].values.size(), drive.ds.time.size());
    EXPECT_TRUE(out[i].is_virtual);
    EXPECT_FALSE(out[i].time || out[i].cal || out[i].formula);
    EXPECT_TRUE(out[i].filter.is_none());
  }
  // The run starts on the first fix itself, hence the tight bound for latitude. Altitude is held
  // against the truth instead of the measured value and gets 5 m of room.
  EXPECT_NEAR(out[0].values[0], drive.ds.channels[6].values[0], 1e-12);
  EXPECT_NEAR(out[2].values[0], drive.truth.alt[0], 5.0);
}

TEST(NavigationRun, NothingToFuseGivesAnEmptyList) {
  struct Case {
    const char* what;
    std::function<void(Dataset&)> change;
  } cases[] = {
      {"one sample",
       [](Dataset& d) {
         // The channels are cut along with the time axis, so the single sample is the only thing
         // that differs from a usable recording.
         d.time.resize(1);
         for (auto& c : d.channels) c.values.resize(1);
       }},
      {"latitude 0 everywhere", [](Dataset& d) { channel(d, "gps_lat").values.assign(5, 0.0); }},
      {"latitude NaN everywhere", [](Dataset& d) { channel(d, "gps_lat").values.assign(5, NaN); }},
      {"no longitude channel", [](Dataset& d) { channel(d, "gps_lng").name = "lon"; }},
      {"no valid fix",
       [](Dataset& d) { d.channels.push_back(test::make_channel("gps_valid", std::vector<double>(5, 0))); }},
  };
  for (const Case& c : cases) {
    Dataset ds = still_recording(5, {0, 0, -9.8}, 0, 0);
    c.change(ds);
    EXPECT_TRUE(fuse(ds).empty()) << c.what;
  }
}

TEST(NavigationRun, FirstFixIsTheFirstValidOne) {
  Dataset ds = still_recording(10, {0, 0, -9.8}, 0, 0);
  // Samples 0 to 2 are flagged invalid. Sample 3 passes the flag test, as NaN does not count as
  // invalid, but is ruled out by its latitude of 0 set below. The first fix is therefore sample 4.
  ds.channels.push_back(test::make_channel("gps_valid", {0, 0, 0, NaN, 1, 1, 1, 1, 1, 1}));
  channel(ds, "gps_lat").values[3] = 0.0;  // valid (NaN flag) but latitude 0: not a fix
  const auto out = fuse(ds);
  ASSERT_EQ(out.size(), 9u);
  // Outputs before the first fix are NaN in all nine channels, so they keep the length of the time
  // axis without showing an invented position.
  for (const Channel& c : out)
    for (std::size_t k = 0; k < 4; ++k) EXPECT_TRUE(std::isnan(c.values[k])) << c.name << k;
  EXPECT_NEAR(out[0].values[4], kLat0, 1e-12);
}

// Attitude written at the first-fix sample (no lever arm: the first update changes nothing).
TEST(NavigationRun, InitialAttitude) {
  // At rest the accelerometer reads about -9.8 on z, the axis that points down. Tilt follows from
  // the ratio of the axes: atan(1.7 / 9.65) = 9.991°, as pitch when x reads 1.7 and as roll when y
  // reads -1.7. Heading and velocity come from course and speed once the speed exceeds 1 m/s: 36
  // km/h at -10° gives yaw 350°, 10·cos(-10°) = 9.848 m/s north and -1.736 m/s east. At 3.6 km/h
  // both stay 0.
  struct Case {
    std::array<double, 3> acc;
    double speed_kmh, course;
    double roll, pitch, yaw, vn, ve;
    bool exact;
  } cases[] = {
      {{0, 0, -9.8}, 0, 0, 0, 0, 0, 0, 0, true},                   // level at rest
      {{0, 0, -9.8}, 3.6, 70, 0, 0, 0, 0, 0, true},                // 1 m/s is not above the gate
      {{0, 0, 0.5}, 0, 0, 0, 0, 0, 0, 0, true},                    // norm below 1 m/s²
      {{1.7, 0, -9.65}, 0, 0, 0, 9.991043420169003, 0, 0, 0, false},  // nose up 10°
      {{0, 0, -9.8}, 36, -10, 0, 0, 350, 9.84807753012208, -1.7364817766693033, false},
      {{0, -1.7, -9.65}, 36, 90, 10.0 - 0.008956579830997, 0, 90, 0, 10, false},
  };
  for (const Case& c : cases) {
    Dataset ds = still_recording(3, c.acc, c.speed_kmh, c.course);
    const auto out = fuse(ds);
    ASSERT_EQ(out.size(), 9u);
    const double got[5] = {out[6].values[0], out[7].values[0], out[8].values[0], out[3].values[0],
                           out[4].values[0]};
    const double want[5] = {c.roll, c.pitch, c.yaw, c.vn, c.ve};
    // Cases that expect plain zeros are compared exactly; those that go through trigonometry get a
    // tolerance.
    for (int i = 0; i < 5; ++i) {
      if (c.exact)
        EXPECT_EQ(got[i], want[i]) << "output " << i << " course " << c.course;
      else
        EXPECT_NEAR(got[i], want[i], 1e-9) << "output " << i << " course " << c.course;
    }
  }
  // Without accelerometer channels the vehicle starts level.
  Dataset ds = still_recording(3, {5, 5, 5}, 0, 0);
  // Readings of 5 on each axis would give a strong tilt if they were used. Renaming the channels
  // hides them, so exact zeros show that the level default was taken.
  for (const char* n : {"acc_x", "acc_y", "acc_z"}) channel(ds, n).name += "_off";
  const auto out = fuse(ds);
  EXPECT_EQ(out[6].values[0], 0.0);
  EXPECT_EQ(out[7].values[0], 0.0);
}

// The step between samples is clamped to [1e-4, 1] s.
TEST(NavigationRun, TimeStepIsClamped) {
  // The accelerometer reading below is exactly minus this value, so gravity cancels and the
  // velocity stays at its initial 10 m/s during the step.
  const double g = normal_gravity(kLat0 * kDegToRad, 0.0);
  for (auto [step, integrated] : {std::pair{5.0, 1.0}, {0.0, 1e-4}, {0.5, 0.5}}) {
    // The second sample repeats the fix, so it brings no update that would pull the position back.
    // The distance covered then reveals the step used: 5 s is cut to 1 s and gives 10 m instead of
    // 50 m.
    Dataset ds = still_recording(2, {0, 0, -g}, 36, 0);  // 10 m/s north, fix repeated
    ds.time = {0.0, step};
    const auto out = fuse(ds);
    ASSERT_EQ(out.size(), 9u);
    const double north = (out[0].values[1] - out[0].values[0]) * kDegToRad *
                         wgs84_radii(kLat0 * kDegToRad).rm;
    EXPECT_NEAR(north, 10.0 * integrated, 0.01) << "step " << step;
  }
}

// ---- attitude helpers ---------------------------------------------------------------------

TEST(NavigationAttitude, EulerAnglesFromQuaternions) {
  // Roll comes back signed (-170 stays -170) and yaw in 0 to 360 (350 and 180.5 stay as they are).
  // A pitch of 89° comes close to the pole without reaching it.
  for (auto [r, p, y] : {std::array{10.0, -20.0, 350.0}, {-170.0, 45.0, 10.0}, {0.0, 0.0, 0.0},
                         {5.0, 89.0, 180.5}}) {
    const EulerDeg e = euler_from_quat(quat_from_euler(r * kDegToRad, p * kDegToRad, y * kDegToRad));
    EXPECT_NEAR(e.roll, r, 1e-9);
    EXPECT_NEAR(e.pitch, p, 1e-9);
    EXPECT_NEAR(e.yaw, y, 1e-9);
  }
  const EulerDeg west = euler_from_quat(quat_from_euler(0, 0, -10 * kDegToRad));
  EXPECT_NEAR(west.yaw, 350.0, 1e-9);
  // Straight up or down (r20 at or beyond ±1): pitch exactly ±90, yaw 0.
  const EulerDeg up = euler_from_quat({0, 1, 0, 1});
  EXPECT_EQ(up.pitch, 90.0);
  EXPECT_EQ(up.yaw, 0.0);
  // These two quaternions have length √2 instead of 1, so the pole case must also hold for input
  // that is not normalised.
  const EulerDeg down = euler_from_quat({0, -1, 0, 1});
  EXPECT_EQ(down.pitch, -90.0);
  EXPECT_EQ(down.yaw, 0.0);
  // One NaN component must reach all three angles, so that a broken attitude cannot pass for a
  // usable one.
  const EulerDeg bad = euler_from_quat({NaN, 0, 0, 1});
  EXPECT_TRUE(std::isnan(bad.roll) && std::isnan(bad.pitch) && std::isnan(bad.yaw));
}

TEST(NavigationAttitude, RotationVectorsAndGravity) {
  // Such a tiny rotation must give the exact identity; plain half-angle arithmetic would leave x
  // at 5e-18.
  const Quat id = quat_from_rotvec(Eigen::Vector3d(1e-17, 0, 0));
  EXPECT_EQ(id.x, 0.0);
  EXPECT_EQ(id.w, 1.0);
  // The quaternion holds half the angle: a turn of π about z gives z = sin(π/2) = 1 and w =
  // cos(π/2) = 0.
  const Quat half = quat_from_rotvec(Eigen::Vector3d(0, 0, M_PI));
  EXPECT_NEAR(half.z, 1.0, 1e-15);
  EXPECT_NEAR(half.w, 0.0, 1e-15);
  // Two quarter turns make a half turn.
  const Quat q = quat_from_rotvec(Eigen::Vector3d(0, 0, M_PI / 2));
  const Quat qq = quat_mul(q, q);
  EXPECT_NEAR(qq.z, 1.0, 1e-15);

  EXPECT_EQ(normal_gravity(0, 0), 9.7803254335);
  // Together these two cover both hemispheres and heights above and below zero. Gravity grows
  // towards the poles and falls with height.
  EXPECT_NEAR(normal_gravity(45 * kDegToRad, 1000), 9.803113096007923, 1e-12);
  EXPECT_NEAR(normal_gravity(-60 * kDegToRad, -50), 9.81933127254412, 1e-12);
}

// ---- covariance ---------------------------------------------------------------------------

NavNominal moving_state() {
  NavNominal s;
  s.lat = kLat0 * kDegToRad;
  s.lon = kLon0 * kDegToRad;
  s.alt = 100;
  s.vn = 12;
  s.ve = -3;
  s.q = quat_from_euler(0.05, -0.02, 1.0);
  return s;
}

TEST(NavigationCovariance, PropagationSteps) {
  NavTuning t;
  const NavNoise noise = nav_process_noise(t);
  const Eigen::Vector3d f(1.0, 2.0, -9.8), w(0.01, -0.02, 0.3);
  const NavCov p0 = initial_nav_covariance(t);
  NavCov p = p0;
  propagate_nav_covariance(p, moving_state(), f, w, 0.0, noise);
  EXPECT_EQ(p, p0);  // dt = 0: Φ = I, Q = 0

  // One step against the plain Φ P Φᵀ + Q with the whole error model.
  const NavNominal s0 = moving_state();
  const double dt = 0.01;
  const EarthRadii r = wgs84_radii(s0.lat);
  // Earth rotation and, below, the turning of the local frame as the vehicle moves over the curved
  // Earth, both in north, east, down axes.
  const Eigen::Vector3d w_ie = kEarthRate * Eigen::Vector3d(std::cos(s0.lat), 0, -std::sin(s0.lat));
  const Eigen::Vector3d w_en(s0.ve / (r.rn + s0.alt), -s0.vn / (r.rm + s0.alt),
                             -s0.ve * std::tan(s0.lat) / (r.rn + s0.alt));
  // The cross product as a matrix: skew(a) * b equals a × b.
  auto skew = [](const Eigen::Vector3d& a) {
    Eigen::Matrix3d m;
    m << 0, -a(2), a(1), a(2), 0, -a(0), -a(1), a(0), 0;
    return m;
  };
  const Eigen::Matrix3d C = quat_to_dcm(s0.q);
  // The 21 error states come in threes: position 0, velocity 3, attitude 6, gyro bias 9,
  // accelerometer bias 12, gyro scale 15, accelerometer scale 18. Rows 9 to 20 stay zero, so
  // biases and scales do not change by themselves within a step; only the process noise widens
  // their variance.
  NavCov F = NavCov::Zero();
  F.block<3, 3>(0, 0) = -skew(w_en);
  F.block<3, 3>(0, 3).setIdentity();
  F.block<3, 3>(3, 3) = -skew(2 * w_ie + w_en);
  F.block<3, 3>(3, 6) = -skew(C * f);
  F.block<3, 3>(3, 12) = -C;
  // A scale error acts in proportion to the reading on its own axis, hence the diagonal of f here
  // and of w for the gyroscope.
  F.block<3, 3>(3, 18) = -C * f.asDiagonal();
  F.block<3, 3>(6, 6) = -skew(w_ie + w_en);
  F.block<3, 3>(6, 9) = -C;
  F.block<3, 3>(6, 15) = -C * w.asDiagonal();
  const NavCov phi = NavCov::Identity() + F * dt;
  NavError q;
  // The order must follow the state blocks. Position gets no noise of its own; its uncertainty
  // grows through velocity.
  q << 0, 0, 0, noise.qa, noise.qa, noise.qa, noise.qg, noise.qg, noise.qg, noise.qbg, noise.qbg,
      noise.qbg, noise.qba, noise.qba, noise.qba, noise.qs, noise.qs, noise.qs, noise.qs, noise.qs,
      noise.qs;
  NavCov dense = p0;
  // Fills row and column 0 alike, which keeps the matrix symmetric. A diagonal matrix would not
  // exercise how existing correlations are carried along.
  for (int i = 0; i < 21; ++i) dense(i, 0) += 1e-3 * i, dense(0, i) += 1e-3 * i;  // not diagonal
  p = dense;
  dense = phi * dense * phi.transpose() + NavCov(q.asDiagonal()) * dt;
  propagate_nav_covariance(p, s0, f, w, dt, noise);
  EXPECT_LT((p - dense).cwiseAbs().maxCoeff(), 1e-12);

  // Without bias and scale uncertainty those states stay uncorrelated and are never corrected.
  t.gyro_bias_std = t.accel_bias_std = t.scale_std = 0;
  NavInputs in;
  in.gps_lat = std::vector<double>(50, kLat0 * kDegToRad);
  in.gps_lon = std::vector<double>(50, kLon0 * kDegToRad);
  // Each latitude differs by 1e-7 rad, about 0.6 m, from the one before. Equal positions would
  // count as the same fix and be skipped, leaving a single update to test.
  for (std::size_t k = 0; k < 50; ++k) (*in.gps_lat)[k] += 1e-7 * static_cast<double>(k);
  NavNominal s = moving_state();
  p = initial_nav_covariance(t);
  NavFix last;
  for (std::size_t k = 0; k < 50; ++k) {
    propagate_nav_covariance(p, s, f, w, 0.01, nav_process_noise(t));
    apply_gnss_fix(s, p, k, in, t, last);
  }
  // The zeros must be exact: any leak into these rows or columns would let a later fix correct a
  // state that is meant to be fixed. The outer parentheses keep the macro from splitting its
  // argument at the comma in block<12, 21>.
  EXPECT_EQ((p.block<12, 21>(9, 0).cwiseAbs().maxCoeff()), 0.0);
  EXPECT_EQ((p.block<21, 12>(0, 9).cwiseAbs().maxCoeff()), 0.0);
  // Norms are not negative, so the sum is 0 only if all four vectors are zero.
  EXPECT_EQ(s.bg.norm() + s.ba.norm() + s.sg.norm() + s.sa.norm(), 0.0);
}

TEST(NavigationCovariance, TimeConstantsBelowOneSecondCountAsOne) {
  NavTuning one;
  one.gyro_bias_tau = one.accel_bias_tau = one.scale_tau = 1;
  const NavNoise ref = nav_process_noise(one);
  // With a time constant of 1 s the noise density is 2σ², here 5e-7 for the default gyro bias
  // deviation of 0.0005.
  EXPECT_DOUBLE_EQ(ref.qbg, 2 * 0.0005 * 0.0005);
  // Zero, a negative value and NaN must give the same noise as 1 s. NaN needs its own case because
  // it fails each ordered comparison, so a limit written the wrong way round would let it through.
  for (double tau : {0.0, 0.5, NaN, -3.0}) {
    NavTuning t;
    t.gyro_bias_tau = t.accel_bias_tau = t.scale_tau = tau;
    const NavNoise n = nav_process_noise(t);
    EXPECT_EQ(n.qbg, ref.qbg) << tau;
    EXPECT_EQ(n.qba, ref.qba) << tau;
    EXPECT_EQ(n.qs, ref.qs) << tau;
  }
}

// ---- GNSS updates -------------------------------------------------------------------------

struct UpdateFixture {
  NavNominal s = moving_state();
  NavCov p = initial_nav_covariance(NavTuning{});
  NavTuning t;
  NavInputs in;
  NavFix last;
  double rm = wgs84_radii(kLat0 * kDegToRad).rm;

  UpdateFixture() {
    s.vn = 5;
    s.ve = 0;
    s.q = Quat{};
    // Fix 10 m north and 10 m above the state.
    in.gps_lat = std::vector<double>{s.lat + 10 / (rm + s.alt), s.lat + 10 / (rm + s.alt)};
    in.gps_lon = std::vector<double>{s.lon, s.lon};
    in.gps_alt = std::vector<double>{110, 111};
  }
  // Metres moved north since construction, so it reads 0 before the first update.
  double north() const { return (s.lat - kLat0 * kDegToRad) * (rm + 100); }
};

TEST(NavigationUpdate, PositionUpdateWithoutLeverArm) {
  UpdateFixture f;
  // The gains make the state move 9.174 m of the 10 m north and 8 m of the 10 m up, and the north
  // variance falls from 100 to 8.257 m².
  apply_gnss_fix(f.s, f.p, 0, f.in, f.t, f.last);
  // Diagonal P: K = 100 / (100 + 9) horizontally, 100 / (100 + 25) vertically.
  EXPECT_NEAR(f.north(), 10 * 100.0 / 109.0, 1e-3);
  EXPECT_NEAR(f.s.alt, 100 + 10 * 100.0 / 125.0, 1e-9);
  EXPECT_NEAR(f.p(0, 0), 100 * 9.0 / 109.0, 1e-9);
  EXPECT_EQ(f.last.alt, 110.0);

  // The same fix again brings nothing; a change of altitude alone is a new fix.
  const NavNominal before = f.s;
  const NavCov p_before = f.p;
  apply_gnss_fix(f.s, f.p, 0, f.in, f.t, f.last);
  // Compared exactly, since a repeated fix must be skipped altogether. Using it twice would shrink
  // the covariance as if there were new information.
  EXPECT_EQ(f.s.lat, before.lat);
  EXPECT_EQ(f.p, p_before);
  apply_gnss_fix(f.s, f.p, 1, f.in, f.t, f.last);
  EXPECT_GT(f.s.alt, before.alt);
}

// Covers a latitude of 0, a cleared valid flag and an unreadable longitude.
TEST(NavigationUpdate, SamplesThatBringNoUpdate) {
  for (int which = 0; which < 3; ++which) {
    UpdateFixture f;
    if (which == 0) (*f.in.gps_lat)[0] = 0.0;
    if (which == 1) f.in.gps_valid = std::vector<double>{0.0};
    if (which == 2) (*f.in.gps_lon)[0] = NaN;
    const NavNominal before = f.s;
    apply_gnss_fix(f.s, f.p, 0, f.in, f.t, f.last);
    EXPECT_EQ(f.s.lat, before.lat) << which;
    // Velocity counts too: with no speed input an accepted fix would pull the 5 m/s towards zero.
    EXPECT_EQ(f.s.vn, before.vn) << which;
    // A rejected sample is not recorded as the last fix, so it cannot make a later good one look
    // like a repeat.
    EXPECT_TRUE(std::isnan(f.last.lat)) << which;
  }
}

TEST(NavigationUpdate, UnreadableAltitudeKeepsTheHorizontalUpdate) {
  UpdateFixture f;
  (*f.in.gps_alt)[0] = NaN;
  apply_gnss_fix(f.s, f.p, 0, f.in, f.t, f.last);
  EXPECT_NEAR(f.north(), 10 * 100.0 / 109.0, 1e-3);
  // Exactly 100: the vertical part is left out, not fed with a substitute value.
  EXPECT_EQ(f.s.alt, 100.0);
}

TEST(NavigationUpdate, VelocityUpdate) {
  // Speed is in m/s here. A missing speed, or one not above 1 m/s, counts as a measurement of
  // standing still and needs no course: 5 m/s falls to 5 · 0.09 / 1.09 = 0.413. An unreadable
  // speed or course, or a deviation of 0 or NaN, brings no velocity update. In the last case the
  // measurement equals the state, so there is nothing to correct.
  struct Case {
    const char* what;
    double vel_std;
    std::optional<std::vector<double>> speed, course;
    bool changes;
  } cases[] = {
      {"no speed input: zero-velocity measurement", 0.3, std::nullopt, std::nullopt, true},
      {"speed at the gate: zero-velocity measurement", 0.3, std::vector<double>{1.0}, std::nullopt,
       true},
      {"switched off", 0.0, std::nullopt, std::nullopt, false},
      {"NaN deviation", NaN, std::nullopt, std::nullopt, false},
      {"unreadable speed", 0.3, std::vector<double>{NaN}, std::vector<double>{0.0}, false},
      {"unreadable course", 0.3, std::vector<double>{5.0}, std::vector<double>{NaN}, false},
      {"speed and course agree", 0.3, std::vector<double>{5.0}, std::vector<double>{0.0}, false},
  };
  for (const Case& c : cases) {
    UpdateFixture f;
    f.t.gnss_vel_std = c.vel_std;
    f.in.gps_speed = c.speed;
    f.in.gps_course = c.course;
    apply_gnss_fix(f.s, f.p, 0, f.in, f.t, f.last);
    if (c.changes)
      EXPECT_NEAR(f.s.vn, 5.0 * 0.09 / 1.09, 1e-9) << c.what;  // K = 1 / (1 + 0.09)
    else
      EXPECT_NEAR(f.s.vn, 5.0, 1e-12) << c.what;
    EXPECT_NEAR(f.north(), 10 * 100.0 / 109.0, 1e-3) << c.what;  // the position update ran
  }
}

TEST(NavigationUpdate, LeverArmTurnsTheAttitude) {
  UpdateFixture f;
  f.t.lever = {1.0, 0.0, 0.0};  // antenna 1 m ahead, heading north
  (*f.in.gps_lat)[0] = f.s.lat + 1.0 / (f.rm + f.s.alt);
  (*f.in.gps_lon)[0] = f.s.lon + 0.5 / ((wgs84_radii(f.s.lat).rn + f.s.alt) * std::cos(f.s.lat));
  (*f.in.gps_alt)[0] = 100;
  // The 1 m north matches the lever arm, so only the 0.5 m east is left to explain, by a shift of
  // position, a turn, or both.
  apply_gnss_fix(f.s, f.p, 0, f.in, f.t, f.last);
  // The antenna seen half a metre east of where the heading puts it: the heading turns east.
  const double yaw = euler_from_quat(f.s.q).yaw;
  // Most of the offset goes to position, whose deviation is 10 m, so the turn stays far below the
  // 26.6° that would explain it alone. Yaw runs from 0 to 360, so a turn to the west would show up
  // near 360 and fail the upper bound.
  EXPECT_GT(yaw, 0.01);
  EXPECT_LT(yaw, 1.0);
}

}  // namespace
}  // namespace tv
