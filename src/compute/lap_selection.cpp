#include "compute/lap_selection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace tv {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A lap with a start or an end that is not a finite number keeps nothing.
bool usable(const KeptInterval& iv) { return std::isfinite(iv.start) && std::isfinite(iv.end); }

// Indices [first, last) of the ascending `t` with start <= t <= end.
std::pair<std::size_t, std::size_t> samples_within(const std::vector<double>& t,
                                                   const KeptInterval& iv) {
  if (!usable(iv)) return {0, 0};
  const auto lo = std::lower_bound(t.begin(), t.end(), iv.start);
  const auto hi = std::upper_bound(t.begin(), t.end(), iv.end);
  if (hi <= lo) return {0, 0};
  return {static_cast<std::size_t>(lo - t.begin()), static_cast<std::size_t>(hi - t.begin())};
}

}  // namespace

LapSelection concat_lap_intervals(const Dataset& ds, std::span<const Lap> laps_in) {
  LapSelection sel;
  std::vector<Lap> laps(laps_in.begin(), laps_in.end());
  // NaN starts sort last so that the ordering stays strict and weak.
  auto key = [](const Lap& l) {
    return std::isnan(l.start) ? std::numeric_limits<double>::infinity() : l.start;
  };
  std::stable_sort(laps.begin(), laps.end(),
                   [&](const Lap& a, const Lap& b) { return key(a) < key(b); });

  double offset = 0.0;
  for (const Lap& l : laps) {
    KeptInterval iv{l.start, l.end, offset};
    double duration = usable(iv) ? l.end - l.start : 0.0;
    if (!(duration > 0)) duration = 0.0;
    sel.intervals.push_back(iv);
    sel.laps.push_back(Lap{l.number, offset, offset + duration});
    offset += duration;
  }
  sel.length = offset;

  Dataset& out = sel.dataset;
  out.source = ds.source;

  // Master time: (source index, mapped time) of every kept master sample.
  std::vector<std::size_t> kept_index;
  for (const KeptInterval& iv : sel.intervals) {
    const auto [first, last] = samples_within(ds.time, iv);
    for (std::size_t i = first; i < last; ++i) {
      kept_index.push_back(i);
      out.time.push_back(iv.offset + (ds.time[i] - iv.start));
    }
  }
  if (out.time.size() < 2) out.time = {0.0, std::max(sel.length, 2.220446049250313e-16)};

  out.channels.reserve(ds.channels.size());
  // A series on the master axis (no own time) or on its own times, cut to the kept intervals.
  auto cut = [&](const std::vector<double>& values, const std::optional<std::vector<double>>& time,
                 std::vector<double>& out_values, std::optional<std::vector<double>>& out_time) {
    if (!time) {
      out_values.reserve(kept_index.size());
      for (std::size_t i : kept_index) out_values.push_back(i < values.size() ? values[i] : kNaN);
      return;
    }
    const std::vector<double>& t = *time;
    std::vector<double> jt;
    for (const KeptInterval& iv : sel.intervals) {
      const auto [first, last] = samples_within(t, iv);
      for (std::size_t i = first; i < last; ++i) {
        jt.push_back(iv.offset + (t[i] - iv.start));
        out_values.push_back(i < values.size() ? values[i] : kNaN);
      }
    }
    out_time = std::move(jt);
  };
  for (const Channel& c : ds.channels) {
    Channel j;
    j.name = c.name;
    j.filter = c.filter;
    j.cal = c.cal;
    j.formula = c.formula;
    j.is_virtual = c.is_virtual;
    cut(c.values, c.time, j.values, j.time);
    if (c.before_formula) {
      // What a formula naming its own channel reads, cut the same way (nothing stays nothing).
      RecordedSeries before;
      if (!c.before_formula->values.empty())
        cut(c.before_formula->values, c.before_formula->time, before.values, before.time);
      j.before_formula = std::make_shared<const RecordedSeries>(std::move(before));
    }
    out.channels.push_back(std::move(j));
  }
  return sel;
}

double selection_time_to_recording_time(double tau, std::span<const KeptInterval> intervals) {
  if (intervals.empty()) return tau;
  for (const KeptInterval& iv : intervals)
    if (iv.offset <= tau && tau <= iv.offset + (iv.end - iv.start)) return iv.start + (tau - iv.offset);
  return tau > 0 ? intervals.back().end : intervals.front().start;
}

}  // namespace tv
