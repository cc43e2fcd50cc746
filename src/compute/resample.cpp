/*
 * Interpolates a series linearly at ascending target times. Both public functions share one
 * template and differ only in how it advances k, the last source time at or before the target. k
 * carries over from target to target and never moves back, so source and target times must both
 * ascend.
 */
#include "compute/resample.h"

#include <cmath>
#include <limits>

namespace tv {

namespace {

// Walks (or gallops) k to the last source time at or before each target time.
template <bool Gallop>
std::vector<double> resample(std::span<const double> times, std::span<const double> values,
                             std::span<const double> target) {
  std::vector<double> out(target.size(), std::numeric_limits<double>::quiet_NaN());
  const std::size_t n = std::min(times.size(), values.size());
  if (n == 0) return out;
  std::size_t k = 0;
  for (std::size_t j = 0; j < target.size(); ++j) {
    const double d = target[j];
    if constexpr (Gallop) {
      // Doubling steps run until one would overshoot, then halving steps settle k: from 0 with the
      // answer at index 5, k goes to 1 and 3, is refused 7, and takes 5.
      std::size_t step = 1;  // the last step that stays at or before d
      while (k + step < n && times[k + step] <= d) {
        k += step;
        step *= 2;
      }
      for (; step > 0; step /= 2)
        if (k + step < n && times[k + step] <= d) k += step;
    }
    while (k + 1 < n && times[k + 1] <= d) ++k;
    // Written as negations so that a NaN target is skipped too and keeps its NaN.
    if (!(d >= times[0]) || !(d <= times[n - 1])) continue;
    // Here d equals the last time, so there is no right neighbour to read.
    if (k == n - 1) {
      out[j] = values[k];
      continue;
    }
    const double t0 = times[k], y0 = values[k], t1 = times[k + 1], y1 = values[k + 1];
    if (!std::isfinite(y0) || !std::isfinite(y1)) continue;
    if (!(t1 > t0)) {
      out[j] = y0;
      continue;
    }
    out[j] = y0 + ((d - t0) * (y1 - y0)) / (t1 - t0);
  }
  return out;
}

}  // namespace

std::vector<double> resample_linear(std::span<const double> times, std::span<const double> values,
                                    std::span<const double> target) {
  return resample<false>(times, values, target);
}

std::vector<double> resample_linear_sparse(std::span<const double> times,
                                           std::span<const double> values,
                                           std::span<const double> target) {
  return resample<true>(times, values, target);
}

}  // namespace tv
