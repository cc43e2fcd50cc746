// Cutting a recording into laps: manual cuts, a threshold trigger on a channel and a GPS gate.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "data/dataset.h"
#include "settings/lap_settings.h"

namespace tv {

// One lap on the master time; consecutive laps share their boundary.
struct Lap {
  std::uint64_t number = 0;  // 1, 2, 3… in time order
  double start = 0.0;
  double end = 0.0;
  bool operator==(const Lap&) const = default;
};

// Below this the minimum lap time is raised (seconds).
inline constexpr double kMinLapFloorS = 0.2;

// The laps of `ds` under `cfg`; empty when no cut survives. The gate uses the channels named
// exactly `lat_name` / `lon_name` (and "gps_valid" when present); the trigger channel is found by
// its exact name too. A source whose channels are missing gives no cut.
std::vector<Lap> compute_laps(const Dataset& ds, const LapConfig& cfg, std::string_view lat_name,
                              std::string_view lon_name);

// [first time, cuts…, last time] → laps numbered from 1, lap k from boundary k-1 to k.
std::vector<Lap> laps_from_boundaries(std::span<const double> boundaries);

// The cut candidates of each source, unsorted and unfiltered (exposed for the laps dialog and
// for tests).
std::vector<double> trigger_cuts(const Dataset& ds, const TriggerConfig& trig);
std::vector<double> gate_cuts(const Dataset& ds, const GateConfig& gate, std::string_view lat_name,
                              std::string_view lon_name);

}  // namespace tv
