// Per-lap minimum, maximum and mean of a window's curves, with the key that tells when a stored
// table is stale, and the per-lap trend points.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "compute/laps.h"
#include "data/dataset.h"
#include "settings/enums.h"

namespace tv {

// One curve over one lap: its finite samples only. A lap without any has NaN, NaN, NaN, 0.
struct LapStat {
  double min = 0.0;
  double max = 0.0;
  double avg = 0.0;
  std::uint64_t count = 0;
};

// One list per curve, in curve order; one entry per lap, in lap order.
using LapTable = std::vector<std::vector<LapStat>>;

// What the statistics read of one curve.
struct LapStatCurve {
  std::size_t channel_index = 0;
  double value_min = 0.0, value_max = 1.0;       // its current value range
  const std::vector<double>* display = nullptr;  // its shown values, when computed
  std::uint64_t values_generation = 0;           // bumped each time `display` is recomputed
};

// FNV-1a over 64-bit words of the laps' bounds and of each curve's channel, range, series
// length and values generation.
std::uint64_t lap_stats_key(std::span<const Lap> laps, std::span<const LapStatCurve> curves,
                            const Dataset& ds);

// The statistics of one series (times ascending) for every lap; both lap bounds are inclusive.
std::vector<LapStat> fold_lap_statistics(std::span<const double> times,
                                         std::span<const double> values, std::span<const Lap> laps);

// The times and values one curve's statistics read: its shown values when computed, else its
// channel's; its channel's times, else the master time.
struct LapStatSeries {
  std::span<const double> times, values;
};
LapStatSeries lap_stat_series(const LapStatCurve& c, const Dataset& ds);

// The whole table, curve by curve.
LapTable collect_lap_statistics(std::span<const LapStatCurve> curves, const Dataset& ds,
                                std::span<const Lap> laps);

// The value of a statistic.
double trend_value(const LapStat& s, TrendStat stat);

// The scale of one curve's per-lap values: [lo, hi] of the finite ones, widened around a
// single value, [0, 1] without any.
std::array<double, 2> trend_scale(std::span<const double> values);

// Screen points of per-lap values over the plot box x0 … x1, y0 (top) … y1 (bottom): lap i
// at the centre of its slot, laps with a value that is not finite left out.
std::vector<std::array<double, 2>> trend_points(std::span<const double> values, double x0,
                                                double x1, double y0, double y1);

// The lap slot under x over the plot box (clamped to the laps); n > 0.
std::size_t trend_hovered_lap(double x, double x0, double x1, std::size_t n);

}  // namespace tv
