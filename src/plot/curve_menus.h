// The submenu every curve of a time window gets under the menu's "Curves" caption: colour,
// filter, calibration, scale, hide, X shift, area, Manual band, reference lines and removal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "editors/calibration_editor.h"
#include "plot_model/plot_window.h"

namespace tv {

// "● " and the curve's label (name, and " [unit]" for a calibration with a unit).
std::string curve_menu_label(const PlotCurve& curve, const Dataset& ds);

// The limits the curve's "Fixed" takes: the range it shows now over the window's time range
// (a fixed curve keeps its own).
CurveYMode frozen_curve_range(const PlotCurve& curve, const Dataset& ds, XRange window_range);

// The submenu's body. A calibration edit is left in `cal_slot`; "Remove the curve" only sets
// `removal` to `curve_index` and closes the menu.
void curve_scale_menu(PlotCurve& curve, const Dataset& ds,
                      std::optional<CalibrationRequest>& cal_slot, XRange window_range,
                      std::uint64_t window_id, std::size_t curve_index, std::size_t area_count,
                      bool manual_layout, std::optional<std::size_t>& removal);

}  // namespace tv
