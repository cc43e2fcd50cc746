// A synthetic drive for fusion tests and benchmarks: a stadium-shaped track (straights and
// 50 m radius half circles at 15 m/s) with body roll in the curves and a gentle rolling grade,
// sampled as a logger would record it (exact IMU at `imu_hz`, GPS with noise at `gps_hz`, held
// between fixes), together with the true state at every sample.
#pragma once

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "data/dataset.h"
#include "fusion/fusion_nav.h"

namespace tv::testing {

// Moves a vehicle along a known path and derives from it what an IMU and a GPS receiver would
// read. Yaw rate and pitch are closed formulas of time, so only yaw, latitude, longitude and
// altitude are integrated, one RK4 step per IMU sample. Velocity, its derivative and the Earth's
// rotation then give specific force and angular rate, while the GPS channels take a new noisy fix
// or repeat the last one. Truth, error and channel vectors share one sample index.
struct DriveTruth {
  std::vector<double> lat, lon, alt;  // rad, rad, m
  std::vector<double> vn, ve, vd;
  std::vector<double> roll, pitch, yaw;  // rad
};

struct SyntheticDrive {
  Dataset ds;        // channels acc_*, gyr_*, gps_* in the logger's units
  DriveTruth truth;
  std::vector<double> gps_n_err, gps_e_err;  // the noise of the recorded (held) fix, m
};

namespace drive_detail {

constexpr double kSpeed = 15.0;
constexpr double kTurnRate = 0.3;  // 15 m/s on a 50 m radius
constexpr double kStraight = 6.0, kRamp = 1.0;
inline const double kCurve = M_PI / kTurnRate - kRamp;  // a half circle incl. both ramps
constexpr double kRollPerAccel = 0.01;                  // rad of body roll per m/s² lateral
constexpr double kGradeAmp = 0.03, kGradePeriod = 40.0;

// Yaw rate and its derivative at time t.
inline void turn_rate(double t, double& r, double& rdot) {
  // Both halves of a lap are alike, so time is folded into half a period of 6 + 2 + 9.47 = 17.47
  // s: t = 20 gives u = 2.53, on the second straight.
  const double period = 2 * (kStraight + 2 * kRamp + kCurve);
  double u = std::fmod(t, period / 2);
  r = rdot = 0;
  if (u < kStraight) return;
  u -= kStraight;
  if (u < kRamp) {
    r = kTurnRate * (1 - std::cos(M_PI * u / kRamp)) / 2;
    rdot = kTurnRate * M_PI / kRamp * std::sin(M_PI * u / kRamp) / 2;
    return;
  }
  u -= kRamp;
  if (u < kCurve) {
    r = kTurnRate;
    return;
  }
  u -= kCurve;
  r = kTurnRate * (1 + std::cos(M_PI * u / kRamp)) / 2;
  rdot = -kTurnRate * M_PI / kRamp * std::sin(M_PI * u / kRamp) / 2;
}

inline double pitch_at(double t) { return kGradeAmp * std::sin(2 * M_PI * t / kGradePeriod); }
inline double pitch_rate(double t) {
  return kGradeAmp * 2 * M_PI / kGradePeriod * std::cos(2 * M_PI * t / kGradePeriod);
}

// d/dt of (yaw, lat, lon, alt).
inline void derivative(double t, const double y[4], double d[4]) {
  double r, rdot;
  turn_rate(t, r, rdot);
  const double th = pitch_at(t);
  const EarthRadii rad = wgs84_radii(y[1]);
  d[0] = r;
  // Speed over ground becomes an angular rate through the radius of curvature plus height.
  // Longitude also divides by the cosine of latitude, so the track must stay clear of the poles.
  d[1] = kSpeed * std::cos(th) * std::cos(y[0]) / (rad.rm + y[3]);
  d[2] = kSpeed * std::cos(th) * std::sin(y[0]) / ((rad.rn + y[3]) * std::cos(y[1]));
  d[3] = kSpeed * std::sin(th);
}

}  // namespace drive_detail

inline SyntheticDrive make_synthetic_drive(double duration, double imu_hz = 100,
                                           double gps_hz = 10, double gps_noise = 1.0,
                                           unsigned seed = 7) {
  using namespace drive_detail;
  using Eigen::Matrix3d;
  using Eigen::Vector3d;
  // The extra sample puts one at both ends: 10 s at 100 Hz gives 1001.
  const std::size_t n = static_cast<std::size_t>(duration * imu_hz) + 1;
  const double dt = 1.0 / imu_hz;
  // The ratio must round to at least 1, because it is the divisor that picks the fix samples
  // below.
  const std::size_t gps_every = static_cast<std::size_t>(std::lround(imu_hz / gps_hz));

  SyntheticDrive d;
  DriveTruth& tr = d.truth;
  for (auto* v : {&tr.lat, &tr.lon, &tr.alt, &tr.vn, &tr.ve, &tr.vd, &tr.roll, &tr.pitch, &tr.yaw})
    v->resize(n);
  d.gps_n_err.resize(n);
  d.gps_e_err.resize(n);
  d.ds.time.resize(n);
  // The order is fixed by the index arithmetic below: acc at 0 to 2, gyr at 3 to 5, gps at 6 to
  // 10.
  const char* names[] = {"acc_x", "acc_y", "acc_z", "gyr_x", "gyr_y", "gyr_z", "gps_lat",
                         "gps_lng", "gps_alt", "gps_speed_kmh", "gps_course"};
  std::vector<std::vector<double>> ch(11, std::vector<double>(n));

  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, 1.0);
  double y[4] = {0.0, 45.0 * kDegToRad, 5.0 * kDegToRad, 200.0};
  double held[5] = {0, 0, 0, 0, 0};
  for (std::size_t k = 0; k < n; ++k) {
    const double t = static_cast<double>(k) * dt;
    if (k > 0) {  // RK4 from the previous sample
      const double t0 = t - dt;
      double k1[4], k2[4], k3[4], k4[4], tmp[4];
      derivative(t0, y, k1);
      for (int i = 0; i < 4; ++i) tmp[i] = y[i] + dt / 2 * k1[i];
      derivative(t0 + dt / 2, tmp, k2);
      for (int i = 0; i < 4; ++i) tmp[i] = y[i] + dt / 2 * k2[i];
      derivative(t0 + dt / 2, tmp, k3);
      for (int i = 0; i < 4; ++i) tmp[i] = y[i] + dt * k3[i];
      derivative(t, tmp, k4);
      for (int i = 0; i < 4; ++i) y[i] += dt / 6 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]);
    }
    double r, rdot;
    turn_rate(t, r, rdot);
    const double psi = y[0], lat = y[1], h = y[3];
    const double th = pitch_at(t), thdot = pitch_rate(t);
    // The body leans out of the curve: at the full rate of 0.3 rad/s the lateral acceleration is
    // 4.5 m/s² and the roll -0.045 rad.
    const double phi = -kRollPerAccel * kSpeed * r, phidot = -kRollPerAccel * kSpeed * rdot;
    const Vector3d v(kSpeed * std::cos(th) * std::cos(psi), kSpeed * std::cos(th) * std::sin(psi),
                     -kSpeed * std::sin(th));
    const Vector3d vdot(
        kSpeed * (-std::sin(th) * thdot * std::cos(psi) - std::cos(th) * std::sin(psi) * r),
        kSpeed * (-std::sin(th) * thdot * std::sin(psi) + std::cos(th) * std::cos(psi) * r),
        -kSpeed * std::cos(th) * thdot);
    const EarthRadii rad = wgs84_radii(lat);
    const Vector3d w_ie = kEarthRate * Vector3d(std::cos(lat), 0, -std::sin(lat));
    const Vector3d w_en(v(1) / (rad.rn + h), -v(0) / (rad.rm + h),
                        -v(1) * std::tan(lat) / (rad.rn + h));
    const Matrix3d C = quat_to_dcm(quat_from_euler(phi, th, psi));
    const Vector3d g(0, 0, normal_gravity(lat, h));
    // An accelerometer senses acceleration less gravity, so standing level it would read -g on the
    // down axis. The cross product adds the Coriolis and transport terms of the rotating
    // north-east-down frame, and the transpose of C turns the sum into body axes.
    const Vector3d f = C.transpose() * (vdot - g + (2 * w_ie + w_en).cross(v));
    const Vector3d w_nb(phidot - r * std::sin(th),
                        thdot * std::cos(phi) + r * std::sin(phi) * std::cos(th),
                        -thdot * std::sin(phi) + r * std::cos(phi) * std::cos(th));
    // A gyro measures against inertial space, so the Earth's rotation and the turning of the local
    // frame are added to the body's own rate.
    const Vector3d w = w_nb + C.transpose() * (w_ie + w_en);

    d.ds.time[k] = t;
    tr.lat[k] = lat;
    tr.lon[k] = y[2];
    tr.alt[k] = h;
    tr.vn[k] = v(0);
    tr.ve[k] = v(1);
    tr.vd[k] = v(2);
    tr.roll[k] = phi;
    tr.pitch[k] = th;
    // Only the stored yaw is wrapped, to -pi … pi; the integrated one keeps growing and stays
    // continuous.
    tr.yaw[k] = std::remainder(psi, 2 * M_PI);
    for (int i = 0; i < 3; ++i) {
      ch[i][k] = f(i);
      ch[3 + i][k] = w(i) * kRadToDeg;
    }
    if (k % gps_every == 0) {
      // Sample 0 is a fix, so the branch that copies element k - 1 is not reached at k = 0. The
      // draws are made even with gps_noise 0.
      const double en = gps_noise * noise(rng), ee = gps_noise * noise(rng);
      held[0] = (lat + en / (rad.rm + h)) * kRadToDeg;
      held[1] = (y[2] + ee / ((rad.rn + h) * std::cos(lat))) * kRadToDeg;
      held[2] = h + 1.5 * gps_noise * noise(rng);
      held[3] = (std::hypot(v(0), v(1)) + 0.1 * gps_noise * noise(rng)) * 3.6;
      // The added 720 keeps the argument of fmod positive when noise pulls a small course below
      // zero: -0.2 becomes 719.8 and then 359.8.
      held[4] = std::fmod(psi * kRadToDeg + 0.5 * gps_noise * noise(rng) + 720.0, 360.0);
      d.gps_n_err[k] = en;
      d.gps_e_err[k] = ee;
    } else {
      d.gps_n_err[k] = d.gps_n_err[k - 1];
      d.gps_e_err[k] = d.gps_e_err[k - 1];
    }
    for (int i = 0; i < 5; ++i) ch[6 + i][k] = held[i];
  }
  for (int i = 0; i < 11; ++i) {
    Channel c;
    c.name = names[i];
    c.values = std::move(ch[i]);
    d.ds.channels.push_back(std::move(c));
  }
  return d;
}

}  // namespace tv::testing
