/*
 * Holds the calculations behind the spectrum, histogram and spectrogram displays, free of drawing
 * code and of shared state. User settings are first brought into usable limits, a followed time
 * range becomes an index slice of a channel, and that slice feeds the histogram. Spectrogram
 * powers become levels relative to their own peak. The remaining functions format or place the
 * text shown at the cursor.
 */
#include "compute/spectral_view.h"
#include "settings/window_settings.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace tv {
namespace {

std::size_t pow2_within(std::uint64_t requested, std::size_t lo, std::size_t hi) {
  if (requested < 2) return lo;
  // Doubling stops at hi, so a huge request cannot overflow n; the result stays in range because
  // callers pass powers of two as lo and hi. With lo = 256, a request of 300 gives 512.
  std::size_t n = lo;
  while (n < hi && n < requested) n <<= 1;
  return n;
}

// Smallest range width histogram_bin divides by, so equal bounds do not divide by zero.
constexpr double kEps = 2.220446049250313e-16;

}  // namespace

std::size_t psd_fft_length(std::uint64_t requested) { return pow2_within(requested, 256, 16384); }
std::size_t rainfall_fft_length(std::uint64_t requested) {
  return pow2_within(requested, 64, 4096);
}
float rainfall_range_db(float requested) {
  // Tested first because std::clamp would pass a NaN through.
  if (std::isnan(requested)) return 80.0f;
  return std::clamp(requested, 20.0f, 140.0f);
}
std::size_t histogram_bin_count(std::uint64_t requested) {
  constexpr auto used = WindowSettings::hist_bins_used;
  return static_cast<std::size_t>(std::clamp(requested, used.lo, used.hi));
}

FollowRange follow_range(bool follow, const std::optional<std::pair<double, double>>& followed) {
  FollowRange r;
  if (follow && followed) {
    r.start = followed->first;
    r.end = followed->second;
    r.cut = true;
  }
  return r;
}

SampleSlice follow_slice(std::span<const double> times, const FollowRange& range, double shift) {
  if (!range.cut) return {0, times.size()};
  // The range is moved onto the channel's own time base. With times 0, 1, 2, 3, a range of 1.5 to
  // 2.5 and shift 0.5, the bounds are 1 and 2 and the slice is {1, 3}.
  const double a = range.start - shift, b = range.end - shift;
  const auto first =
      static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), a) - times.begin());
  const auto end =
      static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), b) - times.begin());
  // A reversed range would put end before first; this makes it an empty slice.
  return {first, std::max(first, end)};
}

std::string psd_hover_label(bool db, double freq, double value) {
  if (db) return fmt::format("{:.2f} Hz\n{:+.1f} dB", freq, value);
  // Scientific notation with the exponent as printed numbers are read: no plus sign, no
  // leading zeros.
  std::string s = fmt::format("{:.3e}", value);
  // Infinity and NaN print without an "e" and stay as they are.
  const auto e = s.find('e');
  if (e != std::string::npos) {
    std::string mant = s.substr(0, e), ex = s.substr(e + 1);
    bool neg = false;
    if (!ex.empty() && (ex[0] == '+' || ex[0] == '-')) {
      neg = ex[0] == '-';
      ex.erase(0, 1);
    }
    // Keeps at least one digit: "05" becomes "5" and "00" becomes "0", so 1.234e-05 shows as
    // 1.234e-5.
    ex.erase(0, std::min(ex.find_first_not_of('0'), ex.size() - 1));
    s = mant + "e" + (neg ? "-" : "") + ex;
  }
  return fmt::format("{:.2f} Hz\n{}", freq, s);
}

std::size_t histogram_bin(double v, double lo, double hi, std::size_t bins) {
  if (bins == 0) return 0;
  const double pos = static_cast<double>(bins) * (v - lo) / std::max(hi - lo, kEps);
  // Also takes NaN and values below lo.
  if (!(pos > 0.0)) return 0;
  const double k = std::trunc(pos);
  // The top value belongs to the last bin: over 0 to 10 with 5 bins, 4 gives bin 2, while 10 gives
  // position 5 and lands in bin 4. Testing before the cast keeps large positions out of the
  // conversion.
  if (k >= static_cast<double>(bins - 1)) return bins - 1;
  return static_cast<std::size_t>(k);
}

Histogram compute_histogram(std::span<const double> times, std::span<const double> values,
                            std::size_t bins, SampleSlice slice) {
  Histogram h;
  h.shares.assign(bins, 0.0f);
  const std::size_t vf = std::min(slice.first, values.size());
  const std::size_t ve = std::max(vf, std::min(slice.end, values.size()));
  const auto part = values.subspan(vf, ve - vf);
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (double x : part)
    if (std::isfinite(x)) {
      lo = std::min(lo, x);
      hi = std::max(hi, x);
    }
  // True when no finite value was found, as lo is then still +infinity and hi -infinity.
  if (!(lo <= hi)) {
    h.lo = 0.0;
    h.hi = 1.0;
  } else if (hi > lo) {
    h.lo = lo;
    h.hi = hi;
  } else {
    // Equal values get a range around them: 100 gives 95 to 105, and 0 gives -0.5 to 0.5.
    const double p = std::max(0.05 * std::fabs(lo), 0.5);
    h.lo = lo - p;
    h.hi = lo + p;
  }
  std::vector<std::uint64_t> counts(bins, 0);
  std::uint64_t total = 0;
  for (double x : part)
    if (std::isfinite(x)) {
      ++counts[histogram_bin(x, h.lo, h.hi, bins)];
      ++total;
    }
  if (total > 0)
    for (std::size_t k = 0; k < bins; ++k)
      h.shares[k] = static_cast<float>(static_cast<double>(counts[k]) / static_cast<double>(total));
  // Clamped separately from the values, since the two spans may differ in length.
  const std::size_t te = std::min(slice.end, times.size());
  if (slice.first < te) {
    const double d = times[te - 1] - times[slice.first];
    if (d > 0.0) h.duration = d;
  }
  return h;
}

int histogram_decimals(double lo, double hi) {
  const double step = (hi - lo) / 100.0;
  if (!(step < 1.0)) return 0;
  // An empty or reversed range has no usable logarithm. Otherwise 0 to 5 gives step 0.05,
  // floor(log10) = -2 and two decimals.
  if (!(step > 0.0)) return 6;
  return static_cast<int>(std::min(-std::floor(std::log10(step)), 6.0));
}

double value_near(std::span<const double> times, std::span<const double> values, double t) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (times.empty() || std::isnan(t)) return nan;
  std::size_t i =
      static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), t) - times.begin());
  if (i >= times.size())
    i = times.size() - 1;
  else if (i > 0 && std::fabs(t - times[i - 1]) <= std::fabs(times[i] - t))
    i = i - 1;
  return i < values.size() ? values[i] : nan;
}

float histogram_share_text_x(float x, float left, float right) {
  // At 60 px the two clamp limits meet; any narrower and they would cross, which std::clamp does
  // not allow.
  if (!(right - left >= 60.0f)) return 0.5f * (left + right);
  return std::clamp(x, left + 30.0f, right - 30.0f);
}

SpectrogramLevels spectrogram_levels(const Spectrogram& s, float range_db) {
  SpectrogramLevels out;
  out.width = s.columns.size();
  for (const auto& c : s.columns) out.height = std::max(out.height, c.size());
  out.levels.assign(out.width * out.height, 0.0f);
  // A positive start keeps the logarithm finite, and NaN cells fail the comparison below.
  double pmax = 1e-30;
  for (const auto& c : s.columns)
    for (float p : c)
      if (p > pmax) pmax = p;
  const double r = static_cast<double>(range_db);
  const double floor_db = 10.0 * std::log10(pmax) - r;
  for (std::size_t j = 0; j < out.width; ++j) {
    const auto& c = s.columns[j];
    for (std::size_t k = 0; k < c.size(); ++k) {
      const double p = std::isfinite(c[k]) ? std::max(static_cast<double>(c[k]), 1e-30) : 1e-30;
      // With a peak of 1 and an 80 dB range the floor is -80 dB, so a power of 1e-4 (-40 dB) gives
      // 0.5. The range must be positive, as rainfall_range_db ensures.
      const double x = std::clamp((10.0 * std::log10(p) - floor_db) / r, 0.0, 1.0);
      // Bin 1 at the bottom row, bin N/2 at the top.
      out.levels[(out.height - 1 - k) * out.width + j] = static_cast<float>(x);
    }
  }
  return out;
}

}  // namespace tv
