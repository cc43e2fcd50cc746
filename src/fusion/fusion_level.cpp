/*
 * Turns runs of samples into two starting aids for the filters: a roll and pitch from averaged
 * accelerometer readings, and a GNSS acceleration for each master sample. The levelling makes one
 * forward pass with a running sum and falls back to a plain average. The speed rate first reduces
 * the held speed to knots, then differences the line through them. Nothing is kept between calls.
 */
#include "fusion/fusion_level.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <Eigen/Core>

#include "fusion/fusion_math.h"

namespace tv {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kGravity = 9.81;

Eigen::Vector3d sample3(const FusionSeries* const s[3], std::size_t k) {
  return {input_sample(*s[0], k, 0.0), input_sample(*s[1], k, 0.0), input_sample(*s[2], k, 0.0)};
}

// The z axis points down, so level rest reads (0, 0, -9.81) and gives 0 for both angles; (1.70, 0,
// -9.66) gives a pitch of about 10°. Only the direction of f matters, not its length.
Levelling level_of(const Eigen::Vector3d& f) {
  return {std::atan2(-f.y(), -f.z()), std::atan2(f.x(), std::hypot(f.y(), f.z()))};
}

}  // namespace

std::optional<Levelling> level_from_stretch(const std::vector<double>& time,
                                            const FusionSeries* const acc[3],
                                            const FusionSeries* const gyro[3],
                                            const FusionSeries& speed, std::size_t from) {
  const std::size_t n = time.size();
  if (from >= n) return std::nullopt;
  const double t_end = time[from] + kLevelSearchSeconds;

  // The first stretch of low dynamics, kept as a running sum over [start, k].
  Eigen::Vector3d sum = Eigen::Vector3d::Zero();
  std::size_t start = from, count = 0;
  // The negated test lets a NaN time pass, so one bad stamp restarts the stretch instead of ending
  // the search.
  for (std::size_t k = from; k < n && !(time[k] > t_end); ++k) {
    const Eigen::Vector3d f = sample3(acc, k), w = sample3(gyro, k);
    const bool quiet = std::isfinite(time[k]) && f.allFinite() && w.allFinite() &&
                       w.norm() < kLevelRate && std::fabs(f.norm() - kGravity) < kLevelForceBand;
    if (!quiet) {
      sum.setZero();
      count = 0;
      start = k + 1;
      continue;
    }
    sum += f;
    ++count;
    // Slide the start on while the speed changes too fast across the stretch.
    while (speed && start < k) {
      const double v0 = input_sample(speed, start, kNaN), v1 = input_sample(speed, k, kNaN);
      const double span = time[k] - time[start];
      // Below one second the allowance stays at 0.3 m/s, so a single speed step does not trim a
      // young stretch. An unreadable speed makes the comparison false and trims nothing.
      if (!(std::fabs(v1 - v0) > kLevelSpeedRate * std::max(span, kLevelSeconds))) break;
      sum -= sample3(acc, start);
      --count;
      ++start;
    }
    if (time[k] - time[start] >= kLevelSeconds) return level_of(sum / static_cast<double>(count));
  }

  // No quiet stretch: the mean over the first second of usable readings.
  sum.setZero();
  count = 0;
  double t0 = kNaN;
  for (std::size_t k = from; k < n; ++k) {
    const Eigen::Vector3d f = sample3(acc, k);
    // With all accelerometer axes absent the force is 0, so no sample counts and the result is
    // none.
    if (!f.allFinite() || !(f.norm() > 1.0)) continue;
    if (std::isnan(t0)) t0 = time[k];
    if (time[k] - t0 > kLevelSeconds) break;
    sum += f;
    ++count;
  }
  if (count == 0) return std::nullopt;
  return level_of(sum / static_cast<double>(count));
}

std::vector<double> speed_rate(const std::vector<double>& time, const FusionSeries& speed) {
  const std::size_t n = time.size();
  std::vector<double> rate(n, 0.0);
  if (!speed) return rate;

  // The fixes: where the value changes.
  std::vector<double> kt, kv;
  double last = kNaN;
  for (std::size_t k = 0; k < n; ++k) {
    const double v = input_sample(speed, k, kNaN);
    if (!std::isfinite(v) || !std::isfinite(time[k]) || v == last) continue;
    kt.push_back(time[k]);
    kv.push_back(v);
    last = v;
  }
  if (kt.size() < 2) return rate;
  std::vector<double> gaps(kt.size() - 1);
  for (std::size_t i = 0; i + 1 < kt.size(); ++i) gaps[i] = kt[i + 1] - kt[i];
  // The median gap, so that a few long holds do not stretch it: 0.1, 0.1 and 0.9 give 0.1.
  std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
  const double interval = std::clamp(gaps[gaps.size() / 2], 0.01, 1.0);

  // A value held over several intervals was measured again just before it changed.
  std::vector<double> t_knots, v_knots;
  for (std::size_t i = 0; i < kt.size(); ++i) {
    // With an interval of 0.1, a value held from 2.0 to 3.0 gets a second knot at 2.9, so the
    // change is not spread over the whole second.
    if (i > 0 && kt[i] - kt[i - 1] > 2.5 * interval) {
      t_knots.push_back(kt[i] - interval);
      v_knots.push_back(kv[i - 1]);
    }
    t_knots.push_back(kt[i]);
    v_knots.push_back(kv[i]);
  }

  // The speed on the straight lines between the knots, held beyond the first and last.
  std::size_t lo = 0, hi = 0;
  // The cursor j only moves forward, so successive calls need rising times; the two window ends
  // therefore keep separate cursors.
  auto at = [&](double t, std::size_t& j) {
    while (j + 1 < t_knots.size() && t_knots[j + 1] <= t) ++j;
    if (t <= t_knots[j]) return v_knots[j];
    if (j + 1 >= t_knots.size()) return v_knots.back();
    const double u = (t - t_knots[j]) / (t_knots[j + 1] - t_knots[j]);
    return v_knots[j] + u * (v_knots[j + 1] - v_knots[j]);
  };
  const double half = std::max(interval, kSpeedRateHalfWidth);
  for (std::size_t k = 0; k < n; ++k) {
    if (!std::isfinite(time[k])) continue;
    // Near the ends one side is held while the divisor stays, so a steady 2 m/s² reads 1 at the
    // first knot.
    const double a = at(time[k] - half, lo), b = at(time[k] + half, hi);
    rate[k] = (b - a) / (2 * half);
  }
  return rate;
}

}  // namespace tv
