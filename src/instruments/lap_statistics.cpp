#include "instruments/lap_statistics.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

namespace tv {

namespace {

struct LapStatsCache : BodyCache {
  std::uint64_t key = 0;
  std::optional<LapTable> table;
};

}  // namespace

LapTable lap_statistics(PlotWindow& window, const Dataset& ds, std::span<const Lap> laps) {
  std::vector<LapStatCurve> curves;
  curves.reserve(window.curves.size());
  for (const PlotCurve& c : window.curves)
    curves.push_back(LapStatCurve{c.channel_index, c.value_min, c.value_max,
                                  c.display_values ? &*c.display_values : nullptr,
                                  c.values_generation});
  auto& cache = cache_of<LapStatsCache>(window);
  const std::uint64_t key = lap_stats_key(laps, curves, ds);
  if (!cache.table || cache.key != key) {
    cache.table = collect_lap_statistics(curves, ds, laps);
    cache.key = key;
  }
  return *cache.table;
}

std::string lap_value_text(double v) {
  if (!std::isfinite(v)) return "\u2014";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

}  // namespace tv
