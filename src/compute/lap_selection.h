// The joined view of some laps: their data end to end on one time axis starting at 0.
#pragma once

#include <span>
#include <vector>

#include "compute/laps.h"
#include "data/dataset.h"

namespace tv {

// A piece of the recording kept in a lap selection.
struct KeptInterval {
  double start = 0.0;   // seconds on the recording
  double end = 0.0;
  double offset = 0.0;  // where the piece starts on the joined axis
  bool operator==(const KeptInterval&) const = default;
};

struct LapSelection {
  Dataset dataset;                     // the joined recording (no UTC epoch)
  std::vector<KeptInterval> intervals; // in joined order
  double length = 0.0;                 // duration of the joined axis
  std::vector<Lap> laps;               // on the joined axis, numbers kept
};

// Joins the data of `laps` (any order; sorted by start) end to end. A channel that follows the
// master time may hold fewer values than the joined master time. Never fails.
LapSelection concat_lap_intervals(const Dataset& ds, std::span<const Lap> laps);

// A time on the joined axis back to the recording. No interval: `tau` unchanged.
double selection_time_to_recording_time(double tau, std::span<const KeptInterval> intervals);

}  // namespace tv
