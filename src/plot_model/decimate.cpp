#include "plot_model/decimate.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tv {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kEps = 0x1p-52;

inline bool finite(double v) { return std::isfinite(v); }

// The first index in [from, end) whose time is past `limit`, or `end`, T[from - 1] being taken
// as not past it. The search starts at `from - 1 + hint` (the previous bucket's size, so that
// regular sampling costs a probe or two near the answer) and gallops from there, instead of
// reading every time. Times are ascending; a NaN time is taken as not past the limit.
std::size_t bucket_stop(const double* T, std::size_t from, std::size_t end, double limit,
                        std::size_t hint) {
  std::size_t lo = from - 1, hi = end;  // T[lo] not past; T[hi] past, or hi = end
  const std::size_t q = lo + std::max<std::size_t>(hint, 1);
  if (q < end) {
    if (T[q] > limit) {
      hi = q;
      // Gallop back towards lo.
      for (std::size_t step = 1; hi - lo > step; step *= 2) {
        if (!(T[hi - step] > limit)) {
          lo = hi - step;
          break;
        }
        hi -= step;
      }
    } else {
      lo = q;
    }
  }
  if (hi == end) {
    // Gallop forward from lo.
    for (std::size_t step = 1; lo + step < end; step *= 2) {
      if (T[lo + step] > limit) {
        hi = lo + step;
        break;
      }
      lo += step;
    }
  }
  while (hi - lo > 1) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (T[mid] > limit)
      hi = mid;
    else
      lo = mid;
  }
  return hi;
}

struct BucketScan {
  double lo, hi;            // smallest and largest finite value; lo > hi when there is none
  std::size_t imin, imax;   // their first samples; the bucket's first sample when none
  bool bad;                 // some value is not finite
};

// The first index in [i, j) holding v (present in the range).
std::size_t first_equal(const double* V, std::size_t i, std::size_t j, double v) {
  std::size_t m = i;
#if defined(__SSE2__)
  const __m128d x = _mm_set1_pd(v);
  for (; m + 4 <= j; m += 4) {
    const int a = _mm_movemask_pd(_mm_cmpeq_pd(_mm_loadu_pd(V + m), x));
    const int b = _mm_movemask_pd(_mm_cmpeq_pd(_mm_loadu_pd(V + m + 2), x));
    if (a | b) return m + (a & 1 ? 0 : a & 2 ? 1 : b & 1 ? 2 : 3);
  }
#endif
  for (; m < j; ++m)
    if (V[m] == v) return m;
  return i;
}

// Extremes of V[i, j): a branch-free pass (two lanes at a time where the processor has them),
// then the first samples holding them, found in data the first pass has just brought into the
// cache.
BucketScan scan_bucket(const double* V, std::size_t i, std::size_t j) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double big = std::numeric_limits<double>::max();
  double lo = inf, hi = -inf;
  bool bad = false;
  if (j - i < kValueBlock) {
    // The few samples at a bucket's edges: one plain pass keeping the first extremes.
    BucketScan r{inf, -inf, i, i, false};
    for (std::size_t k = i; k < j; ++k) {
      const double a = V[k];
      if (!(std::fabs(a) <= big)) {
        r.bad = true;
        continue;
      }
      if (a < r.lo) r.lo = a, r.imin = k;
      if (a > r.hi) r.hi = a, r.imax = k;
    }
    return r;
  }
  std::size_t k = i;
#if defined(__SSE2__)
  {
    const __m128d vinf = _mm_set1_pd(inf), vninf = _mm_set1_pd(-inf), vbig = _mm_set1_pd(big);
    const __m128d absmask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
    __m128d lo0 = vinf, lo1 = vinf, hi0 = vninf, hi1 = vninf;
    __m128d all_finite = _mm_castsi128_pd(_mm_set1_epi64x(-1));
    for (; k + 4 <= j; k += 4) {
      const __m128d a = _mm_loadu_pd(V + k), b = _mm_loadu_pd(V + k + 2);
      const __m128d fa = _mm_cmple_pd(_mm_and_pd(a, absmask), vbig);  // false for NaN and ±inf
      const __m128d fb = _mm_cmple_pd(_mm_and_pd(b, absmask), vbig);
      all_finite = _mm_and_pd(all_finite, _mm_and_pd(fa, fb));
      lo0 = _mm_min_pd(lo0, _mm_or_pd(_mm_and_pd(fa, a), _mm_andnot_pd(fa, vinf)));
      lo1 = _mm_min_pd(lo1, _mm_or_pd(_mm_and_pd(fb, b), _mm_andnot_pd(fb, vinf)));
      hi0 = _mm_max_pd(hi0, _mm_or_pd(_mm_and_pd(fa, a), _mm_andnot_pd(fa, vninf)));
      hi1 = _mm_max_pd(hi1, _mm_or_pd(_mm_and_pd(fb, b), _mm_andnot_pd(fb, vninf)));
    }
    alignas(16) double l[2], h[2];
    _mm_store_pd(l, _mm_min_pd(lo0, lo1));
    _mm_store_pd(h, _mm_max_pd(hi0, hi1));
    lo = std::min(l[0], l[1]);
    hi = std::max(h[0], h[1]);
    bad = _mm_movemask_pd(all_finite) != 3;
  }
#endif
  for (; k < j; ++k) {
    const double a = V[k];
    if (std::fabs(a) <= big) {
      lo = std::min(lo, a);
      hi = std::max(hi, a);
    } else {
      bad = true;
    }
  }
  BucketScan r{lo, hi, i, i, bad};
  if (r.lo <= r.hi) {
    r.imin = first_equal(V, i, j, r.lo);
    r.imax = first_equal(V, i, j, r.hi);
  }
  return r;
}
// b follows a in time: the extremes of both, earlier samples winning ties.
void merge_scan(BucketScan& a, const BucketScan& b) {
  a.bad = a.bad || b.bad;
  if (!(b.lo <= b.hi)) return;
  if (!(a.lo <= a.hi)) {
    a.lo = b.lo, a.imin = b.imin, a.hi = b.hi, a.imax = b.imax;
    return;
  }
  if (b.lo < a.lo) a.lo = b.lo, a.imin = b.imin;
  if (b.hi > a.hi) a.hi = b.hi, a.imax = b.imax;
}

// A block or group summary starting at sample `at`, as a scan.
BucketScan block_scan(const ValueBlock& k, std::size_t at) {
  return BucketScan{k.lo, k.hi, at + k.imin, at + k.imax, k.bad};
}

// scan_bucket over V[i, j), reading the summaries for the whole blocks and groups inside.
BucketScan scan_bucket_blocks(const double* V, std::size_t i, std::size_t j, const ValueBlocks* vb) {
  constexpr std::size_t G = kValueBlock * kValueGroup;
  if (!vb || j - i < 2 * kValueBlock) return scan_bucket(V, i, j);
  const std::size_t b0 = (i + kValueBlock - 1) / kValueBlock, b1 = j / kValueBlock;
  if (b0 >= b1) return scan_bucket(V, i, j);
  BucketScan r = scan_bucket(V, i, b0 * kValueBlock);
  if (!(r.lo <= r.hi)) r.imin = r.imax = i;
  // Whole groups between the blocks at either end.
  const std::size_t g0 = (b0 + kValueGroup - 1) / kValueGroup, g1 = b1 / kValueGroup;
  const std::size_t head_end = g0 < g1 ? g0 * kValueGroup : b1;
  for (std::size_t b = b0; b < head_end; ++b) merge_scan(r, block_scan(vb->blocks[b], b * kValueBlock));
  if (g0 < g1) {
    for (std::size_t g = g0; g < g1; ++g) merge_scan(r, block_scan(vb->groups[g], g * G));
    for (std::size_t b = g1 * kValueGroup; b < b1; ++b)
      merge_scan(r, block_scan(vb->blocks[b], b * kValueBlock));
  }
  if (b1 * kValueBlock < j) merge_scan(r, scan_bucket(V, b1 * kValueBlock, j));
  if (!(r.lo <= r.hi)) r.imin = r.imax = i;
  return r;
}

}  // namespace

std::shared_ptr<const ValueBlocks> build_value_blocks(std::span<const double> values,
                                                     const std::function<bool()>& stop) {
  if (values.size() < 8 * kValueBlock) return nullptr;
  auto vb = std::make_shared<ValueBlocks>();
  vb->values = values.data();
  vb->size = values.size();
  const std::size_t whole = values.size() / kValueBlock;
  vb->blocks.reserve(whole);
  for (std::size_t b = 0; b < whole; ++b) {
    if (stop && b % 4096 == 0 && stop()) return nullptr;  // every 64 Ki samples
    const std::size_t at = b * kValueBlock;
    const BucketScan s = scan_bucket(values.data(), at, at + kValueBlock);
    vb->blocks.push_back({s.lo, s.hi, static_cast<std::uint8_t>(s.imin - at),
                          static_cast<std::uint8_t>(s.imax - at), s.bad});
  }
  constexpr std::size_t G = kValueBlock * kValueGroup;
  static_assert(G <= 256, "offsets inside a group are bytes");
  const std::size_t groups = whole / kValueGroup;
  vb->groups.reserve(groups);
  for (std::size_t g = 0; g < groups; ++g) {
    const std::size_t at = g * G;
    BucketScan s = block_scan(vb->blocks[g * kValueGroup], at);
    for (std::size_t b = g * kValueGroup + 1; b < (g + 1) * kValueGroup; ++b)
      merge_scan(s, block_scan(vb->blocks[b], b * kValueBlock));
    if (!(s.lo <= s.hi)) s.imin = s.imax = at;
    vb->groups.push_back({s.lo, s.hi, static_cast<std::uint8_t>(s.imin - at),
                          static_cast<std::uint8_t>(s.imax - at), s.bad});
  }
  return vb;
}

ValueExtremes value_extremes(std::span<const double> values, std::size_t first, std::size_t last,
                             const ValueBlocks* blocks) {
  last = std::min(last, values.size());
  constexpr double inf = std::numeric_limits<double>::infinity();
  if (first >= last) return {inf, -inf, first, first};
  const BucketScan s = scan_bucket_blocks(values.data(), first, last, blocks);
  return {s.lo, s.hi, s.imin, s.imax};
}

const ValueBlocks* matching_blocks(const std::shared_ptr<const ValueBlocks>& blocks,
                                   std::span<const double> values) {
  const ValueBlocks* vb = blocks.get();
  return vb && vb->values == values.data() && vb->size == values.size() ? vb : nullptr;
}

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
                      std::uint64_t bucket_request, double x_min, double x_max, DecimationCache& out,
                      const ValueBlocks* blocks) {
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
    start = b.lower == 0 ? 0 : b.lower - 1;
    end = std::min(std::max(b.lower, b.upper) + 1, n);
  }
  const std::uint64_t buckets = std::clamp(bucket_request, kMinBuckets, kMaxBuckets);
  const std::size_t count = end - start;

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
    std::size_t hint = 1;
    while (i < end) {
      double kf = std::min((T[i] - t0) / span * B, B - 1.0);
      if (!(kf >= 0.0)) kf = 0.0;  // a NaN time or one before t0
      const double bucket_end = t0 + span * (std::floor(kf) + 1.0) / B;
      const std::size_t j = bucket_stop(T, i + 1, end, bucket_end, hint);
      hint = j - i;
      const BucketScan b = scan_bucket_blocks(V, i, j, blocks);
      if (b.lo <= b.hi) {
        vis_lo = std::min(vis_lo, b.lo);
        vis_hi = std::max(vis_hi, b.hi);
      }
      const std::size_t last = j - 1;
      std::size_t emitted = static_cast<std::size_t>(-1);
      auto emit = [&](std::size_t k) {
        if (k == emitted) return;
        out.points.push_back({T[k] + s, V[k]});
        emitted = k;
      };
      emit(i);
      emit(std::min(b.imin, b.imax));
      emit(std::max(b.imin, b.imax));
      emit(last);
      if (b.bad) out.points.push_back({T[last] + s, kNaN});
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
  // The summaries serve only the values they were made for.
  const std::span<const double> all = curve_values(curve, ds);
  const std::shared_ptr<const ValueBlocks> blocks = curve_value_blocks(curve);
  decimate_samples(smp.t, smp.v, curve.shift_x, bucket_request, x_min, x_max, c,
                   matching_blocks(blocks, all));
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
