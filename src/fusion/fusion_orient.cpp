#include "fusion/fusion_orient.h"

#include <algorithm>
#include <cmath>

#include "fusion/fusion.h"
#include "fusion/fusion_level.h"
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
constexpr double kTurnBiasSeconds = 30.0;
constexpr double kHeadingSnap = 30.0 * kDegToRad;
constexpr double kHeadingUnknown = 10.0 * kDegToRad;  // standard deviation
constexpr double kHeadingGate = 25.0;                 // innovation² over its variance
constexpr double kAccelShare = 0.25;  // uncertainty of the acceleration from the speed, share
// Without a GNSS speed (an outage) the vehicle's acceleration is unknown: a few m/s² that last
// for seconds (a bend, a braking), which taken sample by sample as gravity would tilt the
// attitude within a second. The accelerometer's variance then covers that acceleration over
// the time it lasts, and the attitude runs on the gyroscope, levelled only slowly.
constexpr double kUnknownAccel = 3.0;          // m/s²
constexpr double kUnknownAccelSeconds = 10.0;  // s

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

  // Levelled on the mean specific force of the first stretch of low dynamics (a single sample
  // takes a step, a bump or a standing start's acceleration for a tilt).
  Quat q;
  if (have_acc) {
    const Series* acc_in[3] = {&acc[0], &acc[1], &acc[2]};
    const Series* gyro_in[3] = {&gyro[0], &gyro[1], &gyro[2]};
    if (const auto lv = level_from_stretch(t, acc_in, gyro_in, speed, 0))
      q = quat_from_euler(lv->roll, lv->pitch, 0.0);
  }
  // The vehicle's own longitudinal acceleration, from the GNSS speed between its fixes and
  // centred on each sample (a rate taken from the held speed, sample by sample, swings by half
  // the acceleration between fixes, which the levelling would take for a tilt).
  const std::vector<double> a_long = speed_rate(t, speed);
  Vector3d b = Vector3d::Zero();
  Mat6 P = 0.1 * Mat6::Identity();
  // The bias the compensation's turn rate is corrected with: the estimate, followed slowly. Fed
  // the estimate itself, a bias error turns into a lateral acceleration that tilts the attitude,
  // whose correction moves the bias again, and at speed the loop runs away.
  // It follows only while a heading is measured: without one (standing still in the GPS-course
  // mode) nothing observes the bias about the vertical, which wanders with the levelling's
  // corrections, and a bias taken from there would turn the first bends into a roll.
  Vector3d b_turn = Vector3d::Zero();
  double heading_time = kNaN;             // the last heading taken
  constexpr double kHeadingRecent = 1.0;  // s

  const double var_gyro = cfg.gyro_noise * cfg.gyro_noise;
  // std::fmax ignores a NaN time constant, which then counts as 1 s.
  const double q_bias =
      2.0 * cfg.gyro_bias_std * cfg.gyro_bias_std / std::fmax(cfg.gyro_bias_tau, 1.0);
  const double var_acc = cfg.accel_noise * cfg.accel_noise;
  const double band = cfg.accel_gate * kGravity;

  ImuAxisHold gyro_hold[3], acc_hold[3];
  std::vector<double> roll(n), pitch(n), yaw(n);

  for (std::size_t k = 0; k < n; ++k) {
    double dt = 0.0;
    if (k > 0) dt = std::clamp(t[k] - t[k - 1], 0.0001, 1.0);  // NaN stays NaN: no step

    bool gyro_ok = true;
    Vector3d w_raw;
    for (int i = 0; i < 3; ++i) {
      gyro_ok = gyro_hold[i].take(input_sample(gyro[i], k, 0.0), t[k]) && gyro_ok;
      w_raw(i) = gyro_hold[i].value;
    }
    const Vector3d w = w_raw - b;
    const double v = input_sample(speed, k, 0.0);
    // The GNSS is out: the receiver marks the fix invalid, or gives no speed.
    const bool gnss_out =
        compensate && ((valid && input_sample(valid, k, 1.0) == 0.0) || !std::isfinite(v));
    if (dt > 0 && t[k] - heading_time < kHeadingRecent)
      b_turn += std::min(dt / kTurnBiasSeconds, 1.0) * (b - b_turn);

    // Without a readable rate on some axis for more than the bridging time, nothing is
    // propagated.
    if (dt > 0 && gyro_ok) {
      q = quat_mul(q, quat_from_rotvec(w * dt));
      Mat6 F = Mat6::Identity();
      F.block<3, 3>(0, 0) -= skew(w) * dt;
      F.block<3, 3>(0, 3) = -Matrix3d::Identity() * dt;
      P = propagate_orientation_covariance(propagate_orientation_covariance(F, P), F.transpose());
      for (int i = 0; i < 3; ++i) {
        P(i, i) += var_gyro * dt;
        P(3 + i, 3 + i) += q_bias * dt;
      }
    }

    // The accelerometer against gravity and the vehicle's own acceleration. The acceleration
    // is part of the prediction, and the acceptance band compares magnitudes, which do not
    // depend on the attitude: with the acceleration taken off the reading instead, a tilt error
    // during hard braking turns the braking into a vertical force outside the band, and the
    // tilt is locked in until the braking ends.
    if (have_acc) {
      bool acc_ok = true;
      Vector3d f;
      for (int i = 0; i < 3; ++i) {
        acc_ok = acc_hold[i].take(input_sample(acc[i], k, 0.0), t[k]) && acc_ok;
        f(i) = acc_hold[i].value;
      }
      const Matrix3d R = quat_to_dcm(q);
      Vector3d a = Vector3d::Zero();
      if (acc_ok && compensate && std::isfinite(v)) {
        const double psi = euler_rad_from_quat(q).yaw;
        const double turn = R.row(2).dot(w_raw - b_turn);
        const double a_c = std::max(v, 0.0) * turn;
        a = Vector3d(a_long[k] * std::cos(psi) - a_c * std::sin(psi),
                     a_long[k] * std::sin(psi) + a_c * std::cos(psi), 0.0);
      }
      const Vector3d expected = a - Vector3d(0.0, 0.0, kGravity);
      const double norm = f.norm();
      if (acc_ok && std::isfinite(norm) && std::fabs(norm - expected.norm()) < band) {
        // The acceleration is taken along the filter's own heading, so it turns with the
        // attitude about the vertical and tells nothing of the yaw: the rows are gravity's.
        const Vector3d h = R.transpose() * expected;
        Eigen::Matrix<double, 3, 6> H = Eigen::Matrix<double, 3, 6>::Zero();
        H.block<3, 3>(0, 0) = skew(-kGravity * R.row(2).transpose());
        // The acceleration taken from the speed is known less well than the reading.
        double var = var_acc + kAccelShare * kAccelShare * a.squaredNorm();
        if (gnss_out)
          var += kUnknownAccel * kUnknownAccel * kUnknownAccelSeconds / (dt > 0 ? dt : 0.01);
        const Matrix3d S = H * P * H.transpose() + var * Matrix3d::Identity();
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
    // The heading error is a turn about the vertical: its row is the vertical in body axes (a
    // turn about the body's own down axis would tilt an IMU that is not level).
    if (std::isfinite(psi_m)) {
      bool continue_heading = true;
      const double nu = wrap_pi(psi_m - euler_rad_from_quat(q).yaw);
      Eigen::Matrix<double, 6, 1> H = Eigen::Matrix<double, 6, 1>::Zero();
      H.head<3>() = quat_to_dcm(q).row(2).transpose();
      // A heading far off while the filter's own is unknown (the first course after standing
      // still) is taken whole, as a turn about the vertical that the covariance forgets; a
      // linear update of that size would spill into roll and pitch.
      if (std::fabs(nu) > kHeadingSnap && H.dot(P * H) > kHeadingUnknown * kHeadingUnknown) {
        q = quat_mul(quat_from_rotvec(Vector3d(0, 0, nu)), q);
        const Mat6 A = Mat6::Identity() - H * H.transpose();
        P = A * P * A.transpose() + kHeadingVar * H * H.transpose();
        continue_heading = false;
      }
      const Eigen::Matrix<double, 6, 1> PH = P * H;
      const double S = H.dot(PH) + kHeadingVar;
      // A heading more than five of its standard deviations off is a bad reading.
      if (continue_heading && std::isfinite(nu) && std::fabs(S) > 1e-12 &&
          nu * nu <= kHeadingGate * S) {
        const Eigen::Matrix<double, 6, 1> K = PH / S;
        correct(q, b, K * nu);
        heading_time = t[k];
        P = propagate_orientation_covariance(Mat6::Identity() - K * H.transpose(), P);
      }
    }

    const EulerDeg e = euler_from_quat(q);
    roll[k] = e.roll;
    pitch[k] = e.pitch;
    yaw[k] = e.yaw;
  }

  std::vector<Channel> out;
  out.push_back(fused_channel("fused_roll", std::move(roll)));
  out.push_back(fused_channel("fused_pitch", std::move(pitch)));
  out.push_back(fused_channel("fused_yaw", std::move(yaw)));
  return out;
}

}  // namespace tv
