// Synthetic drives described by a few profiles over time (speed along the path, yaw rate, road
// grade and bank, how the IMU sits in the car), recorded as the logger records them: IMU at
// 100 Hz in its own axes, with small constant biases, GPS at 10 Hz with noise and held between
// fixes, a magnetometer when asked. The true attitude is the IMU's; the true position and
// velocity are the car's (the GPS noise is not kept).
#pragma once

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "fusion/fusion_nav.h"
#include "support/dataset_fixture.h"
#include "support/synthetic_drive.h"

namespace tv::testing {

struct DriveProfile {
  double duration = 60.0;
  std::function<double(double)> speed;                                  // m/s along the path
  std::function<double(double)> yaw_rate = [](double) { return 0.0; };  // rad/s
  std::function<double(double)> grade = [](double) { return 0.0; };     // rad, nose up
  std::function<double(double)> bank = [](double) { return 0.0; };      // rad, right side down
  double yaw0 = 0.5;                                                    // rad from north
  double mount_roll = 0.0, mount_pitch = 0.0;                           // the IMU in the car, rad
  bool magnetometer = false;
  double gps_noise = 0.5;  // m
  unsigned seed = 11;
};

// 0 before t0, 1 after t1, a half cosine between.
inline double smooth_step(double t, double t0, double t1) {
  if (t <= t0) return 0.0;
  if (t >= t1) return 1.0;
  return 0.5 - 0.5 * std::cos(M_PI * (t - t0) / (t1 - t0));
}

// The speed reached by accelerating at `a` (m/s², negative when braking) from t0 on, with the
// acceleration rising and falling over `ramp` seconds at each end of [t0, t1].
inline double accel_segment(double t, double t0, double t1, double a, double ramp = 0.5) {
  // Integral of a·(rise(t) − rise(t − (t1 − t0 − ramp)))
  auto ramp_integral = [ramp](double u) {
    if (u <= 0) return 0.0;
    if (u >= ramp) return u - ramp / 2;
    return u / 2 - ramp / (2 * M_PI) * std::sin(M_PI * u / ramp);
  };
  return a * (ramp_integral(t - t0) - ramp_integral(t - (t1 - ramp)));
}

inline SyntheticDrive make_profile_drive(const DriveProfile& p) {
  using Eigen::Matrix3d;
  using Eigen::Vector3d;
  constexpr double kImuHz = 100.0, kH = 1e-3;
  const std::size_t n = static_cast<std::size_t>(p.duration * kImuHz) + 1;
  const double dt = 1.0 / kImuHz;
  const Matrix3d mount = quat_to_dcm(quat_from_euler(p.mount_roll, p.mount_pitch, 0.0));
  const Vector3d gyro_bias(0.05, -0.04, 0.03), acc_bias(0.03, -0.02, 0.02);  // °/s, m/s²
  const Vector3d field(22.1, 0.4, 40.3);                                     // µT, NED

  SyntheticDrive d;
  DriveTruth& tr = d.truth;
  for (auto* v : {&tr.lat, &tr.lon, &tr.alt, &tr.vn, &tr.ve, &tr.vd, &tr.roll, &tr.pitch, &tr.yaw})
    v->resize(n);
  d.ds.time.resize(n);
  std::vector<std::string> names = {"acc_x",   "acc_y",         "acc_z",     "gyr_x",
                                    "gyr_y",   "gyr_z",         "gps_lat",   "gps_lng",
                                    "gps_alt", "gps_speed_kmh", "gps_course"};
  if (p.magnetometer)
    for (const char* m : {"mag_x", "mag_y", "mag_z"}) names.push_back(m);
  std::vector<std::vector<double>> ch(names.size(), std::vector<double>(n));

  std::mt19937 rng(p.seed);
  std::normal_distribution<double> noise(0.0, 1.0);
  auto deriv = [&](const std::function<double(double)>& f, double t) {
    return (f(t + kH) - f(t - kH)) / (2 * kH);
  };
  // The velocity (NED) at time t for a heading psi.
  auto velocity = [&](double t, double psi) {
    const double v = p.speed(t), th = p.grade(t);
    return Vector3d(v * std::cos(th) * std::cos(psi), v * std::cos(th) * std::sin(psi),
                    -v * std::sin(th));
  };

  double psi = p.yaw0, lat = 45.0 * kDegToRad, lon = 5.0 * kDegToRad, h = 200.0;
  double held[5] = {0, 0, 0, 0, 0};
  for (std::size_t k = 0; k < n; ++k) {
    const double t = static_cast<double>(k) * dt;
    if (k > 0) {  // midpoint steps in ten parts from the previous sample
      const double t0 = t - dt, s = dt / 10;
      for (int j = 0; j < 10; ++j) {
        const double tm = t0 + (j + 0.5) * s;
        const double psi_m = psi + 0.5 * s * p.yaw_rate(tm);
        const Vector3d v = velocity(tm, psi_m);
        const EarthRadii r = wgs84_radii(lat);
        lat += s * v(0) / (r.rm + h);
        lon += s * v(1) / ((r.rn + h) * std::cos(lat));
        h -= s * v(2);
        psi += s * p.yaw_rate(tm);
      }
    }
    const double v = p.speed(t), vdot = deriv(p.speed, t);
    const double th = p.grade(t), thdot = deriv(p.grade, t);
    const double phi = p.bank(t), phidot = deriv(p.bank, t);
    const double r = p.yaw_rate(t);
    const Vector3d vel = velocity(t, psi);
    const Vector3d acc(
        vdot * std::cos(th) * std::cos(psi) -
            v * (std::sin(th) * thdot * std::cos(psi) + std::cos(th) * std::sin(psi) * r),
        vdot * std::cos(th) * std::sin(psi) -
            v * (std::sin(th) * thdot * std::sin(psi) - std::cos(th) * std::cos(psi) * r),
        -vdot * std::sin(th) - v * std::cos(th) * thdot);
    const EarthRadii rad = wgs84_radii(lat);
    const Vector3d w_ie = kEarthRate * Vector3d(std::cos(lat), 0, -std::sin(lat));
    const Vector3d w_en(vel(1) / (rad.rn + h), -vel(0) / (rad.rm + h),
                        -vel(1) * std::tan(lat) / (rad.rn + h));
    const Matrix3d C_car = quat_to_dcm(quat_from_euler(phi, th, psi));
    const Matrix3d C = C_car * mount;  // IMU to NED
    const Vector3d g(0, 0, normal_gravity(lat, h));
    const Vector3d f = C.transpose() * (acc - g + (2 * w_ie + w_en).cross(vel));
    const Vector3d w_car(phidot - r * std::sin(th),
                         thdot * std::cos(phi) + r * std::sin(phi) * std::cos(th),
                         -thdot * std::sin(phi) + r * std::cos(phi) * std::cos(th));
    const Vector3d w = mount.transpose() * w_car + C.transpose() * (w_ie + w_en);

    d.ds.time[k] = t;
    tr.lat[k] = lat;
    tr.lon[k] = lon;
    tr.alt[k] = h;
    tr.vn[k] = vel(0);
    tr.ve[k] = vel(1);
    tr.vd[k] = vel(2);
    const double r20 = std::clamp(C(2, 0), -1.0, 1.0);
    tr.pitch[k] = -std::asin(r20);
    tr.roll[k] = std::atan2(C(2, 1), C(2, 2));
    tr.yaw[k] = std::atan2(C(1, 0), C(0, 0));
    for (int i = 0; i < 3; ++i) {
      ch[i][k] = f(i) + acc_bias(i) + 0.05 * noise(rng);
      ch[3 + i][k] = w(i) * kRadToDeg + gyro_bias(i) + 0.05 * noise(rng);
    }
    if (p.magnetometer) {
      const Vector3d m = C.transpose() * field;
      for (int i = 0; i < 3; ++i) ch[11 + i][k] = m(i) + 0.2 * noise(rng);
    }
    if (k % 10 == 0) {
      const double en = p.gps_noise * noise(rng), ee = p.gps_noise * noise(rng);
      const double ground = std::hypot(vel(0), vel(1));
      held[0] = (lat + en / (rad.rm + h)) * kRadToDeg;
      held[1] = (lon + ee / ((rad.rn + h) * std::cos(lat))) * kRadToDeg;
      held[2] = h + 1.5 * p.gps_noise * noise(rng);
      held[3] = ground > 0.2 ? std::max(0.0, (ground + 0.05 * noise(rng)) * 3.6) : 0.0;
      // Standing still, the receiver reports no course (0).
      held[4] =
          ground > 0.5
              ? std::fmod(std::atan2(vel(1), vel(0)) * kRadToDeg + 0.3 * noise(rng) + 720.0, 360.0)
              : 0.0;
    }
    for (int i = 0; i < 5; ++i) ch[6 + i][k] = held[i];
  }
  for (std::size_t i = 0; i < names.size(); ++i)
    d.ds.channels.push_back(test::make_channel(names[i], std::move(ch[i])));
  return d;
}

}  // namespace tv::testing
