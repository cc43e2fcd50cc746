// The settings menu of a 2D time window, opened by a right click on the plot or by the touch
// gear: cursor, zoom, Max & Min, Y layout, areas, 3D planes, lap cut and one submenu per curve.
#pragma once

#include <cstddef>
#include <optional>

#include "editors/calibration_editor.h"
#include "plot_model/plot_window.h"

namespace tv {

// Removes curve i (the following ones move up) and keeps the selection on the same curve.
void remove_window_curve_at(PlotWindow& w, std::size_t i);

// The menu's content with the calibration slot that the curve submenus fill.
void time_window_menu(PlotWindow& w, double& cursor, XRange shown, XRange domain, const Dataset& ds,
                      std::optional<CalibrationRequest>& cal_slot);

// The menu's content as the time plot draws it inside the open popup: a calibration edit of a
// curve submenu is left in the window's `cal_edit_request` for the frame.
void time_window_menu_ui(PlotWindow& w, double& cursor, XRange shown, XRange domain,
                         const Dataset& ds);

}  // namespace tv
