#include "compute/dsp.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tv {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// First-order RC low-pass along the samples' own (possibly irregular) time steps.
void low_pass(double cutoff_hz, std::span<const double> t, std::span<const double> v,
              std::vector<double>& out) {
  const double rc = 1.0 / (6.283185307179586 * cutoff_hz);
  double y = kNaN;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const double x = v[i];
    if (!std::isfinite(x)) continue;  // output stays NaN, the state is kept
    if (!std::isfinite(y)) {
      y = x;
    } else {
      double dt = t[i] - t[i - 1];  // i > 0: y only becomes finite at a sample already seen
      if (!(dt > 0)) dt = 0;
      // An infinite step (or an infinite cut-off, rc = 0) jumps straight to the input.
      const double alpha = (dt > 0 && std::isfinite(dt)) ? dt / (rc + dt) : 1.0;
      y = y + alpha * (x - y);
    }
    out[i] = y;
  }
}

// Centred moving average over [t - h, t + h], both ends included, of the finite samples.
void moving_average(double window_ms, std::span<const double> t, std::span<const double> v,
                    std::vector<double>& out) {
  const double h = window_ms / 1000.0 * 0.5;
  const std::size_t n = t.size();
  std::size_t lo = 0, hi = 0, c = 0;
  double s = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double ti = t[i];
    while (hi < n && t[hi] <= ti + h) {
      if (std::isfinite(v[hi])) {
        s += v[hi];
        ++c;
      }
      ++hi;
    }
    while (lo < hi && t[lo] < ti - h) {
      if (std::isfinite(v[lo])) {
        s -= v[lo];
        --c;
      }
      ++lo;
    }
    if (c == 0) s = 0.0;  // drop the rounding residue of an emptied window
    out[i] = c > 0 ? s / static_cast<double>(c) : kNaN;
  }
}

}  // namespace

std::vector<double> apply_channel_filter(const Filter& f, std::span<const double> times,
                                         std::span<const double> values) {
  if (f.kind == Filter::Kind::None || values.empty() || !(f.param > 0))
    return std::vector<double>(values.begin(), values.end());
  // Samples without a timestamp cannot be placed in time: they come out as NaN.
  const std::size_t n = std::min(times.size(), values.size());
  std::vector<double> out(values.size(), kNaN);
  const auto t = times.first(n);
  const auto v = values.first(n);
  if (f.kind == Filter::Kind::LowPass)
    low_pass(f.param, t, v, out);
  else
    moving_average(f.param, t, v, out);
  return out;
}

bool filter_applies(const Filter& f) { return f.kind != Filter::Kind::None && f.param > 0; }

bool ShownSteps::any() const {
  return cal.has_value() || filter_applies(channel_filter) || filter_applies(curve_filter);
}

ShownSteps shown_steps(const Channel& ch, const Filter& curve_filter) {
  return ShownSteps{ch.cal, ch.filter, curve_filter};
}

std::optional<std::vector<double>> shown_values(std::span<const double> values,
                                                std::span<const double> times,
                                                const ShownSteps& steps) {
  std::optional<std::vector<double>> out;
  if (steps.cal) {
    const double scale = steps.cal->scale, offset = steps.cal->offset;
    std::vector<double> v(values.size());
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = offset + scale * values[i];
    out = std::move(v);
  }
  for (const Filter* f : {&steps.channel_filter, &steps.curve_filter}) {
    if (!filter_applies(*f)) continue;
    const std::span<const double> in = out ? std::span<const double>(*out) : values;
    out = apply_channel_filter(*f, times, in);
  }
  return out;
}

std::optional<std::vector<double>> shown_values(const Channel& ch, std::span<const double> times,
                                                const Filter& curve_filter) {
  return shown_values(ch.values, times, shown_steps(ch, curve_filter));
}

}  // namespace tv
