#include "fusion/fusion_nav.h"

#include <algorithm>
#include <cmath>

#include <Eigen/Dense>

#include "fusion/fusion.h"
#include "fusion/fusion_level.h"
#include "fusion/fusion_math.h"

namespace tv {

namespace {

using Eigen::Matrix3d;
using Eigen::Vector3d;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Earth rate and transport rate in the navigation frame at a state.
struct FrameRates {
  Vector3d ie, en;
  EarthRadii r;
};

FrameRates frame_rates(const NavNominal& s) {
  FrameRates fr;
  fr.r = wgs84_radii(s.lat);
  const double rn_h = fr.r.rn + s.alt, rm_h = fr.r.rm + s.alt;
  fr.ie = kEarthRate * Vector3d(std::cos(s.lat), 0, -std::sin(s.lat));
  fr.en = Vector3d(s.ve / rn_h, -s.vn / rm_h, -s.ve * std::tan(s.lat) / rn_h);
  return fr;
}

bool fix_valid(const NavInputs& in, std::size_t k) {
  // NaN (an unreadable cell, or a sample past the end) counts as not 0, like any nonzero flag.
  return !in.gps_valid || input_sample(in.gps_valid, k, 1.0) != 0.0;
}

bool usable_fix(const NavInputs& in, std::size_t k) {
  if (!fix_valid(in, k)) return false;
  const double lat = input_sample(in.gps_lat, k, kNaN), lon = input_sample(in.gps_lon, k, kNaN);
  return std::isfinite(lat) && lat != 0.0 && std::isfinite(lon);
}

// One Kalman measurement update with M rows; skipped (false) when the innovation is not finite
// or its covariance is singular.
template <int M>
bool kalman_update(NavNominal& s, NavCov& P, const Eigen::Matrix<double, M, 21>& H,
                   const Eigen::Matrix<double, M, 1>& y, const Eigen::Matrix<double, M, M>& R) {
  if (!y.allFinite()) return false;
  const Eigen::Matrix<double, M, 21> HP = H * P;
  const Eigen::Matrix<double, M, M> S = HP * H.transpose() + R;
  const double det = S.determinant();
  if (det == 0.0 || !std::isfinite(det)) return false;
  const Eigen::Matrix<double, 21, M> K = P * H.transpose() * S.inverse();
  const NavError dx = K * y;
  if (!dx.allFinite()) return false;
  inject_nav_error(s, dx);
  P -= K * HP;  // (I − K H) P
  return true;
}

// One nonzero 3 × 3 block of G = F dt, at block row r and block column c.
struct GBlock {
  int r, c;
  Matrix3d g;
};

// dst += src Gᵀ, column by column: column 3r+i of dst gains Σ_m G(i, m) × column 3c+m of src.
void add_times_gt(const NavCov& src, NavCov& dst, const GBlock (&blocks)[9]) {
  for (const GBlock& b : blocks)
    for (int i = 0; i < 3; ++i)
      for (int m = 0; m < 3; ++m) {
        const double g = b.g(i, m);
        if (g != 0.0) dst.col(3 * b.r + i) += g * src.col(3 * b.c + m);
      }
}

// Strapdown step over dt with corrected rate w and specific force f (body frame).
void mechanize(NavNominal& s, Vector3d& dtheta_prev, const Vector3d& w, const Vector3d& f,
               double dt) {
  const Vector3d dth = w * dt, dv = f * dt;
  const Vector3d dth_c = dth + dtheta_prev.cross(dth) / 12.0;
  const Vector3d dv_s = dv + 0.5 * dth.cross(dv) + dtheta_prev.cross(dv) / 12.0;
  dtheta_prev = dth;

  const FrameRates fr = frame_rates(s);
  const Vector3d zeta = (fr.ie + fr.en) * dt;
  const Vector3d v(s.vn, s.ve, s.vd);
  Vector3d u = quat_to_dcm(s.q) * dv_s;
  u -= 0.5 * zeta.cross(u);
  const Vector3d g(0, 0, normal_gravity(s.lat, s.alt));
  const Vector3d v_new = v + u + dt * (g - (2.0 * fr.ie + fr.en).cross(v));

  // Trapezoidal position step with the radii of the old latitude and height.
  const double h = s.alt, lat0 = s.lat;
  s.lat += dt * (s.vn + v_new(0)) / 2.0 / (fr.r.rm + h);
  s.lon += dt * (s.ve + v_new(1)) / 2.0 / ((fr.r.rn + h) * std::cos(lat0));
  s.alt -= dt * (s.vd + v_new(2)) / 2.0;
  s.vn = v_new(0);
  s.ve = v_new(1);
  s.vd = v_new(2);
  s.q = quat_mul(quat_mul(quat_from_rotvec(-zeta), s.q), quat_from_rotvec(dth_c));
}

// The outputs of samples [from, to) turned about the vertical by the heading the alignment at
// sample `to` gave (from `yaw_before` to the yaw of `s`).
void backfill_heading(std::vector<double> (&out)[9], std::size_t from, std::size_t to,
                      double yaw_before, const NavNominal& s) {
  const double turn = wrap_pi(euler_rad_from_quat(s.q).yaw - yaw_before);
  if (!std::isfinite(turn)) return;
  const double c = std::cos(turn), sn = std::sin(turn);
  for (std::size_t k = from; k < to; ++k) {
    const double vn = out[3][k], ve = out[4][k];
    out[3][k] = c * vn - sn * ve;
    out[4][k] = sn * vn + c * ve;
    double yaw = out[8][k] + turn * kRadToDeg;
    yaw = std::fmod(yaw, 360.0);
    if (yaw < 0) yaw += 360.0;
    out[8][k] = yaw;
  }
}

// Without a usable IMU sample: the velocity and attitude are held and the position follows the
// velocity over the step.
void coast(NavNominal& s, Vector3d& dtheta_prev, double dt) {
  const EarthRadii r = wgs84_radii(s.lat);
  const double lat0 = s.lat;
  s.lat += dt * s.vn / (r.rm + s.alt);
  s.lon += dt * s.ve / ((r.rn + s.alt) * std::cos(lat0));
  s.alt -= dt * s.vd;
  dtheta_prev.setZero();
}

// The IMU samples of one step, each axis bridged over unreadable samples (ImuAxisHold); without
// a readable sample on some axis the step has no IMU sample and the state coasts.
struct ImuReader {
  ImuAxisHold axis[6];

  bool read(const NavInputs& in, std::size_t k, double t, Vector3d& w, Vector3d& f) {
    const std::optional<std::vector<double>>* series[6] = {&in.wx, &in.wy, &in.wz,
                                                           &in.ax, &in.ay, &in.az};
    bool ok = true;
    for (int i = 0; i < 6; ++i) ok = axis[i].take(input_sample(*series[i], k, 0.0), t) && ok;
    w = Vector3d(axis[0].value, axis[1].value, axis[2].value);
    f = Vector3d(axis[3].value, axis[4].value, axis[5].value);
    return ok;
  }
};

}  // namespace

bool align_heading_on_course(NavNominal& s, NavCov& P, std::size_t k, const NavInputs& in,
                             const NavTuning& t) {
  if (!usable_fix(in, k)) return false;
  const double speed = input_sample(in.gps_speed, k, 0.0);
  const double course = input_sample(in.gps_course, k, 0.0) * kDegToRad;
  if (!(speed > t.init_speed_gate) || !std::isfinite(course)) return false;
  const double turn = wrap_pi(course - euler_rad_from_quat(s.q).yaw);
  if (!std::isfinite(turn)) return false;
  s.q = quat_mul(quat_from_rotvec(Vector3d(0, 0, turn)), s.q);
  s.vn = speed * std::cos(course);
  s.ve = speed * std::sin(course);
  // What the filter had learnt of the heading and of the horizontal velocity no longer holds.
  const NavCov P0 = initial_nav_covariance(t);
  for (int i : {3, 4, 8}) {
    P.row(i).setZero();
    P.col(i).setZero();
    P(i, i) = P0(i, i);
  }
  return true;
}

EarthRadii wgs84_radii(double lat) {
  const double s = std::sin(lat);
  const double d = 1.0 - kWgs84E2 * s * s;
  return {kWgs84A / std::sqrt(d), kWgs84AOneMinusE2 / (d * std::sqrt(d))};
}

double normal_gravity(double lat, double h) {
  const double s2 = std::sin(lat) * std::sin(lat);
  return 9.7803254335 * (1.0 + 0.00193185265241 * s2) / std::sqrt(1.0 - kWgs84E2 * s2) -
         (3.087691089e-6 - 4.397731e-9 * s2) * h + 7.21e-13 * h * h;
}

Quat quat_mul(const Quat& a, const Quat& b) {
  return {
      a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
      a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Quat quat_from_rotvec(const Eigen::Vector3d& v) {
  const Vector3d h = v / 2.0;
  const double n2 = h.squaredNorm();
  if (n2 <= 4.930380657631324e-32) return {};
  const double n = std::sqrt(n2);
  const double k = std::sin(n) / n;
  return {k * h(0), k * h(1), k * h(2), std::cos(n)};
}

Quat quat_from_euler(double roll, double pitch, double yaw) {
  const double sr = std::sin(roll / 2), cr = std::cos(roll / 2);
  const double sp = std::sin(pitch / 2), cp = std::cos(pitch / 2);
  const double sy = std::sin(yaw / 2), cy = std::cos(yaw / 2);
  return {sr * cp * cy - cr * sp * sy, cr * sp * cy + sr * cp * sy, cr * cp * sy - sr * sp * cy,
          cr * cp * cy + sr * sp * sy};
}

Eigen::Matrix3d quat_to_dcm(const Quat& q) {
  const double x = q.x, y = q.y, z = q.z, w = q.w;
  Matrix3d c;
  c << w * w + x * x - y * y - z * z, 2 * (x * y - z * w), 2 * (x * z + y * w), 2 * (x * y + z * w),
      w * w - x * x + y * y - z * z, 2 * (y * z - x * w), 2 * (x * z - y * w), 2 * (y * z + x * w),
      w * w - x * x - y * y + z * z;
  return c;
}

EulerRad euler_rad_from_quat(const Quat& q) {
  if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z) || !std::isfinite(q.w))
    return {kNaN, kNaN, kNaN};
  const Matrix3d c = quat_to_dcm(q);
  const double r20 = c(2, 0);
  if (std::fabs(r20) < 1.0) {
    const double pitch = -std::asin(r20);
    const double cp = std::cos(pitch);
    return {std::atan2(c(2, 1) / cp, c(2, 2) / cp), pitch, std::atan2(c(1, 0) / cp, c(0, 0) / cp)};
  }
  if (r20 <= -1.0) return {std::atan2(c(0, 1), c(0, 2)), M_PI / 2, 0.0};
  return {-std::atan2(c(0, 1), -c(0, 2)), -M_PI / 2, 0.0};
}

EulerDeg euler_from_quat(const Quat& q) {
  const EulerRad r = euler_rad_from_quat(q);
  EulerDeg e{r.roll * kRadToDeg, r.pitch * kRadToDeg, r.yaw * kRadToDeg};
  if (e.yaw < 0) e.yaw += 360.0;
  return e;
}

NavNoise nav_process_noise(const NavTuning& t) {
  // std::fmax ignores a NaN time constant, which then counts as 1 s.
  return {t.accel_noise * t.accel_noise, t.gyro_noise * t.gyro_noise,
          2 * t.gyro_bias_std * t.gyro_bias_std / std::fmax(t.gyro_bias_tau, 1.0),
          2 * t.accel_bias_std * t.accel_bias_std / std::fmax(t.accel_bias_tau, 1.0),
          2 * t.scale_std * t.scale_std / std::fmax(t.scale_tau, 1.0)};
}

NavCov initial_nav_covariance(const NavTuning& t) {
  NavError d;
  d.segment<3>(0).setConstant(100.0);
  d.segment<3>(3).setConstant(1.0);
  d(6) = d(7) = 0.007615435494667714;  // (5°)²
  d(8) = 0.2741556778080377;           // (30°)²
  d.segment<3>(9).setConstant(t.gyro_bias_std * t.gyro_bias_std);
  d.segment<3>(12).setConstant(t.accel_bias_std * t.accel_bias_std);
  d.segment<6>(15).setConstant(t.scale_std * t.scale_std);
  return d.asDiagonal();
}

void propagate_nav_covariance(NavCov& P, const NavNominal& s, const Eigen::Vector3d& f,
                              const Eigen::Vector3d& w, double dt, const NavNoise& noise) {
  // Only the position, velocity and attitude rows of F are nonzero, and only in nine 3 × 3
  // blocks G_rs of G = F dt, so Φ P Φᵀ = Φ (P Φᵀ) is formed from two sparse right products
  // X ↦ X + X Gᵀ, the second on the transpose: Φ Y = (Yᵀ Φᵀ)ᵀ.
  const FrameRates fr = frame_rates(s);
  const Matrix3d C = quat_to_dcm(s.q);
  const GBlock blocks[9] = {
      {0, 0, -skew(fr.en) * dt},
      {0, 1, Matrix3d::Identity() * dt},
      {1, 1, -skew(2.0 * fr.ie + fr.en) * dt},
      {1, 2, -skew(C * f) * dt},
      {1, 4, -C * dt},
      {1, 6, -C * f.asDiagonal() * dt},
      {2, 2, -skew(fr.ie + fr.en) * dt},
      {2, 3, -C * dt},
      {2, 5, -C * w.asDiagonal() * dt},
  };
  NavCov Y = P;
  add_times_gt(P, Y, blocks);  // Y = P Φᵀ
  NavCov Yt = Y.transpose();
  NavCov Z = Yt;
  add_times_gt(Yt, Z, blocks);  // Z = Yᵀ Φᵀ = (Φ P Φᵀ)ᵀ
  P = Z.transpose();

  const double q[5] = {noise.qa * dt, noise.qg * dt, noise.qbg * dt, noise.qba * dt, noise.qs * dt};
  for (int i = 3; i < 6; ++i) P(i, i) += q[0];
  for (int i = 6; i < 9; ++i) P(i, i) += q[1];
  for (int i = 9; i < 12; ++i) P(i, i) += q[2];
  for (int i = 12; i < 15; ++i) P(i, i) += q[3];
  for (int i = 15; i < 21; ++i) P(i, i) += q[4];
}

void inject_nav_error(NavNominal& s, const NavError& dx) {
  const EarthRadii r = wgs84_radii(s.lat);
  const double lat0 = s.lat, h0 = s.alt;
  s.lat -= dx(0) / (r.rm + h0);
  s.lon -= dx(1) / ((r.rn + h0) * std::cos(lat0));
  s.alt += dx(2);
  s.vn -= dx(3);
  s.ve -= dx(4);
  s.vd -= dx(5);
  const Vector3d dtheta = dx.segment<3>(6);
  if ((dtheta / 2.0).squaredNorm() > 4.930380657631324e-32)
    s.q = quat_mul(quat_from_rotvec(-dtheta), s.q);
  s.bg -= dx.segment<3>(9);
  s.ba -= dx.segment<3>(12);
  s.sg -= dx.segment<3>(15);
  s.sa -= dx.segment<3>(18);
}

void apply_gnss_fix(NavNominal& s, NavCov& P, std::size_t k, const NavInputs& in,
                    const NavTuning& t, NavFix& last) {
  if (!usable_fix(in, k)) return;
  const double lat_m = input_sample(in.gps_lat, k, kNaN);
  const double lon_m = input_sample(in.gps_lon, k, kNaN);
  const double alt_m = input_sample(in.gps_alt, k, 0.0);
  const bool same_alt = alt_m == last.alt || (std::isnan(alt_m) && std::isnan(last.alt));
  if (lat_m == last.lat && lon_m == last.lon && same_alt) return;

  // Position of the antenna. Without a finite altitude only the horizontal rows are used.
  {
    const Vector3d lever(t.lever[0], t.lever[1], t.lever[2]);
    const Vector3d L = quat_to_dcm(s.q) * lever;
    const EarthRadii r = wgs84_radii(s.lat);
    Eigen::Matrix<double, 3, 21> H = Eigen::Matrix<double, 3, 21>::Zero();
    H.block<3, 3>(0, 0).setIdentity();
    H.block<3, 3>(0, 6) = -skew(L);
    Eigen::Vector3d y((s.lat - lat_m) * (r.rm + s.alt) + L(0),
                      (s.lon - lon_m) * std::cos(s.lat) * (r.rn + s.alt) + L(1),
                      -(s.alt - alt_m) + L(2));
    const double rh = t.gnss_horiz_std * t.gnss_horiz_std;
    const double rv = t.gnss_vert_std * t.gnss_vert_std;
    if (std::isfinite(alt_m)) {
      const Matrix3d R = Vector3d(rh, rh, rv).asDiagonal();
      kalman_update<3>(s, P, H, y, R);
    } else {
      const Eigen::Matrix2d R = Eigen::Vector2d(rh, rh).asDiagonal();
      kalman_update<2>(s, P, H.topRows<2>(), y.head<2>(), R);
    }
  }

  // Horizontal velocity; a zero-velocity measurement at or below the speed gate. A speed that is
  // present but unreadable at this sample brings no velocity measurement.
  const double speed = input_sample(in.gps_speed, k, 0.0);
  if (t.gnss_vel_std > 0 && std::isfinite(speed)) {
    Eigen::Vector2d meas(0, 0);
    if (speed > t.init_speed_gate) {
      const double c = input_sample(in.gps_course, k, 0.0) * kDegToRad;
      meas = speed * Eigen::Vector2d(std::cos(c), std::sin(c));
    }
    Eigen::Matrix<double, 2, 21> H = Eigen::Matrix<double, 2, 21>::Zero();
    H(0, 3) = 1;
    H(1, 4) = 1;
    const Eigen::Vector2d y(s.vn - meas(0), s.ve - meas(1));
    const double rv = t.gnss_vel_std * t.gnss_vel_std;
    const Eigen::Matrix2d R = Eigen::Vector2d(rv, rv).asDiagonal();
    kalman_update<2>(s, P, H, y, R);
  }

  last = {lat_m, lon_m, alt_m};
}

std::vector<Channel> run_navigation(const std::vector<double>& time, const NavInputs& in,
                                    const NavTuning& t) {
  const std::size_t n = time.size();
  if (n < 2 || !in.gps_lat || !in.gps_lon) return {};
  std::size_t k0 = 0;
  while (k0 < n && !usable_fix(in, k0)) ++k0;
  if (k0 == n) return {};

  // Initial alignment at the first fix.
  NavNominal s;
  s.lat = input_sample(in.gps_lat, k0, kNaN);
  s.lon = input_sample(in.gps_lon, k0, kNaN);
  s.alt = 0.0;
  if (in.gps_alt) {
    // An unreadable altitude at the first fix: start from the first readable one.
    for (std::size_t k = k0; k < n; ++k) {
      const double a = input_sample(in.gps_alt, k, kNaN);
      if (std::isfinite(a)) {
        s.alt = a;
        break;
      }
    }
  }
  double yaw = 0.0;
  const double speed0 = input_sample(in.gps_speed, k0, 0.0);
  const double course0 = input_sample(in.gps_course, k0, 0.0) * kDegToRad;
  if (speed0 > t.init_speed_gate && std::isfinite(course0)) {
    s.vn = speed0 * std::cos(course0);
    s.ve = speed0 * std::sin(course0);
    yaw = course0;
  }
  // Levelled on the mean specific force of the first stretch of low dynamics from the first
  // fix on, not on the one sample at the fix.
  double roll = 0.0, pitch = 0.0;
  {
    const std::optional<std::vector<double>>* acc[3] = {&in.ax, &in.ay, &in.az};
    const std::optional<std::vector<double>>* gyro[3] = {&in.wx, &in.wy, &in.wz};
    if (const auto lv = level_from_stretch(time, acc, gyro, in.gps_speed, k0)) {
      roll = lv->roll;
      pitch = lv->pitch;
    }
  }
  s.q = quat_from_euler(roll, pitch, yaw);

  NavCov P = initial_nav_covariance(t);
  const NavNoise noise = nav_process_noise(t);
  Vector3d dtheta_prev = Vector3d::Zero();
  NavFix last;
  ImuReader imu;
  bool heading_known = speed0 > t.init_speed_gate && std::isfinite(course0);

  std::vector<double> out[9];
  for (auto& o : out) o.assign(n, kNaN);

  for (std::size_t k = k0; k < n; ++k) {
    double dt = 0.0;
    if (k > k0) {
      dt = std::clamp(time[k] - time[k - 1], 1e-4, 1.0);
      if (!std::isfinite(dt)) dt = 0.0;  // an unreadable time stamp: no step
    }
    Vector3d w_raw, f_raw;
    if (imu.read(in, k, time[k], w_raw, f_raw)) {
      const Vector3d w = (w_raw - s.bg).cwiseQuotient(Vector3d::Ones() + s.sg);
      const Vector3d f = (f_raw - s.ba).cwiseQuotient(Vector3d::Ones() + s.sa);
      mechanize(s, dtheta_prev, w, f, dt);
      propagate_nav_covariance(P, s, f, w, dt, noise);
    } else {
      coast(s, dtheta_prev, dt);
      propagate_nav_covariance(P, s, Vector3d::Zero(), Vector3d::Zero(), dt, noise);
    }
    const double yaw_before = heading_known ? 0.0 : euler_rad_from_quat(s.q).yaw;
    if (!heading_known && align_heading_on_course(s, P, k, in, t)) {
      heading_known = true;
      // The samples before had the same arbitrary heading, kept by the gyroscope: they take the
      // same turn about the vertical (yaw and horizontal velocity; roll and pitch are unchanged).
      backfill_heading(out, k0, k, yaw_before, s);
    }
    apply_gnss_fix(s, P, k, in, t, last);

    out[0][k] = s.lat * kRadToDeg;
    out[1][k] = s.lon * kRadToDeg;
    out[2][k] = s.alt;
    out[3][k] = s.vn;
    out[4][k] = s.ve;
    out[5][k] = s.vd;
    const EulerDeg e = euler_from_quat(s.q);
    out[6][k] = e.roll;
    out[7][k] = e.pitch;
    out[8][k] = e.yaw;
  }

  static const char* const kNames[9] = {"fused_lat",  "fused_lon",   "fused_alt",
                                        "fused_vn",   "fused_ve",    "fused_vd",
                                        "fused_roll", "fused_pitch", "fused_yaw"};
  std::vector<Channel> result;
  result.reserve(9);
  for (int i = 0; i < 9; ++i) result.push_back(fused_channel(kNames[i], std::move(out[i])));
  return result;
}

NavTuning nav_tuning(const FusionConfig& c) {
  NavTuning t;
  t.lever = c.lever;
  t.gyro_noise = c.gyro_noise;
  t.accel_noise = c.accel_noise;
  t.gyro_bias_std = c.gyro_bias_std;
  t.gyro_bias_tau = c.gyro_bias_tau;
  t.accel_bias_std = c.accel_bias_std;
  t.accel_bias_tau = c.accel_bias_tau;
  t.scale_std = c.scale_std;
  t.scale_tau = c.scale_tau;
  t.gnss_horiz_std = c.gnss_horiz_std;
  t.gnss_vert_std = c.gnss_vert_std;
  t.gnss_vel_std = c.gnss_vel_std;
  t.init_speed_gate = c.init_speed_gate;
  return t;
}

NavInputs resolve_nav_inputs(const Dataset& ds, const FusionConfig& cfg) {
  NavInputs in;
  in.ax = resolve_filtered_input(ds, cfg.ax, cfg.accel_filter);
  in.ay = resolve_filtered_input(ds, cfg.ay, cfg.accel_filter);
  in.az = resolve_filtered_input(ds, cfg.az, cfg.accel_filter);
  in.wx = resolve_filtered_input(ds, cfg.wx, cfg.gyro_filter);
  in.wy = resolve_filtered_input(ds, cfg.wy, cfg.gyro_filter);
  in.wz = resolve_filtered_input(ds, cfg.wz, cfg.gyro_filter);
  in.gps_lat = resolve_input(cfg.gps_lat, ds);
  in.gps_lon = resolve_input(cfg.gps_lon, ds);
  in.gps_alt = resolve_input(cfg.gps_alt, ds);
  in.gps_speed = resolve_input(cfg.gps_speed, ds);
  in.gps_course = resolve_input(cfg.gps_course, ds);
  if (const Channel* valid = find_exact_channel(ds, "gps_valid")) in.gps_valid = valid->values;
  return in;
}

std::vector<Channel> run_navigation_eskf(const Dataset& ds, const FusionConfig& cfg) {
  if (ds.time.size() < 2) return {};
  if (!resolve_input(cfg.gps_lat, ds) || !resolve_input(cfg.gps_lon, ds)) return {};
  return run_navigation(ds.time, resolve_nav_inputs(ds, cfg), nav_tuning(cfg));
}

}  // namespace tv
