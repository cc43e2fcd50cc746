/*
 * Thins a curve's samples to a few points per bucket of the visible X range, keeping each bucket's
 * extremes. decimate_curve compares the curve's cache with the request and calls decimate_samples
 * only when they differ; curve_cache_stale makes the same comparison for a whole window without
 * computing. The two checks have to stay alike, or a window is reported stale after being
 * prepared. Times in the cache already carry the curve's X shift.
 */
#include "plot/decimate.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tv {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kEps = 0x1p-52;

inline bool finite(double v) { return std::isfinite(v); }
}  // namespace

// Indices for ascending times: lower is the first sample at or after lo, upper one past the last
// at or before hi. Times 0, 1, 2, 3 with lo 1 and hi 2 give 1 and 3.
SampleBounds sample_bounds(std::span<const double> t, double lo, double hi) {
  SampleBounds b;
  b.lower = static_cast<std::size_t>(std::lower_bound(t.begin(), t.end(), lo) - t.begin());
  b.upper = static_cast<std::size_t>(std::upper_bound(t.begin(), t.end(), hi) - t.begin());
  return b;
}

CurveSamples curve_samples(const PlotCurve& curve, const Dataset& ds) {
  std::span<const double> t = curve_times(curve, ds);
  std::span<const double> v = curve_values(curve, ds);
  const std::size_t n = std::min(t.size(), v.size());
  return {t.first(n), v.first(n)};
}

void decimate_samples(std::span<const double> times, std::span<const double> values, double s,
                      std::uint64_t bucket_request, double x_min, double x_max, DecimationCache& out) {
  out.filled = true;
  out.x_min = x_min;
  out.x_max = x_max;
  out.bucket_request = bucket_request;
  out.shift = s;
  out.points.clear();
  double vis_lo = std::numeric_limits<double>::infinity(), vis_hi = -vis_lo;

  const std::size_t n = std::min(times.size(), values.size());
  const double* T = times.data();
  const double* V = values.data();
  std::size_t start = 0, end = 0;
  if (n > 0) {
    const SampleBounds b = sample_bounds(times.first(n), x_min - s, x_max - s);
    // One sample is kept on either side of the view, so the line runs on to its edges: bounds 3
    // and 6 of 10 samples give start 2 and end 7.
    start = b.lower == 0 ? 0 : b.lower - 1;
    end = std::min(std::max(b.lower, b.upper) + 1, n);
  }
  const std::uint64_t buckets = std::clamp(bucket_request, kMinBuckets, kMaxBuckets);
  const std::size_t count = end - start;

  // A bucket can emit four samples, so up to this count every sample is kept as it is.
  if (count <= 4 * buckets) {
    out.points.reserve(count);
    for (std::size_t i = start; i < end; ++i) {
      const double v = V[i];
      if (finite(v)) vis_lo = std::min(vis_lo, v), vis_hi = std::max(vis_hi, v);
      out.points.push_back({T[i] + s, v});
    }
  } else {
    out.points.reserve(4 * buckets + 8);
    const double B = static_cast<double>(buckets);
    const double t0 = T[start];
    const double span = std::max(T[end - 1] - t0, kEps);
    std::size_t i = start;
    while (i < end) {
      // The last sample would land in bucket B, hence the limit. With t0 0, span 10 and B 100,
      // time 0.25 gives 2.5, so bucket 2, which ends at 0.3.
      double kf = std::min((T[i] - t0) / span * B, B - 1.0);
      if (!(kf >= 0.0)) kf = 0.0;  // a NaN time or one before t0
      const double bucket_end = t0 + span * (std::floor(kf) + 1.0) / B;
      std::size_t imin = i, imax = i;
      double vmin = V[i], vmax = V[i];
      bool bad = !finite(V[i]);
      std::size_t j = i + 1;
      for (; j < end && !(T[j] > bucket_end); ++j) {
        const double v = V[j];
        if (!finite(v)) {
          bad = true;
          continue;
        }
        // A non-finite first sample gives way to the first finite one.
        if (v < vmin || !finite(vmin)) vmin = v, imin = j;
        if (v > vmax || !finite(vmax)) vmax = v, imax = j;
      }
      if (finite(vmin)) vis_lo = std::min(vis_lo, vmin);
      if (finite(vmax)) vis_hi = std::max(vis_hi, vmax);
      const std::size_t last = j - 1;
      std::size_t emitted = static_cast<std::size_t>(-1);
      auto emit = [&](std::size_t k) {
        if (k == emitted) return;
        out.points.push_back({T[k] + s, V[k]});
        emitted = k;
      };
      // Samples go out in index order and a repeat is skipped: first 4, minimum 4, maximum 7 and
      // last 9 emit 4, 7, 9.
      emit(i);
      emit(std::min(imin, imax));
      emit(std::max(imin, imax));
      emit(last);
      if (bad) out.points.push_back({T[last] + s, kNaN});
      i = j;
    }
  }
  out.visible_min = vis_lo;
  out.visible_max = vis_hi;
  out.source_len = values.size();
}

const DecimationCache& decimate_curve(const PlotCurve& curve, const Dataset& ds,
                                      std::uint64_t bucket_request, double x_min, double x_max) {
  DecimationCache& c = curve.decimation;
  const std::uint64_t len = curve_values(curve, ds).size();
  if (c.filled && c.x_min == x_min && c.x_max == x_max && c.bucket_request == bucket_request &&
      c.shift == curve.shift_x && c.source_len == len)
    return c;
  const CurveSamples smp = curve_samples(curve, ds);
  decimate_samples(smp.t, smp.v, curve.shift_x, bucket_request, x_min, x_max, c);
  // decimate_samples saw the values cut to the times' length; the full length is stored because
  // both cache checks compare that.
  c.source_len = len;
  return c;
}

bool curve_cache_stale(const PlotWindow& w, const Dataset& ds) {
  if (w.kind != WindowKind::Time) return false;
  for (const PlotCurve& c : w.curves) {
    if (c.hidden) continue;
    const DecimationCache& d = c.decimation;
    if (!d.filled || d.x_min != w.x_range.first || d.x_max != w.x_range.second ||
        d.bucket_request != w.width_px || d.shift != c.shift_x ||
        d.source_len != curve_values(c, ds).size())
      return true;
  }
  return false;
}

}  // namespace tv
