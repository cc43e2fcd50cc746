// The per-lap statistics table of a lap report or lap trend window, kept in the window's cache
// slot and rebuilt only when its key changes.
#pragma once

#include <span>
#include <string>

#include "compute/lap_stats.h"
#include "plot_model/plot_window.h"

namespace tv {

// The table of the window's curves over `laps` (a copy of the cached one when still valid).
LapTable lap_statistics(PlotWindow& window, const Dataset& ds, std::span<const Lap> laps);

// "%.3f" of a finite value, else "—".
std::string lap_value_text(double v);

}  // namespace tv
