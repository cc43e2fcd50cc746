// The per-lap statistics table of a lap report or lap trend window, kept in the window's cache
// slot and rebuilt only when its key changes (on a worker over a long recording).
#pragma once

#include <span>
#include <string>

#include "compute/lap_stats.h"
#include "plot_model/plot_window.h"

namespace tv {

// The table of the window's curves over `laps`: the current one, else the last one of the same
// shape while a worker makes it; none before (the window then says "Preparing…"). Valid until
// the window's next frame.
const LapTable* lap_statistics(PlotWindow& window, const Dataset& ds, std::span<const Lap> laps);

// A worker makes the window's table, and the last table that landed (tests).
bool lap_statistics_preparing(PlotWindow& window);
const LapTable* lap_statistics_shown(PlotWindow& window);

// "%.3f" of a finite value, else "—".
std::string lap_value_text(double v);

}  // namespace tv
