/*
 * Reduces each curve's samples to per-lap minimum, maximum and mean, and maps per-lap values to
 * plot points. collect_lap_statistics picks a curve's series and folds it over the laps;
 * trend_value takes one number from a result, and trend_points places such numbers in a box using
 * trend_scale. The hash from lap_stats_key lets a caller compare inputs without folding again. No
 * state is kept between calls.
 */
#include "compute/lap_stats.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace tv {

namespace {

struct Fnv {
  std::uint64_t h = 0xcbf29ce484222325ull;
  // Pass a 64-bit unsigned or a double: an int converts equally well to both overloads and would
  // not compile.
  void add(std::uint64_t w) { h = (h ^ w) * 0x100000001b3ull; }
  void add(double d) { add(std::bit_cast<std::uint64_t>(d)); }
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

std::uint64_t lap_stats_key(std::span<const Lap> laps, std::span<const LapStatCurve> curves,
                            const Dataset& ds) {
  Fnv f;
  for (const Lap& l : laps) {
    f.add(l.start);
    f.add(l.end);
  }
  for (const LapStatCurve& c : curves) {
    f.add(static_cast<std::uint64_t>(c.channel_index));
    f.add(c.value_min);
    f.add(c.value_max);
    // Sample contents are not hashed, only this length and the generation, so the cost does not
    // grow with the recording.
    std::uint64_t len = 0;
    if (c.display)
      len = c.display->size();
    else if (c.channel_index < ds.channels.size())
      len = ds.channels[c.channel_index].values.size();
    f.add(len);
    f.add(c.values_generation);
  }
  return f.h;
}

std::vector<LapStat> fold_lap_statistics(std::span<const double> times,
                                         std::span<const double> values,
                                         std::span<const Lap> laps) {
  std::vector<LapStat> out;
  out.reserve(laps.size());
  for (const Lap& lap : laps) {
    LapStat s{kNaN, kNaN, kNaN, 0};
    // With times 0, 1, 2, 3 and a lap from 1 to 2, i0 is 1 and i1 is 3. A sample on a bound shared
    // by two laps counts in both.
    const std::size_t i0 = static_cast<std::size_t>(
        std::lower_bound(times.begin(), times.end(), lap.start) - times.begin());
    std::size_t i1 = static_cast<std::size_t>(
        std::upper_bound(times.begin(), times.end(), lap.end) - times.begin());
    // Values may be fewer than times. The clamp keeps the loop inside them, and a lap wholly past
    // their end gets i0 >= i1 and stays NaN.
    i1 = std::min(i1, values.size());
    if (i0 < i1) {
      double lo = std::numeric_limits<double>::infinity(), hi = -lo, sum = 0.0;
      std::uint64_t n = 0;
      for (std::size_t i = i0; i < i1; ++i) {
        const double v = values[i];
        if (!std::isfinite(v)) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        sum += v;
        ++n;
      }
      if (n > 0) s = LapStat{lo, hi, sum / static_cast<double>(n), n};
    }
    out.push_back(s);
  }
  return out;
}

LapStatSeries lap_stat_series(const LapStatCurve& c, const Dataset& ds) {
  if (c.channel_index >= ds.channels.size())
    return {ds.time, c.display ? std::span<const double>(*c.display) : std::span<const double>()};
  const Channel& ch = ds.channels[c.channel_index];
  return {ds.channel_time(ch), c.display ? std::span<const double>(*c.display)
                                         : std::span<const double>(ch.values)};
}

LapTable collect_lap_statistics(std::span<const LapStatCurve> curves, const Dataset& ds,
                                std::span<const Lap> laps) {
  LapTable table;
  table.reserve(curves.size());
  for (const LapStatCurve& c : curves) {
    const LapStatSeries s = lap_stat_series(c, ds);
    table.push_back(fold_lap_statistics(s.times, s.values, laps));
  }
  return table;
}

double trend_value(const LapStat& s, TrendStat stat) {
  switch (stat) {
    case TrendStat::Max:
      return s.max;
    case TrendStat::Min:
      return s.min;
    case TrendStat::Avg:
      return s.avg;
    case TrendStat::Range:
      return s.max - s.min;
  }
  return kNaN;
}

std::array<double, 2> trend_scale(std::span<const double> values) {
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (double v : values) {
    if (!std::isfinite(v)) continue;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  if (!(lo <= hi)) return {0.0, 1.0};
  if (lo < hi) return {lo, hi};
  // The margin keeps hi - lo above zero for the division in trend_points: a lone 20 gives 19 to
  // 21, a lone 4 gives 3.5 to 4.5.
  const double d = std::max(0.05 * std::abs(lo), 0.5);
  return {lo - d, lo + d};
}

std::vector<std::array<double, 2>> trend_points(std::span<const double> values, double x0,
                                                double x1, double y0, double y1) {
  std::vector<std::array<double, 2>> pts;
  const std::size_t n = values.size();
  if (n == 0) return pts;
  const auto [lo, hi] = trend_scale(values);
  for (std::size_t i = 0; i < n; ++i) {
    const double v = values[i];
    if (!std::isfinite(v)) continue;
    // Skipped laps keep their slot: with 4 laps over 0 to 400, lap 1 sits at 150 even if lap 0 has
    // no value.
    const double x = x0 + (x1 - x0) * (static_cast<double>(i) + 0.5) / static_cast<double>(n);
    pts.push_back({x, y1 - (y1 - y0) * (v - lo) / (hi - lo)});
  }
  return pts;
}

std::size_t trend_hovered_lap(double x, double x0, double x1, std::size_t n) {
  if (n == 0) return 0;
  const double w = x1 - x0;
  // Inverts the slot centres of trend_points: with 4 laps over 0 to 400, x = 140 gives 0.9, which
  // rounds to lap 1.
  const double f = w > 0.0 ? (x - x0) / w * static_cast<double>(n) - 0.5 : 0.0;
  const double r = std::round(f);  // halves away from zero
  // The negated test also sends NaN to lap 0.
  if (!(r > 0.0)) return 0;
  return std::min(static_cast<std::size_t>(std::min(r, 1e18)), n - 1);
}

}  // namespace tv
