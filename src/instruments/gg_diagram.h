// The G-G diagram's settings menu and its scale row, for the body and its tests.
#pragma once

#include <cstdint>

#include "data/dataset.h"
#include "plot_model/plot_window.h"

namespace tv {

// The scale line: a "max scale" field showing gg_max, or the automatic scale while it is 0;
// a typed value below 0 or not a number is stored as 0; an "auto" button while gg_max > 0.
void gg_scale_row(std::uint64_t window_id, double& gg_max, double auto_scale);

// The settings menu: follow the time windows' zoom, the scale, the X/Y swap, the channels.
void gg_settings_ui(PlotWindow& w, double scale, const Dataset& ds);

}  // namespace tv
