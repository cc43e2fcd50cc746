// The compare traces of a frame and the display values they draw.
#pragma once

#include <vector>

#include "app/app.h"
#include "plot_model/compare_trace.h"

namespace tv {

// This frame's compare traces, with the display values of the filtered channels the windows
// draw made beforehand into `app.compare_values` (what no window draws any more is let go).
std::vector<CompareTrace> prepare_plot_context(App& app);

}  // namespace tv
