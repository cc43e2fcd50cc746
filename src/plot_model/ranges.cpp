/*
 * Works out what the plots show from the curves' samples: Y ranges, area bands, statistics rows
 * and overlay points. X ranges come in plot time; a curve's shift is subtracted before its samples
 * are searched and added again to times handed out. Visible extremes are taken from the decimation
 * cache when it fits the request, so decimating first spares a scan of the samples. Where no
 * finite extremes are found, the range falls back to the full one and finally to 0 … 1.
 */
#include "plot_model/ranges.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/utf.h"
#include "plot_model/decimate.h"

namespace tv {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// The gap between 1 and the next double, used below as the smallest divisor so that an empty span
// does not divide by zero.
constexpr double kEps = 0x1p-52;

bool finite_increasing(ValueRange r) {
  return std::isfinite(r.first) && std::isfinite(r.second) && r.second > r.first;
}

// A flat stretch at v shown as v ± max(|v| × 5 %, 0.5).
ValueRange widen_flat(double v) {
  // For 100 the half height is 5, giving 95 … 105; for 2 the 5 % is only 0.1, so 0.5 applies and
  // gives 1.5 … 2.5. The floor also keeps the range open at 0.
  const double h = std::max(std::fabs(v) * 0.05, 0.5);
  return {v - h, v + h};
}

}  // namespace

// A reversed pair also gives (0, 1), which covers the infinite start values of a search that met
// no value.
ValueRange shown_value_range(double lo, double hi) {
  if (finite_increasing({lo, hi})) return {lo, hi};
  if (std::isfinite(lo) && lo == hi) return widen_flat(lo);
  return {0.0, 1.0};
}

namespace {

// The samples [first, last) of a request, without the drawing margin.
struct Visible {
  CurveSamples s;
  std::size_t first = 0, last = 0;
};

Visible visible_samples(const PlotCurve& curve, const Dataset& ds, double x_min, double x_max) {
  Visible v{curve_samples(curve, ds)};
  // The bounds are moved into the curve's own time: with a shift of 2, a request for 10 … 12 reads
  // the samples at 8 … 10.
  const SampleBounds b = sample_bounds(v.s.t, x_min - curve.shift_x, x_max - curve.shift_x);
  v.first = b.lower;
  // Keeps last from falling below first, so an empty request is an empty range.
  v.last = std::max(b.lower, b.upper);
  return v;
}

// The smallest and largest finite value over the request: from the decimation cache when it
// was made for this range and shift, else from the samples.
ValueRange visible_extremes(const PlotCurve& curve, const Dataset& ds, double x_min, double x_max) {
  const DecimationCache& c = curve.decimation;
  // Exact comparison is meant: any change of range or shift selects other samples, and the cached
  // extremes would belong to the old ones.
  if (c.filled && c.x_min == x_min && c.x_max == x_max && c.shift == curve.shift_x)
    return {c.visible_min, c.visible_max};
  const Visible v = visible_samples(curve, ds, x_min, x_max);
  const ValueExtremes e = value_extremes(
      v.s.v, v.first, v.last, matching_blocks(curve_value_blocks(curve), curve_values(curve, ds)));
  return {e.lo, e.hi};
}

// Smallest value_min and largest value_max over every curve with values, widened when flat.
ValueRange full_range(const PlotWindow& w) {
  // Hidden curves count here, unlike in shared_visible_range. With no values at all lo stays above
  // hi, and shown_value_range turns that into (0, 1).
  double lo = kInf, hi = -kInf;
  for (const PlotCurve& c : w.curves) {
    if (!std::isnan(c.value_min)) lo = std::min(lo, c.value_min);
    if (!std::isnan(c.value_max)) hi = std::max(hi, c.value_max);
  }
  return shown_value_range(lo, hi);
}

// The curve's whole range, a constant curve's widened around its value.
ValueRange full_curve_range(const PlotCurve& curve) {
  if (curve.value_min == curve.value_max) return widen_flat(curve.value_min);
  return {curve.value_min, curve.value_max};
}

}  // namespace

ValueRange curve_value_range(const PlotCurve& curve, const Dataset& ds, double x_min,
                             double x_max) {
  // The full and fixed modes return without reading samples and ignore the X range; only
  // AutoVisible goes on below the switch.
  switch (curve.y_mode.kind) {
    case CurveYMode::Kind::AutoFull:
      return full_curve_range(curve);
    case CurveYMode::Kind::Fixed:
      return {curve.y_mode.min, curve.y_mode.max};
    case CurveYMode::Kind::AutoVisible:
      break;
  }
  const auto [lo, hi] = visible_extremes(curve, ds, x_min, x_max);
  // No finite value lies in view, for instance when panned past the data, so the whole curve sets
  // the range.
  if (!std::isfinite(lo) || !std::isfinite(hi)) return full_curve_range(curve);
  if (hi > lo) return {lo, hi};
  return widen_flat(lo);
}

ValueRange shared_visible_range(const PlotWindow& w, const Dataset& ds, double x_min,
                                double x_max) {
  double lo = kInf, hi = -kInf;
  for (const PlotCurve& c : w.curves) {
    if (c.hidden) continue;
    const auto [a, b] = visible_extremes(c, ds, x_min, x_max);
    // A NaN extreme fails the comparison inside std::min and std::max, so it leaves the range of
    // the other curves as it was.
    lo = std::min(lo, a);
    hi = std::max(hi, b);
  }
  // Also reached when every curve is hidden, as lo and hi then keep their infinite start values.
  if (!std::isfinite(lo) || !std::isfinite(hi)) return full_range(w);
  if (hi > lo) return {lo, hi};
  return widen_flat(lo);
}

std::vector<ValueRange> curve_y_ranges(const PlotWindow& w, const Dataset& ds, double x_min,
                                       double x_max) {
  const YLayout::Kind k = w.y_layout.kind;
  const bool shared = k == YLayout::Kind::SharedAuto || k == YLayout::Kind::SharedAutoVisible ||
                      k == YLayout::Kind::SharedFixed;
  // Sharing takes effect only with two or more areas; with fewer, each curve uses its own Y mode
  // even when the layout kind is a shared one.
  if (shared && w.area_heights.size() >= 2) {
    ValueRange r;
    if (k == YLayout::Kind::SharedAuto)
      r = full_range(w);
    else if (k == YLayout::Kind::SharedAutoVisible)
      r = shared_visible_range(w, ds, x_min, x_max);
    else
      r = {w.y_layout.min, w.y_layout.max};
    // The one range is repeated so that callers can index by curve in both cases.
    return std::vector<ValueRange>(w.curves.size(), r);
  }
  std::vector<ValueRange> out;
  out.reserve(w.curves.size());
  for (const PlotCurve& c : w.curves) out.push_back(curve_value_range(c, ds, x_min, x_max));
  return out;
}

// Pending values hold a curve back in every layout. A range still being worked out does so only
// with `slots`, and only where that range comes from the full extremes.
std::vector<bool> curves_waiting(const PlotWindow& w, bool slots) {
  std::vector<bool> out(w.curves.size(), false);
  // The test for two areas must agree with curve_y_ranges, or a curve would wait for a range other
  // than the one it is drawn with.
  const bool shared_full =
      w.y_layout.kind == YLayout::Kind::SharedAuto && w.area_heights.size() >= 2;
  const bool any_preparing = std::any_of(w.curves.begin(), w.curves.end(), [](const PlotCurve& c) {
    return c.range_state == CurveRangeState::Preparing;
  });
  const bool shared =
      w.area_heights.size() >= 2 && (w.y_layout.kind == YLayout::Kind::SharedAutoVisible ||
                                     w.y_layout.kind == YLayout::Kind::SharedFixed);
  for (std::size_t i = 0; i < w.curves.size(); ++i) {
    const PlotCurve& c = w.curves[i];
    if (c.values_pending) {
      out[i] = true;
    } else if (slots) {
      // The shared range mixes the extremes of all curves, so one curve still preparing holds back
      // the whole window.
      if (shared_full)
        out[i] = any_preparing;
      else if (!shared)
        out[i] = c.range_state == CurveRangeState::Preparing &&
                 c.y_mode.kind == CurveYMode::Kind::AutoFull;
    }
  }
  return out;
}

// Heights are shares of their sum, laid from the top down: 1 and 3 give 0.75 … 1 for area 0 and 0
// … 0.75 for area 1. No heights give one band over the full 0 … 1.
std::vector<ValueRange> area_bands(std::span<const float> area_heights) {
  std::vector<double> h;
  // The floor keeps an area of zero or negative height visible and the total above zero.
  for (float a : area_heights) h.push_back(std::max(static_cast<double>(a), 0.05));
  if (h.empty()) h.push_back(1.0);
  double total = 0.0;
  for (double x : h) total += x;
  std::vector<ValueRange> out;
  double before = 0.0;
  for (double x : h) {
    out.push_back({1.0 - (before + x) / total, 1.0 - before / total});
    before += x;
  }
  return out;
}

std::string curve_label(const PlotCurve& curve, const Dataset& ds) {
  if (curve.channel_index >= ds.channels.size()) return {};
  const Channel& ch = ds.channels[curve.channel_index];
  if (ch.cal) {
    const std::string_view unit = trim_unicode(ch.cal->unit);
    if (!unit.empty()) return ch.name + " [" + std::string(unit) + "]";
  }
  return ch.name;
}

MinMaxSource minmax_source(const PlotCurve& curve, const Dataset& ds, XRange range, bool all) {
  Visible v;
  // The whole series needs no search by time, so the range is ignored here.
  if (all) {
    v.s = curve_samples(curve, ds);
    v.first = 0;
    v.last = v.s.v.size();
  } else {
    v = visible_samples(curve, ds, range.first, range.second);
  }
  return {curve_label(curve, ds), curve.color, curve.shift_x, v.s.t, v.s.v, v.first, v.last,
          curve.display_values};
}

std::vector<MinMaxSource> minmax_sources(const PlotWindow& w, const Dataset& ds, XRange range,
                                         bool all) {
  std::vector<MinMaxSource> out;
  for (const PlotCurve& c : w.curves)
    if (!c.hidden) out.push_back(minmax_source(c, ds, range, all));
  return out;
}

std::optional<MinMaxRow> minmax_row_of(const MinMaxSource& src) {
  const std::span<const double> t = src.t, vals = src.v;
  double sum = 0.0, sum_abs = 0.0;
  // The two indices mean something only once n is above 0; the n == 0 tests make the first finite
  // value both minimum and maximum.
  std::size_t n = 0, imin = 0, imax = 0;
  for (std::size_t i = src.first; i < src.last; ++i) {
    const double x = vals[i];
    if (!std::isfinite(x)) continue;
    // Strict comparison keeps the earliest of equal values: 2, 5, 5 reports its maximum at the
    // second sample.
    if (n == 0 || x < vals[imin]) imin = i;
    if (n == 0 || x > vals[imax]) imax = i;
    sum += x;
    sum_abs += std::fabs(x);
    ++n;
  }
  if (n == 0) return std::nullopt;
  const double count = static_cast<double>(n);
  const double mean = sum / count;
  // Second pass about the mean: exact for a small spread around a large mean (a latitude),
  // where the mean of squares minus the squared mean cancels to noise.
  double ss = 0.0;
  for (std::size_t i = src.first; i < src.last; ++i) {
    const double x = vals[i];
    if (std::isfinite(x)) ss += (x - mean) * (x - mean);
  }
  MinMaxRow row;
  row.label = src.label;
  row.min = vals[imin];
  // Sample times are in the curve's own time; the shift brings them back to the time shown on the
  // plot.
  row.t_min = t[imin] + src.shift;
  row.max = vals[imax];
  row.t_max = t[imax] + src.shift;
  row.mean = mean;
  row.mean_abs = sum_abs / count;
  // Divides by the count, not the count less one: the values 1 and 3 have mean 2 and deviation 1.
  row.std_dev = std::sqrt(std::max(ss / count, 0.0));
  row.count = n;
  row.colour = src.colour;
  return row;
}

std::optional<MinMaxRow> minmax_row(const PlotCurve& curve, const Dataset& ds, XRange range,
                                    bool all) {
  return minmax_row_of(minmax_source(curve, ds, range, all));
}

std::vector<MinMaxRow> collect_minmax_rows(const PlotWindow& w, const Dataset& ds, XRange range,
                                           bool all) {
  std::vector<MinMaxRow> rows;
  // A curve without finite values gives no row, so a row's position does not tell its curve; the
  // label and colour do.
  for (const MinMaxSource& s : minmax_sources(w, ds, range, all))
    if (auto r = minmax_row_of(s)) rows.push_back(std::move(*r));
  return rows;
}

double snap_to_sample(std::span<const PlotCurve> curves, const Dataset& ds, double t) {
  const PlotCurve* best = nullptr;
  std::size_t most = 0;
  for (const PlotCurve& c : curves) {
    if (c.hidden) continue;
    const std::size_t n = curve_values(c, ds).size();
    // With equal counts the later curve wins.
    if (!best || n >= most) best = &c, most = n;
  }
  if (!best) return t;
  const CurveSamples s = curve_samples(*best, ds);
  if (s.t.empty()) return t;
  const double want = t - best->shift_x;
  // Finds the first sample at or after the wanted time, which needs the times in ascending order.
  // Times outside the series go to its first or last sample.
  const auto it = std::lower_bound(s.t.begin(), s.t.end(), want);
  double at;
  if (it == s.t.end()) {
    at = s.t.back();
  } else if (it == s.t.begin()) {
    at = *it;
  } else {
    const double later = *it, earlier = *(it - 1);
    // An exact tie goes to the earlier sample: 1.5 between samples at 1 and 2 gives 1.
    at = (later - want) < (want - earlier) ? later : earlier;
  }
  return at + best->shift_x;
}

std::vector<PlotXY> psd_plot_points(std::span<const double> freqs, std::span<const double> powers,
                                    IndexRange range, bool db) {
  // Cut to the shorter series; a first index at or past this end gives no points.
  const std::size_t last = std::min({range.last, freqs.size(), powers.size()});
  std::vector<PlotXY> out;
  for (std::size_t i = range.first; i < last; ++i) {
    // In dB a power of 100 becomes 20; without `db` the power is passed on unchanged.
    const double p = powers[i];
    // Zero, negative and NaN powers sit on the −300 dB floor.
    out.push_back({freqs[i], db ? 10.0 * std::log10(p > 1e-30 ? p : 1e-30) : p});
  }
  return out;
}

std::vector<PlotXY> normalise_overlay(std::span<const double> xs, std::span<const double> ys,
                                      IndexRange range, std::optional<ValueRange> x_norm,
                                      ValueRange y_range, ValueRange y_slot) {
  const std::size_t last = std::min({range.last, xs.size(), ys.size()});
  // With a flat y_range, a value equal to its lower end still maps to the bottom of the slot.
  const double ys_span = std::max(y_range.second - y_range.first, kEps);
  const double slot = y_slot.second - y_slot.first;
  std::vector<PlotXY> out;
  for (std::size_t i = range.first; i < last; ++i) {
    double x = xs[i];
    const double y = ys[i];
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    // Over an x_norm of 10 … 20, an x of 15 becomes 0.5.
    if (x_norm) x = (x - x_norm->first) / std::max(x_norm->second - x_norm->first, kEps);
    // With y_range 0 … 10 and slot 0.5 … 1, a y of 5 lands at 0.75. Nothing is clamped, so values
    // beyond y_range fall outside the slot.
    out.push_back({x, y_slot.first + (y - y_range.first) / ys_span * slot});
  }
  return out;
}

}  // namespace tv
