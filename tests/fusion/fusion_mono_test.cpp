#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "fusion/fusion.h"
#include "fusion/fusion_math.h"
#include "fusion/fusion_mono.h"
#include "support/fusion_fixture.h"
#include "support/synthetic_drive.h"

namespace tv {
namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
using test::channel_named;
using test::constant_recording;
using test::ConstantReadings;

std::vector<Channel> mono(const Dataset& ds, const std::function<void(FusionConfig&)>& tune = {}) {
  FusionConfig cfg = default_fusion_config(ds);
  if (tune) tune(cfg);
  return run_mono_antenna_fusion(ds, cfg);
}

// RMS errors over the samples above 1 m/s: horizontal position (m), yaw and sideslip (deg).
struct MonoErrors {
  double pos = NaN, yaw = NaN, beta = NaN;
};
MonoErrors mono_errors(const std::vector<Channel>& out, const testing::SyntheticDrive& d) {
  if (out.size() != 14) return {};
  const auto& tr = d.truth;
  double sp = 0, sy = 0, sb = 0;
  std::size_t n = 0;
  for (std::size_t k = 0; k < d.ds.time.size(); ++k) {
    if (std::hypot(tr.vn[k], tr.ve[k]) <= 1.0) continue;
    const EarthRadii r = wgs84_radii(tr.lat[k]);
    const double dn = (out[0].values[k] * kDegToRad - tr.lat[k]) * r.rm;
    const double de = (out[1].values[k] * kDegToRad - tr.lon[k]) * r.rn * std::cos(tr.lat[k]);
    const double dy = std::remainder(out[8].values[k] - tr.yaw[k] * kRadToDeg, 360.0);
    sp += dn * dn + de * de;
    sy += dy * dy;
    sb += out[9].values[k] * out[9].values[k];  // the drive has no sideslip
    ++n;
  }
  const double m = static_cast<double>(n);
  return {std::sqrt(sp / m), std::sqrt(sy / m), std::sqrt(sb / m)};
}
bool accurate(const MonoErrors& e) { return e.pos < 1.0 && e.yaw < 2.0 && e.beta < 1.0; }

TEST(MonoRun, AccurateOnASyntheticDriveWhereCopyingTheGpsIsNot) {
  const auto drive = testing::make_synthetic_drive(40.0);
  const auto out = mono(drive.ds);
  const MonoErrors e = mono_errors(out, drive);
  EXPECT_TRUE(accurate(e)) << "position " << e.pos << " m, yaw " << e.yaw << "°, beta " << e.beta;

  std::vector<Channel> copy = out;
  for (std::size_t k = 0; k < drive.ds.time.size(); ++k) {
    copy[0].values[k] = drive.ds.channels[6].values[k];
    copy[1].values[k] = drive.ds.channels[7].values[k];
    copy[8].values[k] = drive.ds.channels[10].values[k];
    copy[9].values[k] = 0.0;
  }
  EXPECT_FALSE(accurate(mono_errors(copy, drive)));

  // The derived channels against the drive: 15 m/s, 4.5 m/s² to the right and 0.3 rad/s in the
  // middle of the first curve (t = 12 s).
  const std::size_t k = 1200;
  EXPECT_NEAR(out[13].values[k], 15.0, 0.1);
  EXPECT_NEAR(out[11].values[k], 0.0, 0.3);
  EXPECT_NEAR(out[12].values[k], 4.5, 0.3);
  EXPECT_NEAR(out[10].values[k], 0.3 * kRadToDeg, 1.0);
  // Filter roll and pitch (without the gyroscope-only roll) against the truth.
  const auto filtered = mono(drive.ds, [](FusionConfig& c) { c.mono.roll_gyro_only = false; });
  EXPECT_NEAR(filtered[6].values[k], drive.truth.roll[k] * kRadToDeg, 1.0);
  EXPECT_NEAR(filtered[7].values[k], drive.truth.pitch[k] * kRadToDeg, 1.0);
}

// A run whose first fix stands still starts facing north; the first fix that moves turns it
// onto the course (here 150° off, which the gated updates alone would never take).
TEST(MonoRun, StartingStandingStillTakesTheCourseWhenMoving) {
  auto drive = testing::make_synthetic_drive(50.0);
  const std::size_t skip = 1500;  // start in the first curve, heading about 150°
  Dataset& ds = drive.ds;
  ds.time.erase(ds.time.begin(), ds.time.begin() + skip);
  for (Channel& c : ds.channels) c.values.erase(c.values.begin(), c.values.begin() + skip);
  for (auto* v : {&drive.truth.lat, &drive.truth.lon, &drive.truth.alt, &drive.truth.vn,
                  &drive.truth.ve, &drive.truth.vd, &drive.truth.roll, &drive.truth.pitch,
                  &drive.truth.yaw})
    v->erase(v->begin(), v->begin() + skip);
  channel_named(ds, "gps_speed_kmh").values[0] = 0.0;  // the first fix reads standing still
  const MonoErrors e = mono_errors(mono(ds), drive);
  EXPECT_TRUE(accurate(e)) << "position " << e.pos << " m, yaw " << e.yaw << "°, beta " << e.beta;
}

// On the example logger recording (standing still at its first fix, course 173°): every fix
// within 3 m, the heading on the course over ground, a small sideslip.
TEST(MonoRun, ExampleRecording) {
  auto ds = test::example_lapping();
  if (!ds) GTEST_SKIP() << "no example recording";
  // Its first three minutes (stationary start and laps) keep the sanitizer build's run short.
  ds->time.resize(std::min<std::size_t>(ds->time.size(), 18000));
  for (Channel& c : ds->channels) c.values.resize(std::min(c.values.size(), ds->time.size()));
  const auto out = mono(*ds);
  ASSERT_EQ(out.size(), 14u);
  EXPECT_LT(test::share_off_course(*ds, out[8].values), 0.01);
  const auto& lat = find_exact_channel(*ds, "gps_lat")->values;
  const auto& lon = find_exact_channel(*ds, "gps_lng")->values;
  const auto& valid = find_exact_channel(*ds, "gps_valid")->values;
  std::size_t fixes = 0;
  for (std::size_t k = 1; k < ds->time.size(); ++k) {
    if (ds->time[k] > 60) ASSERT_LT(std::fabs(out[9].values[k]), 3.0) << k;
    if (valid[k] == 0 || lat[k] == lat[k - 1]) continue;
    ++fixes;
    const EarthRadii r = wgs84_radii(lat[k] * kDegToRad);
    const double dn = (out[0].values[k] - lat[k]) * kDegToRad * r.rm;
    const double de = (out[1].values[k] - lon[k]) * kDegToRad * r.rn * std::cos(lat[k] * kDegToRad);
    ASSERT_LT(std::hypot(dn, de), 3.0) << "at " << ds->time[k] << " s";
  }
  EXPECT_GT(fixes, 1000u);
}

// The checkpointed run computes exactly what smoothing every recorded epoch computes, and the
// smoother is closer to the truth than the forward filter.
TEST(MonoSmoother, CheckpointsGiveTheNumbersOfTheFullEpochList) {
  const auto drive = testing::make_synthetic_drive(20.37);  // not a whole number of intervals
  const FusionConfig cfg = default_fusion_config(drive.ds);
  const MonoInputs in = resolve_nav_inputs(drive.ds, cfg);
  auto a = start_mono_forward(drive.ds.time, in, cfg);
  auto b = a;
  ASSERT_TRUE(a);
  const std::vector<MonoEpoch> epochs = record_mono_epochs(*a);
  const std::vector<MonoNominal> full = smooth_mono_epochs(epochs);
  const std::vector<MonoNominal> ckpt = smooth_mono_run(*b);
  ASSERT_EQ(full.size(), ckpt.size());
  double err_s = 0, err_f = 0;
  for (std::size_t k = 0; k < full.size(); ++k) {
    ASSERT_EQ(full[k].p, ckpt[k].p) << k;
    ASSERT_EQ(full[k].v, ckpt[k].v) << k;
    ASSERT_EQ(full[k].bg, ckpt[k].bg) << k;
    ASSERT_EQ(full[k].q.z, ckpt[k].q.z) << k;
    const EarthRadii r = wgs84_radii(drive.truth.lat[k]);
    const double tn = (drive.truth.lat[k] - a->ref.lat0) * r.rm;
    err_s += std::pow(full[k].p(0) - tn, 2);
    err_f += std::pow(epochs[k].x_post.p(0) - tn, 2);
  }
  EXPECT_LT(err_s, 0.5 * err_f);
}

// The propagation of every epoch: Φ = I + F dt + ½ (F dt)² with F from the attitude, specific
// force and rate before the step, and P_prior = sym(Φ P Φᵀ + Q); between fixes nothing updates.
TEST(MonoForwardPass, PropagationMatchesTheDenseProducts) {
  const auto drive = testing::make_synthetic_drive(3.0);
  const FusionConfig cfg = default_fusion_config(drive.ds);
  const MonoInputs in = resolve_nav_inputs(drive.ds, cfg);
  auto fwd = start_mono_forward(drive.ds.time, in, cfg);
  const std::vector<MonoEpoch> ep = record_mono_epochs(*fwd);
  const MonoConfig& c = cfg.mono;
  for (std::size_t j = 1; j < ep.size(); ++j) {
    const MonoNominal& x = ep[j - 1].x_post;
    const Eigen::Matrix3d R = quat_to_dcm(x.q);
    const Eigen::Vector3d f = Eigen::Vector3d((*in.ax)[j], (*in.ay)[j], (*in.az)[j]) - x.ba;
    const Eigen::Vector3d w = Eigen::Vector3d((*in.wx)[j], (*in.wy)[j], (*in.wz)[j]) - x.bg;
    Mat15 F = Mat15::Zero();
    F.block<3, 3>(0, 3).setIdentity();
    F.block<3, 3>(3, 6) = -R * skew(f);
    F.block<3, 3>(3, 9) = -R;
    F.block<3, 3>(6, 6) = -skew(w);
    F.block<3, 3>(6, 12) = -Eigen::Matrix3d::Identity();
    const double dt = 0.01;
    const Mat15 phi = Mat15::Identity() + F * dt + 0.5 * (F * dt) * (F * dt);
    ASSERT_LT((phi - ep[j].phi).cwiseAbs().maxCoeff(), 1e-14) << j;
    Vec15 q;
    q << 0, 0, 0, Eigen::Vector3d::Constant(c.sigma_acc * c.sigma_acc * dt),
        Eigen::Vector3d::Constant(c.sigma_gyro * c.sigma_gyro * dt),
        Eigen::Vector3d::Constant(c.sigma_acc_bias * c.sigma_acc_bias * dt),
        Eigen::Vector3d::Constant(c.sigma_gyro_bias * c.sigma_gyro_bias * dt);
    Mat15 p = phi * ep[j - 1].p_post * phi.transpose();
    p += Mat15(q.asDiagonal());
    p = (p + p.transpose()) / 2;
    ASSERT_LT((p - ep[j].p_prior).cwiseAbs().maxCoeff(), 1e-12 * p.cwiseAbs().maxCoeff()) << j;
    ASSERT_EQ(ep[j].p_prior, ep[j].p_prior.transpose());
    // The GPS fix is held for ten samples: only its first sample brings measurements.
    if (j % 10 != 0) {
      EXPECT_EQ(ep[j].p_post, ep[j].p_prior) << j;
      EXPECT_EQ(ep[j].x_post.p, ep[j].x_prior.p) << j;
    } else {
      EXPECT_NE(ep[j].p_post, ep[j].p_prior) << j;
    }
  }
}

TEST(MonoRun, OutputsAndGuards) {
  for (std::size_t n : {0, 1, 2}) EXPECT_TRUE(mono(constant_recording(n)).empty()) << n;
  const test::Spoil cases[] = {
      {"latitude 0 everywhere", [](Dataset& d) { channel_named(d, "gps_lat").values.assign(10, 0.0); }},
      {"latitude NaN everywhere", [](Dataset& d) { channel_named(d, "gps_lat").values.assign(10, NaN); }},
      {"no longitude", [](Dataset& d) { channel_named(d, "gps_lng").name = "lon"; }},
      {"all invalid",
       [](Dataset& d) { d.channels.push_back(test::make_channel("gps_valid", std::vector<double>(10, 0))); }},
      {"first fix at the second-to-last sample",
       [](Dataset& d) {
         d.channels.push_back(test::make_channel("gps_valid", {0, 0, 0, 0, 0, 0, 0, 0, 1, 1}));
       }},
  };
  for (const test::Spoil& c : cases) {
    Dataset ds = constant_recording(10);
    c.apply(ds);
    EXPECT_TRUE(mono(ds).empty()) << c.what;
  }

  // First fix at the third-to-last sample: m = 3, NaN before it; the differences only at the
  // middle epoch. A gps_valid under a prefixed name is not used; NaN in gps_valid is valid.
  Dataset ds = constant_recording(10, {.speed_kmh = 36});
  ds.channels.push_back(test::make_channel("gps_valid", {0, 0, 0, 0, 0, 0, 0, NaN, 1, 1}));
  ds.channels.push_back(test::make_channel("other:gps_valid", std::vector<double>(10, 0)));
  const auto out = mono(ds);
  const char* names[] = {"fused_lat",   "fused_lon",      "fused_alt",    "fused_vn",
                         "fused_ve",    "fused_vd",       "fused_roll",   "fused_pitch",
                         "fused_yaw",   "fused_beta",     "fused_yaw_rate", "fused_a_long",
                         "fused_a_lat", "fused_speed"};
  ASSERT_EQ(out.size(), 14u);
  for (int i = 0; i < 14; ++i) {
    const Channel& c = out[i];
    EXPECT_EQ(c.name, names[i]);
    ASSERT_EQ(c.values.size(), 10u);
    EXPECT_TRUE(c.is_virtual);
    EXPECT_FALSE(c.time || c.cal || c.formula);
    for (std::size_t k = 0; k < 7; ++k) EXPECT_TRUE(std::isnan(c.values[k])) << c.name << k;
    const bool derivative = i >= 10 && i <= 12;
    EXPECT_EQ(std::isnan(c.values[7]), derivative) << c.name;
    EXPECT_EQ(std::isnan(c.values[8]), false) << c.name;
    EXPECT_EQ(std::isnan(c.values[9]), derivative) << c.name;
  }
  EXPECT_NEAR(out[0].values[7], 45.0, 1e-5);
  EXPECT_EQ(out[6].values[7], 0.0);  // the gyroscope roll starts at 0
}

// The first fix's velocity and heading; the time step's clamp.
TEST(MonoForwardPass, StartAndTimeSteps) {
  for (auto [speed, yaw] : {std::pair{1.0, 0.0}, {1.01, 30.0}}) {
    Dataset ds = constant_recording(5, {.speed_kmh = speed, .course = 30});
    FusionConfig cfg = default_fusion_config(ds);
    cfg.gps_speed.mult = 1.0;
    const MonoInputs in = resolve_nav_inputs(ds, cfg);
    const auto fwd = start_mono_forward(ds.time, in, cfg);
    ASSERT_TRUE(fwd);
    EXPECT_NEAR(2 * std::atan2(fwd->filter.x.q.z, fwd->filter.x.q.w) * kRadToDeg, yaw, 1e-12);
    EXPECT_NEAR(fwd->filter.x.v(1), speed * 0.5, 1e-12);
  }
  Dataset ds = constant_recording(6);
  ds.time = {0.0, 0.25, 0.25, 0.2, 5.2, 5.3};
  const FusionConfig cfg = default_fusion_config(ds);
  const MonoInputs in = resolve_nav_inputs(ds, cfg);
  auto fwd = start_mono_forward(ds.time, in, cfg);
  const auto ep = record_mono_epochs(*fwd);
  const double want[] = {0.25, 0.25, 1e-4, 1e-4, 1.0, 0.1};
  for (std::size_t j = 0; j < 6; ++j) EXPECT_NEAR(ep[j].phi(0, 3), want[j], 1e-15) << j;
}

// The measurement gates. A fix is taken at the first sample, driving north at `speed`
// (m/s) with a lateral reading `ay`, the accelerometer bias frozen so that a_lat = |ay|.
Mat15 first_fix_covariance(double speed, double ay, const std::function<void(FusionConfig&)>& tune,
                           const Quat* attitude = nullptr) {
  // Level, or nose up with gravity along the forward axis.
  const std::array<double, 3> acc =
      attitude ? std::array<double, 3>{9.80665, ay, 0} : std::array<double, 3>{0, ay, -9.80665};
  Dataset ds = constant_recording(3, {.acc = acc, .speed_kmh = speed, .course = 0});
  FusionConfig cfg = default_fusion_config(ds);
  cfg.gps_speed.mult = 1.0;
  cfg.mono.sigma_acc_bias = 0.0;
  tune(cfg);
  const MonoInputs in = resolve_nav_inputs(ds, cfg);
  auto fwd = start_mono_forward(ds.time, in, cfg);
  fwd->filter.P.middleRows<3>(9).setZero();
  fwd->filter.P.middleCols<3>(9).setZero();
  if (attitude) fwd->filter.x.q = *attitude;
  MonoEpoch e;
  mono_step(*fwd, 0, &e);
  EXPECT_EQ(e.x_post.ba, Eigen::Vector3d::Zero());
  return e.p_post;
}

TEST(MonoUpdates, StraightLineAndCornerGates) {
  const auto no_recal = [](FusionConfig& c) { c.mono.straight_recal = false; };
  const auto none = [](FusionConfig&) {};
  const auto unrelaxed = [](FusionConfig& c) { c.mono.nhc_lat_inflate = 1.0; };
  // Straight-line recalibration: strict inequalities on the lateral acceleration and speed.
  EXPECT_NE(first_fix_covariance(10, 0.999, none), first_fix_covariance(10, 0.999, no_recal));
  EXPECT_EQ(first_fix_covariance(10, 1.0, none), first_fix_covariance(10, 1.0, no_recal));
  EXPECT_NE(first_fix_covariance(3.01, 0, none), first_fix_covariance(3.01, 0, no_recal));
  EXPECT_EQ(first_fix_covariance(3.0, 0, none), first_fix_covariance(3.0, 0, no_recal));
  // The lateral constraint is relaxed only above its gate.
  EXPECT_EQ(first_fix_covariance(10, 3.0, none), first_fix_covariance(10, 3.0, unrelaxed));
  EXPECT_NE(first_fix_covariance(10, 3.001, none), first_fix_covariance(10, 3.001, unrelaxed));
  // gps_exact: the horizontal variance is 0.25 m² whatever sigma_pos_h holds.
  const auto pos_h = [](double s, bool exact) {
    return [=](FusionConfig& c) {
      c.mono.sigma_pos_h = s;
      c.gps_exact = exact;
    };
  };
  EXPECT_EQ(first_fix_covariance(10, 0, pos_h(1, true)), first_fix_covariance(10, 0, pos_h(7, true)));
  EXPECT_EQ(first_fix_covariance(10, 0, pos_h(0.5, false)),
            first_fix_covariance(10, 0, pos_h(0.5, true)));
  EXPECT_NE(first_fix_covariance(10, 0, pos_h(1, false)), first_fix_covariance(10, 0, pos_h(7, false)));
  // Nose straight up (R21² + R22² < 1e-9): no roll update, the heading one still runs.
  const Quat up = quat_from_euler(0, M_PI / 2, 0);
  const auto roll_sigma = [](double s) { return [=](FusionConfig& c) { c.mono.sigma_straight_roll_deg = s; }; };
  const auto yaw_sigma = [](double s) { return [=](FusionConfig& c) { c.mono.sigma_straight_yaw_deg = s; }; };
  EXPECT_EQ(first_fix_covariance(10, 0, roll_sigma(1), &up), first_fix_covariance(10, 0, roll_sigma(9), &up));
  EXPECT_NE(first_fix_covariance(10, 0, yaw_sigma(1), &up), first_fix_covariance(10, 0, yaw_sigma(9), &up));
  EXPECT_NE(first_fix_covariance(10, 0, roll_sigma(1)), first_fix_covariance(10, 0, roll_sigma(9)));
}

TEST(MonoUpdates, GateSingularityAndJosephForm) {
  MonoFilter f;
  f.P = Mat15::Identity();
  Eigen::Matrix<double, 3, 15> H = Eigen::Matrix<double, 3, 15>::Zero();
  H.leftCols<3>().setIdentity();
  const Eigen::Matrix3d R = Eigen::Matrix3d::Identity();
  // S = 2 I: e = yᵀ S⁻¹ y / 3 = 150 / 6 = 25 = gate exactly: accepted.
  mono_vector_update(f, H, {10, 5, 5}, R, 25.0);
  EXPECT_EQ(f.x.p, Eigen::Vector3d(5, 2.5, 2.5));
  EXPECT_EQ(f.P(0, 0), 0.5);
  EXPECT_EQ(f.P, f.P.transpose());
  const MonoFilter before = f;
  mono_vector_update(f, H, {10, 5, 5.01}, R, 25.0 * 0.5 / 0.5 * (1.0 / 1.5) * 1.5 * 2 / 3);
  EXPECT_EQ(f.x.p, before.x.p);  // above its gate: refused
  mono_vector_update(f, H, {NaN, 0, 0}, R, 25.0);
  EXPECT_EQ(f.x.p, before.x.p);
  MonoFilter zero;
  zero.P = Mat15::Zero();
  mono_vector_update(zero, H, {1, 0, 0}, Eigen::Matrix3d::Zero(), 25.0);  // singular S
  EXPECT_EQ(zero.x.p, Eigen::Vector3d::Zero());
  // Scalar: s = 2, e = y² / 2 against the filter's gate.
  MonoFilter g;
  g.P = Mat15::Identity();
  g.cfg.gate_chi2 = 8.0;
  Vec15 h = Vec15::Zero();
  h(3) = 1.0;
  mono_scalar_update(g, h, 4.001, 1.0);
  EXPECT_EQ(g.x.v(0), 0.0);
  mono_scalar_update(g, h, 4.0, 1.0);
  EXPECT_EQ(g.x.v(0), 2.0);
  EXPECT_EQ(g.P(3, 3), 0.5);
  MonoFilter tiny;
  tiny.P = Mat15::Zero();
  mono_scalar_update(tiny, h, 1e-7, 1e-13);  // |s| < 1e-12
  EXPECT_EQ(tiny.x.v(0), 0.0);
  // Injection: a rotation about down turns the heading.
  MonoNominal x;
  Vec15 dx = Vec15::Zero();
  dx(8) = 0.5;
  mono_inject_error(x, dx);
  EXPECT_NEAR(2 * std::atan2(x.q.z, x.q.w), 0.5, 1e-15);
}

// The smoother's singular successors and the output stage's edge cases on hand-made states.
TEST(MonoSmoother, SingularPredictionsLeaveTheEpochFiltered) {
  const auto drive = testing::make_synthetic_drive(2.0);
  const FusionConfig cfg = default_fusion_config(drive.ds);
  const MonoInputs in = resolve_nav_inputs(drive.ds, cfg);
  auto fwd = start_mono_forward(drive.ds.time, in, cfg);
  std::vector<MonoEpoch> ep = record_mono_epochs(*fwd);
  const std::size_t m = ep.size();
  for (const double bad : {0.0, NaN}) {
    std::vector<MonoEpoch> e = ep;
    e[m - 1].p_prior.setConstant(bad);
    const auto xs = smooth_mono_epochs(e);
    EXPECT_EQ(xs[m - 2].p, e[m - 2].x_post.p);
    EXPECT_EQ(xs[m - 3].p, e[m - 3].x_post.p);  // no fix at m − 2: nothing to carry back
    EXPECT_NE(xs[m - 15].p, e[m - 15].x_post.p);  // the fix at m − 11 still smooths
    EXPECT_TRUE(xs[0].p.allFinite());
  }
}

MonoNominal state(double yaw_deg, Eigen::Vector3d v = Eigen::Vector3d::Zero()) {
  MonoNominal x;
  x.q = quat_from_euler(0, 0, yaw_deg * kDegToRad);
  x.v = v;
  return x;
}

TEST(MonoOutputs, AnglesRatesAndGyroscopeRoll) {
  const MonoFixRef ref{45 * kDegToRad, 5 * kDegToRad, 100, 6.4e6, 4.5e6};
  const std::vector<double> t{0, 1, 1, 1};
  // 359° → 1° → 3°: a positive yaw rate of 2°/s, never −358.
  std::vector<MonoNominal> xs{state(359), state(1), state(3)};
  auto out = build_mono_channels(xs, ref, {0, 1, 2}, 0, std::nullopt, false);
  EXPECT_NEAR(out[8].values[0], 359, 1e-9);
  EXPECT_NEAR(out[8].values[1], 1, 1e-9);
  EXPECT_NEAR(out[10].values[1], 2.0, 1e-9);
  EXPECT_TRUE(std::isnan(out[10].values[0]) && std::isnan(out[10].values[2]));
  // Three samples at one time: no difference there.
  out = build_mono_channels({state(0), state(0), state(0), state(0)}, ref, t, 0, std::nullopt, false);
  EXPECT_TRUE(std::isnan(out[10].values[2]) && std::isnan(out[11].values[2]));
  EXPECT_FALSE(std::isnan(out[10].values[1]));
  // −90° is written 270; sideslip 0 at exactly 1 m/s, −30° just above with the heading at 30°.
  xs = {state(-90), state(30, {1.0, 0, 0}), state(30, {1.01, 0, 0})};
  out = build_mono_channels(xs, ref, {0, 1, 2}, 0, std::nullopt, false);
  EXPECT_NEAR(out[8].values[0], 270, 1e-9);
  EXPECT_EQ(out[9].values[1], 0.0);
  EXPECT_NEAR(out[9].values[2], 30.0, 1e-9);
  EXPECT_NEAR(out[13].values[2], 1.01, 1e-15);
  // R20 just past −1 by rounding: pitch 90, not NaN; a NaN quaternion gives NaN angles.
  MonoNominal up = state(0), bad = state(0);
  up.q = quat_from_euler(0, M_PI / 2, 0);
  up.q.y *= 1 + 1e-12;
  bad.q.w = NaN;
  out = build_mono_channels({up, bad, up}, ref, {0, 1, 2}, 0, std::nullopt, false);
  EXPECT_EQ(out[7].values[0], 90.0);
  for (int c : {6, 7, 8}) EXPECT_TRUE(std::isnan(out[c].values[1])) << c;
  // Gyroscope roll: 10°/s for 20 s reads 200°, written −160; a NaN rate is bridged.
  const std::size_t n = 2001;
  std::vector<double> tt(n), wx(n, 10 * kDegToRad);
  for (std::size_t k = 0; k < n; ++k) tt[k] = 0.01 * static_cast<double>(k);
  wx[500] = NaN;
  out = build_mono_channels(std::vector<MonoNominal>(n, state(0)), ref, tt, 0, wx, true);
  EXPECT_EQ(out[6].values[0], 0.0);
  EXPECT_NEAR(out[6].values.back(), -160.0, 1e-9);
}

// One unreadable cell, a short input or a broken time stamp spoils nothing.
TEST(MonoRun, BadSamplesDoNotSpoilTheRun) {
  const auto clean = testing::make_synthetic_drive(15.0);
  const std::size_t k = 1203, fix = 1200;
  std::vector<test::Spoil> cases = test::imu_spoils(k);
  cases.insert(cases.end(), {
      {"altitude NaN at the first fix", [&](Dataset& d) { channel_named(d, "gps_alt").values[0] = NaN; }},
      {"altitude NaN at a fix", [&](Dataset& d) { channel_named(d, "gps_alt").values[fix] = NaN; }},
      {"course NaN at a fix", [&](Dataset& d) { channel_named(d, "gps_course").values[fix] = NaN; }},
      {"no altitude input", [&](Dataset& d) { channel_named(d, "gps_alt").name = "alt"; }},
      {"gps_valid shorter", [&](Dataset& d) {
         d.channels.push_back(test::make_channel("gps_valid", std::vector<double>(10, 1.0)));
       }},
  });
  for (const test::Spoil& c : cases) {
    Dataset ds = clean.ds;
    c.apply(ds);
    const auto out = mono(ds);
    const MonoErrors e = mono_errors(out, clean);
    EXPECT_TRUE(accurate(e)) << c.what << ": position " << e.pos << " m, yaw " << e.yaw
                             << "°, beta " << e.beta;
    ASSERT_EQ(out.size(), 14u);
    for (const Channel& ch : out)
      for (std::size_t i = 1; i + 1 < ch.values.size(); ++i)
        if (std::abs(static_cast<double>(i) - k) > 1)  // differences across a NaN time stamp
          ASSERT_TRUE(std::isfinite(ch.values[i])) << c.what << " " << ch.name << " " << i;
  }
  // Inputs that end early: the filter coasts past the IMU's end, GNSS reads as missing.
  for (const char* name : {"acc_x", "gyr_y", "gps_lat", "gps_speed_kmh"}) {
    Dataset ds = clean.ds;
    channel_named(ds, name).values.resize(2000);
    const auto out = mono(ds);
    ASSERT_EQ(out.size(), 14u) << name;
    EXPECT_TRUE(std::isfinite(out[0].values.back())) << name;
  }
}

// Without a speed or course input every fix counts as standing still: the GNSS position is
// never used, so moving every later fix changes nothing.
TEST(MonoRun, WithoutSpeedOrCourseOnlyZeroVelocityUpdates) {
  const auto drive = testing::make_synthetic_drive(5.0);
  for (const char* name : {"gps_course", "gps_speed_kmh"}) {
    Dataset ds = drive.ds;
    channel_named(ds, name).name = "off";
    Dataset moved = ds;
    auto& lat = channel_named(moved, "gps_lat").values;
    for (std::size_t k = 10; k < lat.size(); ++k) lat[k] += 1e-4;  // the first fix stays
    EXPECT_EQ(mono(ds)[0].values, mono(moved)[0].values) << name;
  }
  Dataset moved = drive.ds;
  auto& lat = channel_named(moved, "gps_lat").values;
  for (std::size_t k = 10; k < lat.size(); ++k) lat[k] += 1e-4;
  EXPECT_NE(mono(drive.ds)[0].values, mono(moved)[0].values);
}

}  // namespace
}  // namespace tv
