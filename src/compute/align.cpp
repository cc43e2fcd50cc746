#include "compute/align.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tv {

double interp_at_time(std::span<const double> times, std::span<const double> values, double x) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::size_t n = std::min(times.size(), values.size());
  if (n == 0 || !(x >= times[0]) || !(x <= times[n - 1])) return nan;
  std::size_t lo = 0, hi = n - 1;
  while (hi - lo > 1) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (times[mid] <= x)
      lo = mid;
    else
      hi = mid;
  }
  const double tl = times[lo], th = times[hi], vl = values[lo], vh = values[hi];
  if (std::isnan(vl) || std::isnan(vh)) return nan;
  if (tl < th) return vl + (x - tl) / (th - tl) * (vh - vl);
  return vl;
}

namespace {

// Squared differences of one pair at `shift`: their sum and the number of grid points counted.
std::pair<double, std::size_t> pair_misfit(const AlignmentSamples& s, const SampledPair& p,
                                           double shift) {
  double sum = 0.0;
  std::size_t d = 0;
  for (std::size_t k = 0; k < s.grid.size() && k < p.ref.size(); ++k) {
    if (!std::isfinite(p.ref[k])) continue;
    const double o =
        interp_at_time(p.moved.times, p.moved.values, s.other_start + s.grid[k] - shift);
    if (!std::isfinite(o)) continue;
    ++d;
    sum += (p.ref[k] - o) * (p.ref[k] - o);
  }
  return {sum, d};
}

bool enough_common_points(std::size_t d) {
  return d > 0 && 2 * d >= static_cast<std::size_t>(kAlignGridPoints);
}

}  // namespace

AlignmentSamples sample_alignment(std::span<const ChannelPair> pairs, double ref_start, double span,
                                  double other_start) {
  AlignmentSamples s;
  s.other_start = other_start;
  s.grid.resize(kAlignGridPoints);
  for (int k = 0; k < kAlignGridPoints; ++k) s.grid[k] = k * span / (kAlignGridPoints - 1);
  s.pairs.reserve(pairs.size());
  for (const ChannelPair& p : pairs) {
    SampledPair sp;
    sp.moved = p.moved;
    sp.ref.resize(kAlignGridPoints);
    double sum = 0.0, lo = INFINITY, hi = -INFINITY;
    int count = 0;
    for (int k = 0; k < kAlignGridPoints; ++k) {
      sp.ref[k] = interp_at_time(p.reference.times, p.reference.values, ref_start + s.grid[k]);
      if (std::isfinite(sp.ref[k])) {
        sum += sp.ref[k];
        lo = std::min(lo, sp.ref[k]);
        hi = std::max(hi, sp.ref[k]);
        ++count;
      }
    }
    if (count < 2 || hi - lo <= 1e-9 * std::max(std::fabs(lo), std::fabs(hi))) continue;
    const double mean = sum / count;
    double var = 0.0;
    for (double r : sp.ref)
      if (std::isfinite(r)) var += (r - mean) * (r - mean);
    var /= count;
    sp.variance = var >= 1e-12 ? var : 1e-12;  // also catches a NaN variance
    if (!enough_common_points(pair_misfit(s, sp, 0.0).second)) continue;
    s.pairs.push_back(std::move(sp));
  }
  return s;
}

double alignment_cost(const AlignmentSamples& s, double shift) {
  if (s.pairs.empty()) return INFINITY;
  double total = 0.0;
  for (const SampledPair& p : s.pairs) {
    const auto [sum, d] = pair_misfit(s, p, shift);
    if (!enough_common_points(d)) return INFINITY;
    total += sum / static_cast<double>(d) / p.variance;
  }
  return total / static_cast<double>(s.pairs.size());
}

std::optional<double> find_time_offset(std::span<const ChannelPair> pairs, double ref_start,
                                       double span, double other_start, double max_shift) {
  if (pairs.empty() || !(span > 0) || !(max_shift > 0) || !std::isfinite(span) ||
      !std::isfinite(max_shift))
    return std::nullopt;
  const AlignmentSamples s = sample_alignment(pairs, ref_start, span, other_start);
  if (s.pairs.empty()) return std::nullopt;

  double best = 0.0, best_cost = std::numeric_limits<double>::infinity();
  for (int l = 0; l <= kAlignCoarseSteps; ++l) {
    const double shift = -max_shift + 2 * max_shift * l / kAlignCoarseSteps;
    const double c = alignment_cost(s, shift);
    if (c < best_cost) {
      best_cost = c;
      best = shift;
    }
  }
  if (!std::isfinite(best_cost)) return std::nullopt;
  const double step = 2 * max_shift / kAlignCoarseSteps;
  const double from = best - step;
  for (int c = 0; c <= kAlignFineSteps; ++c) {
    const double shift = from + 2 * step * c / kAlignFineSteps;
    const double cost = alignment_cost(s, shift);
    if (cost < best_cost) {
      best_cost = cost;
      best = shift;
    }
  }
  // A best shift in the outermost coarse step: the cost still falls towards the end of the
  // search, which is no alignment to apply.
  if (std::fabs(best) >= max_shift - step * (1.0 - 1e-9)) return std::nullopt;
  return best;
}

}  // namespace tv
