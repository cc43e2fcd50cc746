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

SmoothableSeries make_smoothable(SeriesView s) {
  SmoothableSeries out;
  const std::size_t n = std::min(s.times.size(), s.values.size());
  out.series = SeriesView{s.times.first(n), s.values.first(n)};
  out.integral.resize(n);
  out.gaps.resize(n);
  double area = 0.0;
  std::uint32_t gaps = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) {
      const double vl = s.values[i - 1], vh = s.values[i];
      if (std::isnan(vl) || std::isnan(vh))
        ++gaps;
      else
        area += 0.5 * (s.times[i] - s.times[i - 1]) * (vl + vh);
    }
    out.integral[i] = area;
    out.gaps[i] = gaps;
  }
  return out;
}

namespace {

// The segment [lo, lo + 1] holding x (x within the series), the area up to x and the gaps
// before that segment.
struct IntegralAt {
  std::size_t lo;
  double area;
};

// `from`: an index whose time is known not to exceed x (the search gallops on from it, as the
// grid's points come in ascending order), else 0.
IntegralAt integral_at(const SmoothableSeries& s, double x, std::size_t from = 0) {
  const auto& t = s.series.times;
  const auto& v = s.series.values;
  auto first = t.begin();
  if (from < t.size() && t[from] <= x) {
    std::size_t stride = 1, at = from;
    while (at + stride < t.size() && t[at + stride] <= x) at += stride, stride *= 2;
    first = t.begin() + static_cast<std::ptrdiff_t>(at);
    const auto last = t.begin() + static_cast<std::ptrdiff_t>(std::min(at + stride + 1, t.size()));
    const auto it = std::upper_bound(first, last, x);
    from = static_cast<std::size_t>(it - t.begin());
  } else {
    from = static_cast<std::size_t>(std::upper_bound(t.begin(), t.end(), x) - t.begin());
  }
  std::size_t lo = from == 0 ? 0 : from - 1;
  if (lo + 1 >= t.size()) return {t.size() - 1, s.integral.back()};
  const double dt = t[lo + 1] - t[lo], u = x - t[lo];
  double area = s.integral[lo];
  if (dt > 0 && u > 0) area += u * (v[lo] + 0.5 * u / dt * (v[lo + 1] - v[lo]));
  return {lo, area};
}

}  // namespace

namespace {

double window_mean_from(const SmoothableSeries& s, double x, double width, std::size_t& hint) {
  if (!(width > 0)) return interp_at_time(s.series.times, s.series.values, x);
  const auto& t = s.series.times;
  const double a = x - 0.5 * width, b = x + 0.5 * width;
  if (t.size() < 2 || !(a >= t.front()) || !(b <= t.back())) return std::nan("");
  const IntegralAt ia = integral_at(s, a, hint), ib = integral_at(s, b, ia.lo);
  hint = ia.lo;
  // A NaN end of a segment the window touches, counted on the segments ia.lo … ib.lo.
  const std::size_t last = std::min(ib.lo + 1, t.size() - 1);
  if (s.gaps[last] != s.gaps[ia.lo]) return std::nan("");
  return (ib.area - ia.area) / width;
}

}  // namespace

double window_mean(const SmoothableSeries& s, double x, double width) {
  std::size_t hint = 0;
  return window_mean_from(s, x, width, hint);
}

namespace {

// Squared differences of one pair at `shift`: their sum and the number of grid points counted,
// with the sums of the two sides' values and of their squares over those points.
struct Misfit {
  double sum = 0.0;
  std::size_t d = 0;
  double r = 0.0, rr = 0.0, o = 0.0, oo = 0.0;
};

Misfit pair_misfit(const AlignmentSamples& s, const SampledPair& p, double shift) {
  Misfit m;
  std::size_t hint = 0;
  for (std::size_t k = 0; k < s.grid.size() && k < p.ref.size(); ++k) {
    const double r = p.ref[k];
    if (!std::isfinite(r)) continue;
    const double o = window_mean_from(p.moved, s.other_start + s.grid[k] - shift, s.width, hint);
    if (!std::isfinite(o)) continue;
    ++m.d;
    m.sum += (r - o) * (r - o);
    m.r += r, m.rr += r * r, m.o += o, m.oo += o * o;
  }
  return m;
}

bool enough_common_points(std::size_t d) {
  return d > 0 && 2 * d >= static_cast<std::size_t>(kAlignGridPoints);
}

}  // namespace

AlignmentSamples sample_alignment(std::span<const ChannelPair> pairs, double ref_start, double span,
                                  double other_start, double width) {
  AlignmentSamples s;
  s.other_start = other_start;
  s.width = width > 0 && std::isfinite(width) ? width : 0.0;
  s.grid.resize(kAlignGridPoints);
  for (int k = 0; k < kAlignGridPoints; ++k) s.grid[k] = k * span / (kAlignGridPoints - 1);
  s.pairs.reserve(pairs.size());
  for (const ChannelPair& p : pairs) {
    SampledPair sp;
    const SmoothableSeries reference = make_smoothable(p.reference);
    sp.ref.resize(kAlignGridPoints);
    double sum = 0.0, lo = INFINITY, hi = -INFINITY;
    int count = 0;
    for (int k = 0; k < kAlignGridPoints; ++k) {
      sp.ref[k] = window_mean(reference, ref_start + s.grid[k], s.width);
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
    sp.moved = make_smoothable(p.moved);
    if (!enough_common_points(pair_misfit(s, sp, 0.0).d)) continue;
    s.pairs.push_back(std::move(sp));
  }
  return s;
}

double alignment_cost(const AlignmentSamples& s, double shift) {
  if (s.pairs.empty()) return INFINITY;
  double total = 0.0;
  for (const SampledPair& p : s.pairs) {
    const Misfit m = pair_misfit(s, p, shift);
    if (!enough_common_points(m.d)) return INFINITY;
    total += m.sum / static_cast<double>(m.d) / p.variance;
  }
  return total / static_cast<double>(s.pairs.size());
}

double unrelated_cost(const AlignmentSamples& s, double shift) {
  if (s.pairs.empty()) return INFINITY;
  double total = 0.0;
  for (const SampledPair& p : s.pairs) {
    const Misfit m = pair_misfit(s, p, shift);
    if (!enough_common_points(m.d)) return INFINITY;
    const double d = static_cast<double>(m.d);
    const double mr = m.r / d, mo = m.o / d;
    const double vr = std::max(0.0, m.rr / d - mr * mr), vo = std::max(0.0, m.oo / d - mo * mo);
    total += (vr + vo + (mr - mo) * (mr - mo)) / p.variance;
  }
  return total / static_cast<double>(s.pairs.size());
}

namespace {

// A best cost above this share of the unrelated values' cost lines up nothing.
constexpr double kAlignUnrelatedShare = 0.5;
// Another minimum, apart from the best one, nearly as good: its cost above the best by less
// than this share of the best (on a clean copy the best is about 0 and only another exact
// match rivals it; on noisy channels the best is the noise's own cost).
constexpr double kAlignRivalShare = 0.5;
// Two minima are apart when the coarse cost between them rises above the higher of the two by
// at least this share of the way from it to the unrelated values' cost.
constexpr double kAlignBarrierShare = 0.25;

// The shift's estimated standard error must be below this share of a fine step.
constexpr double kAlignPrecisionShare = 0.4;

struct Minimum {
  int coarse;          // index in the coarse scan
  double shift, cost;  // refined
};

// The lowest cost within one coarse step of `centre`: a scan of fine steps, then a
// golden-section search within one fine step of the best of them.
Minimum refine(const AlignmentSamples& s, int l, double centre, double centre_cost, double step) {
  const double fine = 2 * step / kAlignFineSteps;
  double at = centre, at_cost = centre_cost;
  for (int c = 0; c <= kAlignFineSteps; ++c) {
    const double shift = centre - step + fine * c;
    const double cost = alignment_cost(s, shift);
    if (cost < at_cost) {
      at_cost = cost;
      at = shift;
    }
  }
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
  return {l, at, at_cost};
}

}  // namespace

std::optional<double> find_time_offset(std::span<const ChannelPair> pairs, double ref_start,
                                       double span, double other_start, double max_shift) {
  if (pairs.empty() || !(span > 0) || !(max_shift > 0) || !std::isfinite(span) ||
      !std::isfinite(max_shift))
    return std::nullopt;
  const double step = 2 * max_shift / kAlignCoarseSteps;
  // The coarse scan sees both sides through a mean two steps wide, so that a minimum of a fast
  // channel, narrower than the step, still shows at the nearest coarse shift; the fine scan
  // through a mean a quarter of a step wide.
  const AlignmentSamples coarse_samples =
      sample_alignment(pairs, ref_start, span, other_start, kAlignCoarseWidth * step);
  const AlignmentSamples fine_samples =
      sample_alignment(pairs, ref_start, span, other_start, kAlignFineWidth * step);
  if (coarse_samples.pairs.empty() || fine_samples.pairs.empty()) return std::nullopt;

  std::vector<double> coarse(kAlignCoarseSteps + 1);
  for (int l = 0; l <= kAlignCoarseSteps; ++l)
    coarse[l] = alignment_cost(coarse_samples, -max_shift + step * l);
  // The coarse scan's local minima, lowest first: on a track that repeats one lap later
  // matches almost as well, so the lowest coarse shift is not always beside the best one.
  // Each of the lowest few is refined.
  std::vector<int> lows;
  for (int l = 0; l <= kAlignCoarseSteps; ++l) {
    if (!std::isfinite(coarse[l])) continue;
    const bool below_left = l == 0 || !(coarse[l - 1] < coarse[l]);
    const bool below_right = l == kAlignCoarseSteps || !(coarse[l + 1] <= coarse[l]);
    if (below_left && below_right) lows.push_back(l);
  }
  if (lows.empty()) return std::nullopt;
  std::sort(lows.begin(), lows.end(), [&](int a, int b) { return coarse[a] < coarse[b]; });
  if (lows.size() > kAlignRefinedMinima) lows.resize(kAlignRefinedMinima);

  std::vector<Minimum> minima;
  for (int l : lows) {
    const double centre = -max_shift + step * l;
    minima.push_back(refine(fine_samples, l, centre, alignment_cost(fine_samples, centre), step));
  }
  const Minimum best =
      *std::min_element(minima.begin(), minima.end(),
                        [](const Minimum& a, const Minimum& b) { return a.cost < b.cost; });
  if (!std::isfinite(best.cost)) return std::nullopt;
  // A best shift in the outermost coarse step: the cost still falls towards the end of the
  // search, which is no alignment to apply.
  if (std::fabs(best.shift) >= max_shift - step * (1.0 - 1e-9)) return std::nullopt;

  // The best shift must stand clearly apart: well below the cost of unrelated values, and
  // with no other minimum, separated from it by a rise of the cost, nearly as good.
  const double unrelated = unrelated_cost(fine_samples, best.shift);
  if (!(best.cost <= kAlignUnrelatedShare * unrelated)) return std::nullopt;
  const double coarse_unrelated = unrelated_cost(coarse_samples, -max_shift + step * best.coarse);
  for (const Minimum& m : minima) {
    if (m.coarse == best.coarse || !std::isfinite(m.cost)) continue;
    if (m.cost - best.cost >= kAlignRivalShare * best.cost) continue;
    const int a = std::min(m.coarse, best.coarse), b = std::max(m.coarse, best.coarse);
    const double higher = std::max(coarse[a], coarse[b]);
    double barrier = higher;
    for (int l = a; l <= b; ++l)
      if (std::isfinite(coarse[l])) barrier = std::max(barrier, coarse[l]);
    if (barrier - higher >= kAlignBarrierShare * (coarse_unrelated - higher)) return std::nullopt;
  }
  // Its precision: near the best the cost rises as c0 + k d^2, and a least-squares shift over n
  // independent points has the standard error sqrt(c0 / (n k)). Points closer than the mean's
  // width are not independent. A shift known to less than half a fine step is no result.
  const double fine = 2 * step / kAlignFineSteps;
  const double h = std::max(fine, 0.25 * fine_samples.width);
  const double curvature = (alignment_cost(fine_samples, best.shift - h) +
                            alignment_cost(fine_samples, best.shift + h) - 2 * best.cost) /
                           (2 * h * h);
  const double spacing = span / (kAlignGridPoints - 1);
  const double points = static_cast<double>(kAlignGridPoints * fine_samples.pairs.size()) *
                        std::min(1.0, spacing / std::max(fine_samples.width, 1e-300));
  const double error = std::sqrt(std::max(best.cost, 0.0) / (points * curvature));
  if (!(curvature > 0) || !(error <= kAlignPrecisionShare * fine)) return std::nullopt;
  return best.shift;
}

}  // namespace tv
