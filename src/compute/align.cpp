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

  std::vector<double> coarse(kAlignCoarseSteps + 1);
  for (int l = 0; l <= kAlignCoarseSteps; ++l)
    coarse[l] = alignment_cost(s, -max_shift + 2 * max_shift * l / kAlignCoarseSteps);
  // The coarse scan's local minima, lowest first: a channel faster than the coarse step has a
  // minimum narrower than it, and on a track that repeats one lap later matches almost as well,
  // so the lowest coarse shift is not always beside the best one. Each of the lowest few is
  // refined and the best refined one wins.
  std::vector<int> minima;
  for (int l = 0; l <= kAlignCoarseSteps; ++l) {
    if (!std::isfinite(coarse[l])) continue;
    const bool below_left = l == 0 || !(coarse[l - 1] < coarse[l]);
    const bool below_right = l == kAlignCoarseSteps || !(coarse[l + 1] <= coarse[l]);
    if (below_left && below_right) minima.push_back(l);
  }
  if (minima.empty()) return std::nullopt;
  std::sort(minima.begin(), minima.end(), [&](int a, int b) { return coarse[a] < coarse[b]; });
  if (minima.size() > kAlignRefinedMinima) minima.resize(kAlignRefinedMinima);

  const double step = 2 * max_shift / kAlignCoarseSteps;
  const double fine = 2 * step / kAlignFineSteps;
  double best = 0.0, best_cost = std::numeric_limits<double>::infinity();
  for (int l : minima) {
    const double centre = -max_shift + 2 * max_shift * l / kAlignCoarseSteps;
    double at = centre, at_cost = coarse[l];
    for (int c = 0; c <= kAlignFineSteps; ++c) {
      const double shift = centre - step + fine * c;
      const double cost = alignment_cost(s, shift);
      if (cost < at_cost) {
        at_cost = cost;
        at = shift;
      }
    }
    // Golden-section search within one fine step either side.
    constexpr double kGolden = 0.6180339887498949;
    double a = at - fine, b = at + fine;
    double x1 = b - kGolden * (b - a), x2 = a + kGolden * (b - a);
    double f1 = alignment_cost(s, x1), f2 = alignment_cost(s, x2);
    for (int i = 0; i < 30; ++i) {
      if (f1 < f2) {
        b = x2, x2 = x1, f2 = f1;
        x1 = b - kGolden * (b - a), f1 = alignment_cost(s, x1);
      } else {
        a = x1, x1 = x2, f1 = f2;
        x2 = a + kGolden * (b - a), f2 = alignment_cost(s, x2);
      }
    }
    if (f1 < at_cost) at = x1, at_cost = f1;
    if (f2 < at_cost) at = x2, at_cost = f2;
    if (at_cost < best_cost) {
      best_cost = at_cost;
      best = at;
    }
  }
  if (!std::isfinite(best_cost)) return std::nullopt;
  // A best shift in the outermost coarse step: the cost still falls towards the end of the
  // search, which is no alignment to apply.
  if (std::fabs(best) >= max_shift - step * (1.0 - 1e-9)) return std::nullopt;
  return best;
}

}  // namespace tv
