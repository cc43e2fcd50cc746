#include "fusion/fusion_orient.h"

#include <algorithm>
#include <cmath>

#include "fusion/fusion.h"
#include "fusion/fusion_math.h"
#include "fusion/fusion_nav.h"

namespace tv {

namespace {

using Eigen::Matrix3d;
using Eigen::Vector3d;
using Series = std::optional<std::vector<double>>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kGravity = 9.81;
constexpr double kHeadingVar = 0.1 * 0.1;  // rad²

// An error-state correction: attitude on the right, then the bias.
void correct(Quat& q, Vector3d& b, const Eigen::Matrix<double, 6, 1>& dx) {
  q = quat_mul(q, quat_from_rotvec(dx.head<3>()));
  b += dx.tail<3>();
}

}  // namespace

Mat6 propagate_orientation_covariance(const Mat6& a, const Mat6& b) { return a * b; }

std::vector<Channel> run_orientation_filter(const Dataset& ds, const FusionConfig& cfg,
                                            bool use_magnetometer) {
  const std::vector<double>& t = ds.time;
  const std::size_t n = t.size();
  if (n < 2) return {};

  const Series acc[3] = {resolve_filtered_input(ds, cfg.ax, cfg.accel_filter),
                         resolve_filtered_input(ds, cfg.ay, cfg.accel_filter),
                         resolve_filtered_input(ds, cfg.az, cfg.accel_filter)};
  const Series gyro[3] = {resolve_filtered_input(ds, cfg.wx, cfg.gyro_filter),
                          resolve_filtered_input(ds, cfg.wy, cfg.gyro_filter),
                          resolve_filtered_input(ds, cfg.wz, cfg.gyro_filter)};
  const Series mag[3] = {resolve_input(cfg.mx, ds), resolve_input(cfg.my, ds),
                         resolve_input(cfg.mz, ds)};
  const Series speed = resolve_input(cfg.gps_speed, ds);
  const Series course = resolve_input(cfg.gps_course, ds);
  Series valid;
  if (const Channel* c = find_exact_channel(ds, "gps_valid")) valid = c->values;
  const bool have_acc = acc[0] && acc[1] && acc[2];
  const bool have_mag = mag[0] && mag[1] && mag[2];
  // The compensation's turn rate carries the gyroscope bias into the levelling; without a
  // heading source nothing observes that bias, and the loop would spin the attitude up.
  const bool compensate = cfg.comp_kinematic && (use_magnetometer ? have_mag : bool(course));

  // Levelled on the first sample whose specific force is clearly nonzero (and readable).
  Quat q;
  if (have_acc) {
    for (std::size_t k = 0; k < n; ++k) {
      const double ax = input_sample(acc[0], k, kNaN), ay = input_sample(acc[1], k, kNaN),
                   az = input_sample(acc[2], k, kNaN);
      const double norm = std::sqrt(ax * ax + ay * ay + az * az);
      if (std::isfinite(norm) && norm > 1.0) {
        q = quat_from_euler(std::atan2(-ay, -az), std::atan2(ax, std::sqrt(ay * ay + az * az)),
                            0.0);
        break;
      }
    }
  }
  Vector3d b = Vector3d::Zero();
  Mat6 P = 0.1 * Mat6::Identity();
  double a_long = 0.0, prev_speed = kNaN;

  const double var_gyro = cfg.gyro_noise * cfg.gyro_noise;
  // std::fmax ignores a NaN time constant, which then counts as 1 s.
  const double q_bias = 2.0 * cfg.gyro_bias_std * cfg.gyro_bias_std /
                        std::fmax(cfg.gyro_bias_tau, 1.0);
  const double var_acc = cfg.accel_noise * cfg.accel_noise;
  const double band = cfg.accel_gate * kGravity;

  ImuAxisHold gyro_hold[3], acc_hold[3];
  std::vector<double> roll(n), pitch(n), yaw(n);

  for (std::size_t k = 0; k < n; ++k) {
    double dt = 0.0;
    if (k > 0) dt = std::clamp(t[k] - t[k - 1], 0.0001, 1.0);  // NaN stays NaN: no step

    bool gyro_ok = true;
    Vector3d w;
    for (int i = 0; i < 3; ++i) {
      gyro_ok = gyro_hold[i].take(input_sample(gyro[i], k, 0.0), t[k]) && gyro_ok;
      w(i) = gyro_hold[i].value;
    }
    w -= b;
    const double v = input_sample(speed, k, 0.0);

    if (dt > 0 && std::isfinite(v) && std::isfinite(prev_speed))
      a_long += 0.1 * ((v - prev_speed) / dt - a_long);

    // Without a readable rate on some axis for more than the bridging time, nothing is
    // propagated.
    if (dt > 0 && gyro_ok) {
      q = quat_mul(q, quat_from_rotvec(w * dt));
      Mat6 F = Mat6::Identity();
      F.block<3, 3>(0, 0) -= skew(w) * dt;
      F.block<3, 3>(0, 3) = -Matrix3d::Identity() * dt;
      P = propagate_orientation_covariance(propagate_orientation_covariance(F, P),
                                           F.transpose());
      for (int i = 0; i < 3; ++i) {
        P(i, i) += var_gyro * dt;
        P(3 + i, 3 + i) += q_bias * dt;
      }
    }

    // Gravity seen by the accelerometer, once the vehicle's own acceleration is removed.
    if (have_acc) {
      bool acc_ok = true;
      Vector3d f;
      for (int i = 0; i < 3; ++i) {
        acc_ok = acc_hold[i].take(input_sample(acc[i], k, 0.0), t[k]) && acc_ok;
        f(i) = acc_hold[i].value;
      }
      if (acc_ok && compensate && std::isfinite(v)) {
        const double psi = euler_rad_from_quat(q).yaw;
        const Matrix3d R = quat_to_dcm(q);
        const double turn = R(2, 0) * w(0) + R(2, 1) * w(1) + R(2, 2) * w(2);
        const double a_c = std::max(v, 0.0) * turn;
        const Vector3d a(a_long * std::cos(psi) - a_c * std::sin(psi),
                         a_long * std::sin(psi) + a_c * std::cos(psi), 0.0);
        f -= R.transpose() * a;
      }
      const double norm = f.norm();
      if (acc_ok && std::isfinite(norm) && std::fabs(norm - kGravity) < band) {
        const Matrix3d R = quat_to_dcm(q);
        const Vector3d h = -kGravity * Vector3d(R(2, 0), R(2, 1), R(2, 2));
        Eigen::Matrix<double, 3, 6> H = Eigen::Matrix<double, 3, 6>::Zero();
        H.block<3, 3>(0, 0) = skew(h);
        const Matrix3d S = H * P * H.transpose() + var_acc * Matrix3d::Identity();
        Matrix3d S_inv;
        if (invert_by_cofactors(S, S_inv)) {
          const Eigen::Matrix<double, 6, 3> K = P * H.transpose() * S_inv;
          correct(q, b, K * (f - h));
          P = propagate_orientation_covariance(Mat6::Identity() - K * H, P);
        }
      }
    }

    // Heading from the GPS course or the magnetometer.
    double psi_m = kNaN;
    if (!use_magnetometer) {
      const bool valid_fix = !valid || input_sample(valid, k, 1.0) != 0.0;
      const bool moving = speed ? v > cfg.init_speed_gate : cfg.init_speed_gate < 0;
      // Without a course input there is no heading to take (it would pull the yaw north).
      if (course && valid_fix && moving) psi_m = input_sample(course, k, kNaN) * kDegToRad;
    } else if (have_mag) {
      const Vector3d m(input_sample(mag[0], k, kNaN), input_sample(mag[1], k, kNaN),
                       input_sample(mag[2], k, kNaN));
      const double norm = m.norm();
      if (std::isfinite(norm) && norm > 1e-6) {
        const Matrix3d R = quat_to_dcm(q);
        const Vector3d m_nav = R * m;
        psi_m = euler_rad_from_quat(q).yaw - std::atan2(m_nav(1), m_nav(0));
      }
    }
    if (std::isfinite(psi_m)) {
      const double nu = wrap_pi(psi_m - euler_rad_from_quat(q).yaw);
      const double S = P(2, 2) + kHeadingVar;
      if (std::isfinite(nu) && std::fabs(S) > 1e-12) {
        const Eigen::Matrix<double, 6, 1> K = P.col(2) / S;
        correct(q, b, K * nu);
        Mat6 IKH = Mat6::Identity();
        IKH.col(2) -= K;
        P = propagate_orientation_covariance(IKH, P);
      }
    }

    const EulerDeg e = euler_from_quat(q);
    roll[k] = e.roll;
    pitch[k] = e.pitch;
    yaw[k] = e.yaw;
    if (std::isfinite(v)) prev_speed = v;
  }

  std::vector<Channel> out;
  out.push_back(fused_channel("fused_roll", std::move(roll)));
  out.push_back(fused_channel("fused_pitch", std::move(pitch)));
  out.push_back(fused_channel("fused_yaw", std::move(yaw)));
  return out;
}

}  // namespace tv
