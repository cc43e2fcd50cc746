// The settings menu of a 2D time window (right click on the plot, or the touch gear).
#pragma once

#include "plot/plot_window.h"

namespace tv {

// The menu's content, drawn inside the open popup: receives the window, the shared cursor, the
// range shown this frame, the domain and the dataset; may leave a `cal_edit_request`.
void time_window_menu_ui(PlotWindow& w, double& cursor, XRange shown, XRange domain, const Dataset& ds);

}  // namespace tv
