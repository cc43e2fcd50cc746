// The "Max & Min" companion window of a time window.
#pragma once

#include "plot/plot_window.h"

namespace tv {

// Drawn by the time plot every frame while `minmax_window_open` is set, after its plot, with
// the rows kept in `minmax_cache`; may move the shared cursor (a click on a time cell).
void min_max_window(PlotWindow& w, const Dataset& ds, XRange domain, double& cursor);

}  // namespace tv
