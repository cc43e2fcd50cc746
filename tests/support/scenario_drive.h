// Synthetic drives described by a few profiles over time (speed along the path, yaw rate, road
// grade and bank, how the IMU sits in the car), recorded as the logger records them: IMU at
// 100 Hz in its own axes, with small constant biases, GPS at 10 Hz with noise and held between
// fixes, a magnetometer when asked. The true attitude is the IMU's; the true position and
// velocity are the car's (the GPS noise is not kept).
#pragma once

#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <utility>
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
  std::array<double, 3> gyro_bias{0.05, -0.04, 0.03};  // °/s
  // A step of the gyroscope bias (°/s) from `gyro_bias_step_time` on.
  std::array<double, 3> gyro_bias_step{0, 0, 0};
  double gyro_bias_step_time = 0.0;
  // Stretches [from, to) without a fix: the receiver marks them invalid (a "gps_valid" channel
  // of 0) and the GPS channels are empty (NaN).
  std::vector<std::pair<double, double>> gps_outages;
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
  const Vector3d gyro_bias(p.gyro_bias[0], p.gyro_bias[1], p.gyro_bias[2]);  // °/s
  const Vector3d gyro_step(p.gyro_bias_step[0], p.gyro_bias_step[1], p.gyro_bias_step[2]);
  const Vector3d acc_bias(0.03, -0.02, 0.02);  // m/s²
  const Vector3d field(22.1, 0.4, 40.3);       // µT, NED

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
  const std::size_t valid_ch = names.size();
  if (!p.gps_outages.empty()) names.push_back("gps_valid");
  std::vector<std::vector<double>> ch(names.size(), std::vector<double>(n));
  auto gps_out = [&](double t) {
    for (const auto& [from, to] : p.gps_outages)
      if (t >= from && t < to) return true;
    return false;
  };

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
      const double step = t >= p.gyro_bias_step_time ? gyro_step(i) : 0.0;
      ch[3 + i][k] = w(i) * kRadToDeg + gyro_bias(i) + step + 0.05 * noise(rng);
    }
    if (p.magnetometer) {
      const Vector3d m = C.transpose() * field;
      for (int i = 0; i < 3; ++i) ch[11 + i][k] = m(i) + 0.2 * noise(rng);
    }
    const bool out = gps_out(t);
    if (!p.gps_outages.empty()) ch[valid_ch][k] = out ? 0.0 : 1.0;
    if (k % 10 == 0 && !out) {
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
    for (int i = 0; i < 5; ++i) ch[6 + i][k] = out ? std::nan("") : held[i];
  }
  for (std::size_t i = 0; i < names.size(); ++i)
    d.ds.channels.push_back(test::make_channel(names[i], std::move(ch[i])));
  return d;
}

// The drives of the attitude table: a lap with long bends and 8 % grades (100 Hz IMU, 10 Hz GPS
// with 0.4 m of noise, gyroscope biases of 0.05 to 0.08 °/s), the same lap flat, a standing
// start on an 8 % grade, the lap with GPS outages of 5, 10 and 20 s, and the lap with a step of
// +0.5 °/s in the y gyroscope's bias at 60 s; and two long sweepers near the grip limit.
// What every drive of the table shares: the GPS noise and the magnetometer.
inline DriveProfile table_drive(double duration, std::array<double, 3> gyro_bias, double yaw0) {
  DriveProfile p;
  p.duration = duration;
  p.gps_noise = 0.4;
  p.gyro_bias = gyro_bias;
  p.magnetometer = true;
  p.yaw0 = yaw0;
  return p;
}

inline DriveProfile hilly_lap(bool flat = false) {
  DriveProfile p = table_drive(150.0, {0.06, -0.08, 0.05}, 1.2);
  // Braking into each bend, accelerating out of it.
  p.speed = [](double t) {
    return 22.0 + accel_segment(t, 14, 17, -2.5) + accel_segment(t, 38, 41, 2.5) +
           accel_segment(t, 55, 58, -3.0) + accel_segment(t, 78, 81, 3.0) +
           accel_segment(t, 96, 99, -2.0) + accel_segment(t, 125, 128, 2.0);
  };
  // Three long bends of 15 to 25 s, at 2.5 to 3.5 m/s² lateral.
  p.yaw_rate = [](double t) {
    return 0.18 * (smooth_step(t, 17, 19) - smooth_step(t, 36, 38)) -
           0.25 * (smooth_step(t, 58, 60) - smooth_step(t, 75, 77)) +
           0.16 * (smooth_step(t, 99, 101) - smooth_step(t, 122, 124));
  };
  if (!flat) {
    const double g = std::atan(0.08);
    p.grade = [g](double t) { return g * std::sin(2 * M_PI * t / 50.0); };
  }
  return p;
}

inline DriveProfile standing_start_on_grade() {
  DriveProfile p = table_drive(70.0, {-0.07, 0.05, 0.08}, 2.6);
  const double g = std::atan(0.08);
  p.grade = [g](double t) { return g * (1.0 - smooth_step(t, 45, 52)); };
  p.speed = [](double t) { return accel_segment(t, 15, 21, 3.0) + accel_segment(t, 58, 62, -2.0); };
  p.yaw_rate = [](double t) { return 0.15 * (smooth_step(t, 30, 32) - smooth_step(t, 40, 42)); };
  return p;
}

inline DriveProfile hilly_lap_with_outages() {
  DriveProfile p = hilly_lap();
  p.gps_outages = {{30.0, 35.0}, {62.0, 72.0}, {100.0, 120.0}};
  return p;
}

inline DriveProfile hilly_lap_with_gyro_step() {
  DriveProfile p = hilly_lap();
  p.gyro_bias_step = {0.0, 0.5, 0.0};
  p.gyro_bias_step_time = 60.0;
  return p;
}

// Two long flat sweepers at a steady 28 m/s: 24 s to the right at 0.9 g, then 24 s to the left
// at 0.8 g, the body rolling outward by 3.5° per g.
inline DriveProfile sweepers() {
  DriveProfile p = table_drive(78.0, {0.07, -0.05, 0.06}, 0.7);
  constexpr double kV = 28.0, kG = 9.81, kRollPerG = 3.5 * M_PI / 180.0;
  p.speed = [](double t) { return kV - 5.0 + accel_segment(t, 3, 6, 2.0); };
  // The lateral acceleration, in g, to the right.
  auto lateral = [](double t) {
    return 0.9 * (smooth_step(t, 21, 23) - smooth_step(t, 45, 47)) -
           0.8 * (smooth_step(t, 49, 51) - smooth_step(t, 73, 75));
  };
  p.yaw_rate = [lateral](double t) { return lateral(t) * kG / kV; };
  p.bank = [lateral](double t) { return -kRollPerG * lateral(t); };
  return p;
}

struct NamedDrive {
  const char* name;
  DriveProfile profile;
  bool pitch_gain = false;  // the fused pitch is held to the true one by least squares
};

inline std::vector<NamedDrive> attitude_drive_table() {
  return {{"hilly lap, 8 % grades", hilly_lap(), true},
          {"the same lap, flat", hilly_lap(true)},
          {"standing start on an 8 % grade", standing_start_on_grade()},
          {"GPS outages of 5, 10 and 20 s", hilly_lap_with_outages()},
          {"gyro y bias step of +0.5 °/s at 60 s", hilly_lap_with_gyro_step()},
          {"sweepers of 24 s at 0.9 and 0.8 g, flat", sweepers()}};
}

}  // namespace tv::testing
