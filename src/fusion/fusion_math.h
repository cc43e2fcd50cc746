// Small helpers shared by the fusion engines: output channels, input samples by master index, the bridging of
// unreadable IMU samples, skew matrices, angle wrapping and cofactor inverses.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

#include <Eigen/Core>

#include "data/dataset.h"

namespace tv {

// A fused output channel: on the master axis, no calibration, no filter, no formula, virtual.
inline Channel fused_channel(const char* name, std::vector<double> values) {
  Channel c;
  c.name = name;
  c.values = std::move(values);
  c.is_virtual = true;
  return c;
}

// Sample k of a resolved input: `absent` when the input is absent, NaN past the end of a series
// shorter than the master axis.
inline double input_sample(const std::optional<std::vector<double>>& v, std::size_t k,
                           double absent) {
  if (!v) return absent;
  return k < v->size() ? (*v)[k] : std::numeric_limits<double>::quiet_NaN();
}

// One IMU axis as the engines read it: an unreadable sample (NaN, infinite, or past the end of a
// shorter input) is bridged with the last readable one of the axis for up to kSeconds.
struct ImuAxisHold {
  static constexpr double kSeconds = 1.0;
  double value = 0.0;
  double when = std::numeric_limits<double>::quiet_NaN();

  // Takes the sample `v` at time `t`; false when it is unreadable and no readable sample of the
  // last kSeconds can stand in (`value` then keeps the last readable one).
  bool take(double v, double t) {
    if (std::isfinite(v)) {
      value = v;
      when = t;
      return true;
    }
    return t - when <= kSeconds;
  }
};

// [a]×: the matrix of the cross product a × ·.
inline Eigen::Matrix3d skew(const Eigen::Vector3d& a) {
  Eigen::Matrix3d m;
  m << 0, -a(2), a(1), a(2), 0, -a(0), -a(1), a(0), 0;
  return m;
}

// An angle brought into [−π, π] by whole turns (subtract 2π while above π, then add 2π while
// below −π). A value so large that single turns no longer change it is reduced by a remainder
// first, so that the loops end; NaN stays NaN.
inline double wrap_pi(double a) {
  constexpr double kTwoPi = 2.0 * M_PI;
  if (!std::isfinite(a)) return std::numeric_limits<double>::quiet_NaN();
  if (std::fabs(a) > 64.0 * M_PI) a = std::remainder(a, kTwoPi);
  while (a > M_PI) a -= kTwoPi;
  while (a < -M_PI) a += kTwoPi;
  return a;
}

// The inverse of a 2 × 2 or 3 × 3 matrix by its cofactors and determinant; false (and `inv`
// untouched) when the determinant is exactly 0.
inline bool invert_by_cofactors(const Eigen::Matrix2d& s, Eigen::Matrix2d& inv) {
  const double det = s(0, 0) * s(1, 1) - s(0, 1) * s(1, 0);
  if (det == 0.0) return false;
  inv << s(1, 1) / det, -s(0, 1) / det, -s(1, 0) / det, s(0, 0) / det;
  return true;
}

inline bool invert_by_cofactors(const Eigen::Matrix3d& s, Eigen::Matrix3d& inv) {
  Eigen::Matrix3d adj;
  adj(0, 0) = s(1, 1) * s(2, 2) - s(1, 2) * s(2, 1);
  adj(0, 1) = s(0, 2) * s(2, 1) - s(0, 1) * s(2, 2);
  adj(0, 2) = s(0, 1) * s(1, 2) - s(0, 2) * s(1, 1);
  adj(1, 0) = s(1, 2) * s(2, 0) - s(1, 0) * s(2, 2);
  adj(1, 1) = s(0, 0) * s(2, 2) - s(0, 2) * s(2, 0);
  adj(1, 2) = s(0, 2) * s(1, 0) - s(0, 0) * s(1, 2);
  adj(2, 0) = s(1, 0) * s(2, 1) - s(1, 1) * s(2, 0);
  adj(2, 1) = s(0, 1) * s(2, 0) - s(0, 0) * s(2, 1);
  adj(2, 2) = s(0, 0) * s(1, 1) - s(0, 1) * s(1, 0);
  const double det = s(0, 0) * adj(0, 0) + s(0, 1) * adj(1, 0) + s(0, 2) * adj(2, 0);
  if (det == 0.0) return false;
  inv = adj / det;
  return true;
}

}  // namespace tv
