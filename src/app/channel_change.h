// The one way the current recording's channel list changes after it was installed: the aliases,
// the formulas, the GNSS correction, the fusion run and the elevation lookup all hand their
// channels to apply_channel_change, which keeps the windows and everything computed from the
// values in step with them.
#pragma once

#include "app/app.h"
#include "data/channel_change.h"

namespace tv {

// Which windows of the active tab refit their fixed value ranges to the new values.
enum class RefitRanges {
  None,
  FormulaWindows,  // the windows that show a formula channel
  All,
};

// Applies `change` to the current recording, then evaluates the formula channels again, gives
// the recording a new generation (so that the compare values, the time plots' decimation and
// the instruments' caches are made again), rebuilds the lap-selection view from it, binds
// every window's curves again by channel name (a renamed channel keeps its curves, a removed
// one loses them) with their shown values made again, empties the Max & Min tables and refits
// the fixed ranges as `refit` says. A channel that took the place of a formula channel or was
// refused (its name taken) is told in `status`. Nothing without a recording.
void apply_channel_change(App& app, ChannelChange change, RefitRanges refit = RefitRanges::None);

}  // namespace tv
