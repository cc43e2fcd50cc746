#include "instruments/lap_statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "data/in_place_value.h"

namespace tv {

namespace {

struct LapStatsKey {
  std::uint64_t stats = 0, dataset = 0;
  bool operator==(const LapStatsKey&) const = default;
};

struct LapStatsCache : BodyCache {
  InPlaceValue<LapStatsKey, LapTable> table;
};

}  // namespace

const LapTable* lap_statistics(PlotWindow& window, const Dataset& ds, std::span<const Lap> laps) {
  std::vector<LapStatCurve> curves;
  std::vector<LapStatSeries> series;
  std::vector<std::shared_ptr<const std::vector<double>>> keep;  // the shown values read
  std::size_t samples = 0;
  for (const PlotCurve& c : window.curves) {
    curves.push_back(LapStatCurve{c.channel_index, c.value_min, c.value_max,
                                  c.display_values ? &*c.display_values : nullptr,
                                  c.values_generation});
    series.push_back(lap_stat_series(curves.back(), ds));
    samples = std::max(samples, series.back().values.size());
    keep.push_back(c.display_values);
  }
  auto& cache = cache_of<LapStatsCache>(window);
  // Over a long recording each curve is folded on a worker reading it in place; the table
  // shown stays until the new one lands.
  cache.table.refresh(
      LapStatsKey{lap_stats_key(laps, curves, ds), ds.generation}, samples, ds,
      [series, laps = std::vector<Lap>(laps.begin(), laps.end()), keep](auto&& stop) {
        std::optional<LapTable> table(std::in_place);
        for (const LapStatSeries& s : series) {
          if (stop()) return std::optional<LapTable>();
          table->push_back(fold_lap_statistics(s.times, s.values, laps));
        }
        return table;
      });
  const std::optional<LapTable>& t = cache.table.value();
  // A table of another shape (other curves, another number of laps) is not shown meanwhile.
  if (!t || t->size() != curves.size() ||
      std::any_of(t->begin(), t->end(), [&](const auto& l) { return l.size() != laps.size(); }))
    return nullptr;
  return &*t;
}

bool lap_statistics_preparing(PlotWindow& window) {
  return cache_of<LapStatsCache>(window).table.running();
}

const LapTable* lap_statistics_shown(PlotWindow& window) {
  const auto& t = cache_of<LapStatsCache>(window).table.value();
  return t ? &*t : nullptr;
}

std::string lap_value_text(double v) {
  if (!std::isfinite(v)) return "\u2014";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

}  // namespace tv
