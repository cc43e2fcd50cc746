#include "fusion/fusion_mono.h"

#include <algorithm>
#include <cmath>

#include "fusion/fusion.h"
#include "fusion/fusion_level.h"

namespace tv {

namespace {

using Eigen::Matrix3d;
using Eigen::Vector3d;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kGravity = 9.80665;
constexpr double kTinyRotation2 = 4.930380657631324e-32;  // 2^-104
// Error-state blocks.
constexpr int kP = 0, kV = 3, kTh = 6, kBa = 9, kBg = 12;

Mat15 sym(const Mat15& m) { return (m + m.transpose()) / 2.0; }

// Φ·X for a transition of this filter's error model: block rows 3 and 4 (the biases) are the
// identity, and so are the diagonal blocks (0,0) and (1,1); the other nonzero blocks are
// (0,1) = dt·I, (0,2), (0,3), (1,2), (1,3), (1,4), (2,2) and (2,4). The zero blocks are
// skipped, which leaves the product unchanged.
Mat15 phi_times(const Mat15& phi, const Mat15& x) {
  const auto blk = [&](int r, int c) { return phi.block<3, 3>(r, c); };
  const auto rows = [&](int r) { return x.middleRows<3>(r); };
  Mat15 out;
  out.middleRows<3>(kP) = rows(kP) + phi(kP, kV) * rows(kV) + blk(kP, kTh).lazyProduct(rows(kTh)) +
                          blk(kP, kBa).lazyProduct(rows(kBa));
  out.middleRows<3>(kV) = rows(kV) + blk(kV, kTh).lazyProduct(rows(kTh)) +
                          blk(kV, kBa).lazyProduct(rows(kBa)) + blk(kV, kBg).lazyProduct(rows(kBg));
  out.middleRows<3>(kTh) =
      blk(kTh, kTh).lazyProduct(rows(kTh)) + blk(kTh, kBg).lazyProduct(rows(kBg));
  out.middleRows<6>(kBa) = x.middleRows<6>(kBa);
  return out;
}

// Φᵀ·y for the same structure.
Vec15 phi_transpose_times(const Mat15& phi, const Vec15& y) {
  Vec15 r;
  r.segment<3>(0) = y.segment<3>(0);
  r.segment<3>(3) = phi(0, 3) * y.segment<3>(0) + y.segment<3>(3);
  r.segment<3>(6) = phi.block<3, 3>(0, 6).transpose() * y.segment<3>(0) +
                    phi.block<3, 3>(3, 6).transpose() * y.segment<3>(3) +
                    phi.block<3, 3>(6, 6).transpose() * y.segment<3>(6);
  r.segment<3>(9) = phi.block<3, 3>(0, 9).transpose() * y.segment<3>(0) +
                    phi.block<3, 3>(3, 9).transpose() * y.segment<3>(3) + y.segment<3>(9);
  r.segment<3>(12) = phi.block<3, 3>(3, 12).transpose() * y.segment<3>(3) +
                     phi.block<3, 3>(6, 12).transpose() * y.segment<3>(6) + y.segment<3>(12);
  return r;
}

// Φ = I + F·dt + ½(F·dt)² of the error model with the body specific force f, the body rate w
// and the attitude R before the step, written out block by block.
Mat15 transition(const Matrix3d& R, const Vector3d& f, const Vector3d& w, double dt) {
  const Matrix3d I = Matrix3d::Identity();
  const Matrix3d Rf = R * skew(f), W = skew(w);
  const double dt2 = dt * dt;
  Mat15 phi = Mat15::Identity();
  phi.block<3, 3>(kP, kV) = I * dt;
  phi.block<3, 3>(kP, kTh) = -0.5 * Rf * dt2;
  phi.block<3, 3>(kP, kBa) = -0.5 * R * dt2;
  phi.block<3, 3>(kV, kTh) = -Rf * dt + 0.5 * (Rf * W) * dt2;
  phi.block<3, 3>(kV, kBa) = -R * dt;
  phi.block<3, 3>(kV, kBg) = 0.5 * Rf * dt2;
  phi.block<3, 3>(kTh, kTh) = I - W * dt + 0.5 * (W * W) * dt2;
  phi.block<3, 3>(kTh, kBg) = -I * dt + 0.5 * W * dt2;
  return phi;
}

// The shared steps of the 2-D and 3-D updates.
template <int M>
bool vector_update(MonoFilter& f, const Eigen::Matrix<double, M, 15>& H,
                   const Eigen::Matrix<double, M, 1>& y, const Eigen::Matrix<double, M, M>& R,
                   double gate) {
  using MatM = Eigen::Matrix<double, M, M>;
  const Eigen::Matrix<double, 15, M> PHt = f.P * H.transpose();
  const MatM S = H * PHt + R;
  MatM S_inv;
  if (!invert_by_cofactors(S, S_inv)) return false;
  const double e = y.dot(S_inv * y) / M;
  if (!std::isfinite(e) || e > gate) return false;
  Eigen::Matrix<double, 15, M> K;
  if constexpr (M == 3)
    K = mat15x3_mul_mat3(PHt, S_inv);
  else
    K = PHt * S_inv;
  mono_inject_error(f.x, K * y);
  // Joseph form (I − K H) P (I − K H)ᵀ + K R Kᵀ, each product by I − K H taken as X − K (H X)
  // (H has M rows).
  const Mat15 AP = f.P - K.lazyProduct(PHt.transpose());  // H P = (P Hᵀ)ᵀ, P symmetric
  const Eigen::Matrix<double, 15, M> APHt = AP.lazyProduct(H.transpose());
  f.P = sym(AP - APHt.lazyProduct(K.transpose()) + K.lazyProduct(R).lazyProduct(K.transpose()));
  return true;
}

// Lateral body acceleration of the sample: the bridged y reading less its bias.
double lateral_accel(const MonoForward& fwd) {
  return std::fabs(fwd.step.imu[4].value - fwd.filter.x.ba.y());
}

std::optional<Levelling> mono_levelling(const MonoInputs& in, const std::vector<double>& time,
                                        std::size_t from) {
  const std::optional<std::vector<double>>* acc[3] = {&in.ax, &in.ay, &in.az};
  const std::optional<std::vector<double>>* gyro[3] = {&in.wx, &in.wy, &in.wz};
  return level_from_stretch(time, acc, gyro, in.gps_speed, from);
}

bool usable_fix(const MonoInputs& in, std::size_t i, double& lat, double& lon) {
  lat = input_sample(in.gps_lat, i, kNaN);
  lon = input_sample(in.gps_lon, i, kNaN);
  // Only an exact 0 marks an invalid fix; NaN, and samples past a short channel's end, do not.
  const bool valid = !in.gps_valid || input_sample(in.gps_valid, i, 1.0) != 0.0;
  return valid && std::isfinite(lat) && lat != 0.0 && std::isfinite(lon);
}

// The measurements of a new fix.
struct FixMeasurement {
  Vector3d z;     // position, m from the origin; z(2) NaN without a readable altitude
  double vn, ve;  // GNSS velocity
  bool standing;
};

Mat15 initial_mono_covariance() {
  Vec15 diag;
  diag.segment<3>(kP).setConstant(1.0);
  diag.segment<3>(kV).setConstant(0.25);
  diag.segment<3>(kTh).setConstant(0.007615435494667714);  // (5°)²
  diag.segment<3>(kBa).setConstant(0.01);
  diag.segment<3>(kBg).setConstant(7.615435494667714e-05);  // (0.5°/s)²
  return diag.asDiagonal();
}

// Whether the fix at time `now` moved from the previous one as the GNSS velocity says; a jump
// is noted in `step`. Standing fixes and fixes without a readable position are passed over, and
// a fix more than kMonoFixAgreementGap after the previous one is not judged.
void note_fix_agreement(MonoStepState& step, const FixMeasurement& m, double now) {
  if (m.standing || !std::isfinite(m.z(0)) || !std::isfinite(m.z(1)) || !std::isfinite(now)) return;
  const double dt = now - step.fix_t;
  // Across a gap the velocity at its ends tells little of the way between them.
  if (std::isfinite(step.fix_n) && dt <= kMonoFixAgreementGap) {
    const double en = 0.5 * (m.vn + step.fix_vn) * dt, ee = 0.5 * (m.ve + step.fix_ve) * dt;
    const double off = std::hypot(m.z(0) - step.fix_n - en, m.z(1) - step.fix_e - ee);
    if (!(off <= kMonoFixAgreement + kMonoFixAgreementShare * std::hypot(en, ee)))
      step.jump_time = now;
  }
  step.fix_n = m.z(0);
  step.fix_e = m.z(1);
  step.fix_t = now;
  step.fix_vn = m.vn;
  step.fix_ve = m.ve;
}

// The filter started again from the fix of sample i.
void reseed(MonoForward& fwd, const FixMeasurement& m, std::size_t i) {
  MonoNominal& x = fwd.filter.x;
  double yaw = euler_rad_from_quat(x.q).yaw;
  if (!std::isfinite(yaw)) yaw = 0.0;
  fwd.step.heading_set = std::hypot(m.vn, m.ve) > kMonoHeadingSpeed;
  if (fwd.step.heading_set) yaw = std::atan2(m.ve, m.vn);
  const Levelling lv = mono_levelling(*fwd.in, *fwd.time, i).value_or(Levelling{});
  x.q = quat_from_euler(lv.roll, lv.pitch, yaw);
  const Vector3d L(fwd.lever[0], fwd.lever[1], fwd.lever[2]);
  const double down = std::isfinite(x.p(2)) ? x.p(2) : 0.0;
  x.p = m.z - quat_to_dcm(x.q) * L;
  if (!std::isfinite(m.z(2))) x.p(2) = down;
  x.v = Vector3d(m.vn, m.ve, 0.0);
  x.ba.setZero();
  x.bg.setZero();
  fwd.filter.P = initial_mono_covariance();
  fwd.step.refused = 0;
  if (fwd.reseeds.empty() || i > fwd.reseeds.back()) fwd.reseeds.push_back(i);
}

// The measurements of a new fix at sample i; true when the filter started again from it.
bool apply_fix(MonoForward& fwd, const FixMeasurement& m, std::size_t i) {
  MonoFilter& f = fwd.filter;
  const MonoConfig& c = f.cfg;
  const Matrix3d I = Matrix3d::Identity();
  if (m.standing) {
    Eigen::Matrix<double, 3, 15> H = Eigen::Matrix<double, 3, 15>::Zero();
    H.block<3, 3>(0, kV) = I;
    const double r = c.sigma_zupt * c.sigma_zupt;
    mono_vector_update(f, H, -f.x.v, r * I, c.gate_chi2);
    return false;
  }
  const Vector3d L(fwd.lever[0], fwd.lever[1], fwd.lever[2]);

  // A run that started standing still has an arbitrary heading (north), which the gated
  // updates could never pull round to a course far from it: at the first fix that moves, the
  // attitude is turned about the vertical onto the GNSS course and the horizontal velocity
  // takes the GNSS one.
  if (!fwd.step.heading_set && std::sqrt(m.vn * m.vn + m.ve * m.ve) > kMonoHeadingSpeed) {
    fwd.step.heading_set = true;
    const Matrix3d R = quat_to_dcm(f.x.q);
    const double turn = wrap_pi(std::atan2(m.ve, m.vn) - std::atan2(R(1, 0), R(0, 0)));
    f.x.q = quat_mul({0.0, 0.0, std::sin(turn / 2), std::cos(turn / 2)}, f.x.q);
    f.x.v.head<2>() = Eigen::Vector2d(m.vn, m.ve);
  }

  // Antenna position. Without a readable altitude only the horizontal rows are used.
  {
    const Matrix3d R = quat_to_dcm(f.x.q);
    Eigen::Matrix<double, 3, 15> H = Eigen::Matrix<double, 3, 15>::Zero();
    H.block<3, 3>(0, kP) = I;
    H.block<3, 3>(0, kTh) = -R * skew(L);
    const Vector3d y = m.z - (f.x.p + R * L);
    const double rh = fwd.gps_exact ? 0.25 : c.sigma_pos_h * c.sigma_pos_h;
    bool taken;
    if (std::isfinite(m.z(2))) {
      const Vector3d diag(rh, rh, c.sigma_pos_v * c.sigma_pos_v);
      taken = vector_update<3>(f, H, y, diag.asDiagonal(), c.gate_chi2);
    } else {
      taken = vector_update<2>(f, H.topRows<2>(), y.head<2>(), Eigen::Vector2d(rh, rh).asDiagonal(),
                               c.gate_chi2);
    }
    const double now = (*fwd.time)[i];
    if (taken) {
      fwd.step.refused = 0;
    } else {
      if (fwd.step.refused++ == 0) fwd.step.refused_since = now;
      const bool jumped = now - fwd.step.jump_time < kMonoReseedJumpSeconds;
      if (fwd.step.refused >= kMonoReseedFixes &&
          now - fwd.step.refused_since >= kMonoReseedSeconds && !jumped) {
        reseed(fwd, m, i);
        return true;
      }
    }
  }

  // Antenna velocity, with the lever arm turning at the de-biased body rate. Only its
  // horizontal part: the receiver's speed and course say nothing of the vertical, and a
  // vertical velocity held to 0 would, through the non-holonomic constraint below, pull the
  // pitch to level on every grade (the climb rate comes from the altitudes instead).
  {
    const Matrix3d R = quat_to_dcm(f.x.q);
    const Vector3d w(fwd.step.imu[0].value, fwd.step.imu[1].value, fwd.step.imu[2].value);
    const Vector3d u = (w - f.x.bg).cross(L);
    Eigen::Matrix<double, 2, 15> H = Eigen::Matrix<double, 2, 15>::Zero();
    H.block<2, 3>(0, kV) = I.topRows<2>();
    H.block<2, 3>(0, kTh) = (-R * skew(u)).topRows<2>();
    H.block<2, 3>(0, kBg) = (R * skew(L)).topRows<2>();
    const Eigen::Vector2d y = Eigen::Vector2d(m.vn, m.ve) - (f.x.v + R * u).head<2>();
    const double var = c.sigma_vel_h * c.sigma_vel_h;
    vector_update<2>(f, H, y, Eigen::Vector2d(var, var).asDiagonal(), c.gate_chi2);
  }

  // No lateral and no vertical body velocity; the lateral one relaxed in corners.
  const double a_lat = lateral_accel(fwd);
  {
    const Matrix3d R = quat_to_dcm(f.x.q);
    const Vector3d b = R.transpose() * f.x.v;
    Eigen::Matrix<double, 2, 15> H = Eigen::Matrix<double, 2, 15>::Zero();
    H.block<1, 3>(0, kV) = R.col(1).transpose();
    H.block<1, 3>(0, kTh) << b.z(), 0.0, -b.x();
    H.block<1, 3>(1, kV) = R.col(2).transpose();
    H.block<1, 3>(1, kTh) << -b.y(), b.x(), 0.0;
    double var_lat = c.sigma_nhc_lat * c.sigma_nhc_lat;
    if (a_lat > c.nhc_lat_accel_gate) var_lat *= c.nhc_lat_inflate;
    const Eigen::Vector2d diag(var_lat, c.sigma_nhc_vert * c.sigma_nhc_vert);
    vector_update<2>(f, H, Eigen::Vector2d(-b.y(), -b.z()), diag.asDiagonal(), c.gate_chi2);
  }

  // Driving straight and fast enough: heading to the GNSS course, roll to zero.
  if (c.straight_recal && a_lat < c.straight_lat_gate &&
      std::sqrt(m.vn * m.vn + m.ve * m.ve) > c.straight_speed) {
    {
      const Matrix3d R = quat_to_dcm(f.x.q);
      Vec15 h = Vec15::Zero();
      h.segment<3>(kTh) = R.row(2).transpose();
      const double y = wrap_pi(std::atan2(m.ve, m.vn) - std::atan2(R(1, 0), R(0, 0)));
      const double s = c.sigma_straight_yaw_deg * kDegToRad;
      mono_scalar_update(f, h, y, s * s);
    }
    const Matrix3d R = quat_to_dcm(f.x.q);
    const double d = R(2, 1) * R(2, 1) + R(2, 2) * R(2, 2);
    if (d >= 1e-9) {
      Vec15 h = Vec15::Zero();
      h.segment<3>(kTh) << 1.0, -R(2, 0) * R(2, 1) / d, -R(2, 0) * R(2, 2) / d;
      const double s = c.sigma_straight_roll_deg * kDegToRad;
      mono_scalar_update(f, h, -std::atan2(R(2, 1), R(2, 2)), s * s);
    }
  }
  return false;
}

// Everything a checkpoint needs to start the forward pass again after its epoch.
struct MonoCheckpoint {
  MonoNominal x;
  std::array<double, 120> p_upper;
  MonoStepState step;
};

MonoCheckpoint make_checkpoint(const MonoForward& fwd) {
  MonoCheckpoint c{fwd.filter.x, {}, fwd.step};
  std::size_t n = 0;
  for (int r = 0; r < 15; ++r)
    for (int col = r; col < 15; ++col) c.p_upper[n++] = fwd.filter.P(r, col);
  return c;
}

// P after every step is exactly symmetric (it leaves sym(·)), so its upper triangle holds it.
void restore_checkpoint(MonoForward& fwd, const MonoCheckpoint& c) {
  fwd.filter.x = c.x;
  fwd.step = c.step;
  std::size_t n = 0;
  for (int r = 0; r < 15; ++r)
    for (int col = r; col < 15; ++col) fwd.filter.P(r, col) = fwd.filter.P(col, r) = c.p_upper[n++];
}

// LU decomposition with partial pivoting of a 15 × 15 matrix; false at a pivot of exactly 0
// or when the factors are not finite.
struct Lu15 {
  Mat15 lu;
  std::array<int, 15> perm;

  bool factor(const Mat15& a) {
    lu = a;
    for (int k = 0; k < 15; ++k) {
      int p = k;
      double best = std::fabs(lu(k, k));
      for (int i = k + 1; i < 15; ++i)
        if (std::fabs(lu(i, k)) > best) {
          best = std::fabs(lu(i, k));
          p = i;
        }
      perm[k] = p;
      if (p != k)
        for (int j = 0; j < 15; ++j) std::swap(lu(k, j), lu(p, j));
      const double pivot = lu(k, k);
      if (pivot == 0.0) return false;
      for (int i = k + 1; i < 15; ++i) lu(i, k) /= pivot;
      for (int j = k + 1; j < 15; ++j) {
        const double u = lu(k, j);
        for (int i = k + 1; i < 15; ++i) lu(i, j) -= lu(i, k) * u;
      }
    }
    return lu.allFinite();
  }

  // x with A x = b.
  Vec15 solve(Vec15 b) const {
    for (int k = 0; k < 15; ++k) std::swap(b(k), b(perm[k]));
    for (int j = 0; j < 15; ++j)  // L y = b, L unit lower
      for (int i = j + 1; i < 15; ++i) b(i) -= lu(i, j) * b(j);
    for (int j = 14; j >= 0; --j) {  // U x = y
      b(j) /= lu(j, j);
      for (int i = 0; i < j; ++i) b(i) -= lu(i, j) * b(j);
    }
    return b;
  }
};

// The error state that leads from `prior` to `smoothed`.
Vec15 state_difference(const MonoNominal& smoothed, const MonoNominal& prior) {
  Vec15 dx;
  dx.segment<3>(kP) = smoothed.p - prior.p;
  dx.segment<3>(kV) = smoothed.v - prior.v;
  dx.segment<3>(kBa) = smoothed.ba - prior.ba;
  dx.segment<3>(kBg) = smoothed.bg - prior.bg;
  const Quat conj{-prior.q.x, -prior.q.y, -prior.q.z, prior.q.w};
  const Quat d = quat_mul(conj, smoothed.q);
  Vector3d vec(d.x, d.y, d.z);
  if (d.w < 0) vec = -vec;
  const double n2 = vec.squaredNorm();
  if (n2 > 0) {
    const double n = std::sqrt(n2);
    dx.segment<3>(kTh) = vec / n * (2.0 * std::atan2(n, std::fabs(d.w)));
  } else {
    dx.segment<3>(kTh).setZero();
  }
  return dx;
}

// One backward step: the smoothed state of an epoch from its filtered state, its successor's
// prior and transition, and its successor's smoothed state. The gain C = P_post Φᵀ P_prior⁻¹
// is applied to the difference as P_post·(Φᵀ·(P_prior⁻¹·dx)), with an LU solve in place of the
// explicit inverse.
MonoNominal smooth_one(const MonoNominal& x_post, const Mat15& p_post, const MonoEpoch& next,
                       const MonoNominal& next_smoothed) {
  Lu15 lu;
  if (next.reseeded || !lu.factor(next.p_prior)) return x_post;
  const Vec15 y = lu.solve(state_difference(next_smoothed, next.x_prior));
  MonoNominal x = x_post;
  mono_inject_error(x, mat15_mul_vec(p_post, phi_transpose_times(next.phi, y)));
  return x;
}

}  // namespace

Mat15 mat15_mul(const Mat15& a, const Mat15& b) {
  Mat15 c;
  c.noalias() = a * b;
  return c;
}

Vec15 mat15_mul_vec(const Mat15& a, const Vec15& x) { return a * x; }

Mat15 mat15_outer(const Vec15& a, const Vec15& b) { return a * b.transpose(); }

Mat15x3 mat15x3_mul_mat3(const Mat15x3& a, const Eigen::Matrix3d& b) { return a * b; }

void mono_inject_error(MonoNominal& x, const Vec15& dx) {
  x.p += dx.segment<3>(kP);
  x.v += dx.segment<3>(kV);
  x.ba += dx.segment<3>(kBa);
  x.bg += dx.segment<3>(kBg);
  const Vector3d th = dx.segment<3>(kTh);
  if ((th / 2.0).squaredNorm() > kTinyRotation2) x.q = quat_mul(x.q, quat_from_rotvec(th));
}

void mono_vector_update(MonoFilter& f, const Eigen::Matrix<double, 3, 15>& H,
                        const Eigen::Vector3d& y, const Eigen::Matrix3d& R, double gate) {
  vector_update<3>(f, H, y, R, gate);
}

void mono_scalar_update(MonoFilter& f, const Vec15& h, double y, double r) {
  const Vec15 Ph = mat15_mul_vec(f.P, h);
  const double s = h.dot(Ph) + r;
  if (std::fabs(s) < 1e-12) return;
  const double e = y * y / s;
  if (!std::isfinite(e) || e > f.cfg.gate_chi2) return;
  const Vec15 k = Ph / s;
  mono_inject_error(f.x, k * y);
  // Joseph form as in the vector update: (I − k hᵀ) X = X − k (hᵀ X).
  const Mat15 AP = f.P - mat15_outer(k, Ph);  // hᵀ P = (P h)ᵀ, P symmetric
  f.P = sym(AP - mat15_outer(mat15_mul_vec(AP, h), k) + r * mat15_outer(k, k));
}

std::optional<MonoForward> start_mono_forward(const std::vector<double>& time, const MonoInputs& in,
                                              const FusionConfig& cfg) {
  const std::size_t n = time.size();
  if (n < 3) return std::nullopt;
  MonoForward fwd;
  fwd.time = &time;
  fwd.in = &in;
  fwd.lever = cfg.lever;
  fwd.gps_exact = cfg.gps_exact;
  fwd.filter.cfg = cfg.mono;

  double lat0 = kNaN, lon0 = kNaN;
  std::size_t k0 = 0;
  while (k0 < n && !usable_fix(in, k0, lat0, lon0)) ++k0;
  if (k0 == n) return std::nullopt;
  fwd.k0 = k0;

  // Reference height: the first readable altitude from the first fix on (an absent altitude
  // input reads 0). With none at all the output altitude is unknown (NaN) and the metric
  // factors are taken at height 0.
  double h0 = in.gps_alt ? kNaN : 0.0;
  for (std::size_t k = k0; in.gps_alt && k < n; ++k) {
    const double a = input_sample(in.gps_alt, k, kNaN);
    if (std::isfinite(a)) {
      h0 = a;
      break;
    }
  }
  const double h_metric = std::isfinite(h0) ? h0 : 0.0;
  const double s2 = std::sin(lat0) * std::sin(lat0);
  const double d = 1.0 - kWgs84E2 * s2;
  const double M = kWgs84AOneMinusE2 / std::pow(d, 1.5), N = kWgs84A / std::sqrt(d);
  fwd.ref = {lat0, lon0, h0, M + h_metric, (N + h_metric) * std::cos(lat0)};

  MonoNominal& x = fwd.filter.x;
  const double speed = input_sample(in.gps_speed, k0, kNaN);
  const double course = input_sample(in.gps_course, k0, kNaN) * kDegToRad;
  if (std::isfinite(speed) && std::isfinite(course))
    x.v = Vector3d(speed * std::cos(course), speed * std::sin(course), 0.0);
  fwd.step.heading_set = std::hypot(x.v(0), x.v(1)) > kMonoHeadingSpeed;
  const double yaw = fwd.step.heading_set ? std::atan2(x.v(1), x.v(0)) : 0.0;
  // Roll and pitch from the levelling, not 0: an IMU far from level would start with a tilt that
  // the gated updates refuse to correct.
  x.q = quat_from_euler(0.0, 0.0, yaw);
  if (const auto lv = mono_levelling(in, time, k0)) x.q = quat_from_euler(lv->roll, lv->pitch, yaw);

  fwd.filter.P = initial_mono_covariance();
  return fwd;
}

void mono_step(MonoForward& fwd, std::size_t i, MonoEpoch* epoch) {
  const std::vector<double>& t = *fwd.time;
  const MonoInputs& in = *fwd.in;
  MonoFilter& f = fwd.filter;
  MonoNominal& x = f.x;
  const MonoConfig& c = f.cfg;

  double dt = i > fwd.k0 ? t[i] - t[i - 1] : t[std::min(t.size() - 1, fwd.k0 + 1)] - t[fwd.k0];
  dt = std::min(std::max(dt, 1e-4), 1.0);
  if (!std::isfinite(dt)) dt = 0.0;  // an unreadable time stamp: nothing is propagated

  const std::optional<std::vector<double>>* imu[6] = {&in.wx, &in.wy, &in.wz,
                                                      &in.ax, &in.ay, &in.az};
  bool imu_ok = true;
  for (int a = 0; a < 6; ++a)
    imu_ok = fwd.step.imu[a].take(input_sample(*imu[a], i, 0.0), t[i]) && imu_ok;
  const ImuAxisHold* h = fwd.step.imu;
  Vector3d w = Vector3d(h[0].value, h[1].value, h[2].value) - x.bg;
  Vector3d fb = Vector3d(h[3].value, h[4].value, h[5].value) - x.ba;

  // The fix of this sample, when it is a new one.
  double lat, lon;
  std::optional<FixMeasurement> fix;
  if (usable_fix(in, i, lat, lon) && !(lat == fwd.step.last_lat && lon == fwd.step.last_lon)) {
    fwd.step.last_lat = lat;
    fwd.step.last_lon = lon;
    FixMeasurement m;
    const double alt = input_sample(in.gps_alt, i, 0.0);
    m.z = Vector3d((lat - fwd.ref.lat0) * fwd.ref.k_m, (lon - fwd.ref.lon0) * fwd.ref.k_e,
                   -(alt - fwd.ref.h0));
    if (!std::isfinite(m.z(2))) m.z(2) = kNaN;
    const double speed = input_sample(in.gps_speed, i, kNaN);
    const double course = input_sample(in.gps_course, i, kNaN) * kDegToRad;
    m.vn = m.ve = 0.0;
    if (std::isfinite(speed) && std::isfinite(course)) {
      m.vn = speed * std::cos(course);
      m.ve = speed * std::sin(course);
    }
    m.standing = std::sqrt(m.vn * m.vn + m.ve * m.ve) < c.zupt_speed;
    note_fix_agreement(fwd.step, m, t[i]);
    fix = m;
  }

  // Propagation. Without a readable IMU sample the state coasts: the position follows the
  // velocity, and the error model sees no force and no rate.
  const Matrix3d R = quat_to_dcm(x.q);
  if (imu_ok) {
    const Vector3d a = R * fb + Vector3d(0.0, 0.0, kGravity);
    x.p += x.v * dt + 0.5 * a * dt * dt;
    x.v += a * dt;
    x.q = quat_mul(x.q, quat_from_rotvec(w * dt));
  } else {
    x.p += x.v * dt;
    w.setZero();
    fb.setZero();
  }
  const Mat15 phi = transition(R, fb, w, dt);
  Mat15 P = phi_times(phi, phi_times(phi, f.P).transpose()).transpose();
  const double q[5] = {0.0, c.sigma_acc * c.sigma_acc * dt, c.sigma_gyro * c.sigma_gyro * dt,
                       c.sigma_acc_bias * c.sigma_acc_bias * dt,
                       c.sigma_gyro_bias * c.sigma_gyro_bias * dt};
  for (int b = 0; b < 5; ++b)
    for (int j = 0; j < 3; ++j) P(3 * b + j, 3 * b + j) += q[b];
  f.P = sym(P);
  if (epoch) {
    epoch->x_prior = x;
    epoch->p_prior = f.P;
    epoch->phi = phi;
  }

  const bool reseeded = fix && apply_fix(fwd, *fix, i);
  if (epoch) {
    epoch->x_post = x;
    epoch->p_post = f.P;
    epoch->reseeded = reseeded;
  }
}

std::vector<MonoEpoch> record_mono_epochs(MonoForward& fwd) {
  const std::size_t n = fwd.time->size();
  std::vector<MonoEpoch> epochs(n - fwd.k0);
  for (std::size_t i = fwd.k0; i < n; ++i) mono_step(fwd, i, &epochs[i - fwd.k0]);
  return epochs;
}

std::vector<MonoNominal> smooth_mono_epochs(const std::vector<MonoEpoch>& epochs) {
  const std::size_t m = epochs.size();
  std::vector<MonoNominal> xs(m);
  if (m == 0) return xs;
  xs[m - 1] = epochs[m - 1].x_post;
  for (std::size_t k = m - 1; k-- > 0;)
    xs[k] = smooth_one(epochs[k].x_post, epochs[k].p_post, epochs[k + 1], xs[k + 1]);
  return xs;
}

std::vector<MonoNominal> smooth_mono_run(MonoForward& fwd) {
  constexpr std::size_t kEvery = kMonoCheckpointEvery;
  const std::size_t n = fwd.time->size(), k0 = fwd.k0, m = n - k0;
  std::vector<MonoCheckpoint> marks;
  marks.reserve(m / kEvery + 1);
  for (std::size_t j = 0; j < m; ++j) {
    mono_step(fwd, k0 + j, nullptr);
    if (j % kEvery == 0) marks.push_back(make_checkpoint(fwd));
  }
  std::vector<MonoNominal> xs(m);
  xs[m - 1] = fwd.filter.x;

  // Backwards, one checkpoint interval at a time: the epochs after a checkpoint are computed
  // again, up to the first epoch of the next interval, whose prior the last one needs.
  std::vector<MonoEpoch> seg(kEvery + 1);
  for (std::size_t s = marks.size(); s-- > 0;) {
    const std::size_t c = s * kEvery;
    if (c + 1 >= m) continue;  // the last epoch is its own smoothed state
    const std::size_t end = std::min(c + kEvery, m - 1);
    restore_checkpoint(fwd, marks[s]);
    seg[0].x_post = fwd.filter.x;
    seg[0].p_post = fwd.filter.P;
    for (std::size_t j = c + 1; j <= end; ++j) mono_step(fwd, k0 + j, &seg[j - c]);
    for (std::size_t j = end; j-- > c;)
      xs[j] = smooth_one(seg[j - c].x_post, seg[j - c].p_post, seg[j + 1 - c], xs[j + 1]);
  }
  return xs;
}

std::vector<Channel> build_mono_channels(const std::vector<MonoNominal>& xs, const MonoFixRef& ref,
                                         const std::vector<double>& t, std::size_t k0,
                                         const std::optional<std::vector<double>>& wx,
                                         bool roll_gyro_only,
                                         const std::optional<std::vector<double>>& wy,
                                         const std::optional<std::vector<double>>& wz) {
  const std::size_t m = xs.size(), n = t.size();
  if (m < 3 || k0 + m > n) return {};
  enum {
    kLat,
    kLon,
    kAlt,
    kVn,
    kVe,
    kVd,
    kRoll,
    kPitch,
    kYaw,
    kBeta,
    kYawRate,
    kALong,
    kALat,
    kSpeed,
    kCount
  };
  std::vector<double> out[kCount];
  for (auto& o : out) o.assign(n, kNaN);

  std::vector<double> psi(m);
  double roll_acc = 0.0;
  ImuAxisHold roll_rate[3];
  const std::optional<std::vector<double>>* gyro[3] = {&wx, &wy, &wz};
  for (std::size_t k = 0; k < m; ++k) {
    const std::size_t i = k0 + k;
    const MonoNominal& x = xs[k];
    const Matrix3d R = quat_to_dcm(x.q);
    psi[k] = std::atan2(R(1, 0), R(0, 0));
    out[kLat][i] = (ref.lat0 + x.p(0) / ref.k_m) * kRadToDeg;
    out[kLon][i] = (ref.lon0 + x.p(1) / ref.k_e) * kRadToDeg;
    out[kAlt][i] = ref.h0 - x.p(2);
    out[kVn][i] = x.v(0);
    out[kVe][i] = x.v(1);
    out[kVd][i] = x.v(2);
    out[kPitch][i] = -std::asin(std::clamp(R(2, 0), -1.0, 1.0)) * kRadToDeg;
    out[kYaw][i] = psi[k] * kRadToDeg;
    if (out[kYaw][i] < 0) out[kYaw][i] += 360.0;
    const double h_speed = std::sqrt(x.v(0) * x.v(0) + x.v(1) * x.v(1));
    out[kBeta][i] = h_speed > 1.0 ? wrap_pi(psi[k] - std::atan2(x.v(1), x.v(0))) * kRadToDeg : 0.0;
    out[kSpeed][i] = x.v.norm();

    if (roll_gyro_only) {
      // The de-biased body rates integrated from the filter's roll at the first fix, turned
      // into the rate of the roll angle (the forward rate alone is that rate only while the
      // pitch is 0: on a tilted IMU every turn would add to the roll). An unreadable rate is
      // bridged as the filter bridges it, and beyond that adds nothing.
      bool readable = true;
      for (int a = 0; a < 3; ++a)
        readable = roll_rate[a].take(input_sample(*gyro[a], i, 0.0), t[i]) && readable;
      if (k == 0) {
        roll_acc = std::atan2(R(2, 1), R(2, 2));
        if (!std::isfinite(roll_acc)) roll_acc = 0.0;
      } else if (t[i] - t[i - 1] > 0 && readable) {
        const double tan_pitch = std::tan(-std::asin(std::clamp(R(2, 0), -1.0, 1.0)));
        const Vector3d w =
            Vector3d(roll_rate[0].value, roll_rate[1].value, roll_rate[2].value) - x.bg;
        double rate = w.x();
        const double turn = tan_pitch * (std::sin(roll_acc) * w.y() + std::cos(roll_acc) * w.z());
        if (std::isfinite(turn)) rate += turn;
        roll_acc += (t[i] - t[i - 1]) * rate;
      }
      out[kRoll][i] = wrap_pi(roll_acc) * kRadToDeg;
    } else {
      out[kRoll][i] = std::atan2(R(2, 1), R(2, 2)) * kRadToDeg;
    }

    if (k >= 1 && k + 1 < m) {
      const double span = t[i + 1] - t[i - 1];
      if (span > 0) {
        const Vector3d a = (xs[k + 1].v - xs[k - 1].v) / span;
        out[kALong][i] = R.col(0).dot(a);
        out[kALat][i] = R.col(1).dot(a);
      }
    }
  }
  std::vector<double> unwrapped(m, 0.0);
  for (std::size_t k = 1; k < m; ++k)
    unwrapped[k] = unwrapped[k - 1] + wrap_pi(psi[k] - psi[k - 1]);
  for (std::size_t k = 1; k + 1 < m; ++k) {
    const std::size_t i = k0 + k;
    const double span = t[i + 1] - t[i - 1];
    if (span > 0) out[kYawRate][i] = (unwrapped[k + 1] - unwrapped[k - 1]) / span * kRadToDeg;
  }

  static const char* const kNames[kCount] = {
      "fused_lat",      "fused_lon",    "fused_alt",   "fused_vn",   "fused_ve",
      "fused_vd",       "fused_roll",   "fused_pitch", "fused_yaw",  "fused_beta",
      "fused_yaw_rate", "fused_a_long", "fused_a_lat", "fused_speed"};
  std::vector<Channel> result;
  result.reserve(kCount);
  for (int c = 0; c < kCount; ++c) result.push_back(fused_channel(kNames[c], std::move(out[c])));
  return result;
}

std::vector<Channel> run_mono_antenna_fusion(const Dataset& ds, const FusionConfig& cfg) {
  std::vector<FusionNote> notes;
  return run_mono_antenna_fusion_noted(ds, cfg, notes);
}

std::vector<Channel> run_mono_antenna_fusion_noted(const Dataset& ds, const FusionConfig& cfg,
                                                   std::vector<FusionNote>& notes) {
  if (ds.time.size() < 3) return {};
  const MonoInputs in = resolve_nav_inputs(ds, cfg);
  std::optional<MonoForward> fwd = start_mono_forward(ds.time, in, cfg);
  if (!fwd || ds.time.size() - fwd->k0 < 3) return {};
  const std::vector<MonoNominal> xs = smooth_mono_run(*fwd);
  if (!fwd->reseeds.empty()) {
    FusionNote note;
    note.kind = FusionNote::Kind::Reseeded;
    note.mode = FusionMode::MonoAntenna;
    note.time = ds.time[fwd->reseeds.front()];
    note.count = fwd->reseeds.size();
    notes.push_back(note);
  }
  return build_mono_channels(xs, fwd->ref, ds.time, fwd->k0, in.wx, cfg.mono.roll_gyro_only, in.wy,
                             in.wz);
}

}  // namespace tv
