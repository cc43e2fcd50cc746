// The time plot's entry points, which the time window's body calls.
#pragma once

#include <span>

#include "data/dataset.h"
#include "plot_model/plot_window.h"
#include "plot/time_plot.h"

namespace tv {

struct CompareTrace;

void time_plot_3d_ui(PlotWindow& w, const Dataset& ds, double& cursor);

}  // namespace tv
