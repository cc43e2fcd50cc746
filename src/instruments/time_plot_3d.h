// The time window's 3D-planes view: its keys and its settings menu, for the body and its tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "data/dataset.h"
#include "plot_model/plot_window.h"

namespace tv {

// The indices in [first, last) whose curve is not hidden, in increasing order: the curves the
// 3D-planes view gives a plane each.
std::vector<std::size_t> time3d_curve_points(const std::vector<PlotCurve>& curves,
                                             std::size_t first, std::size_t last);

// This frame's Page Down and Page Up presses without modifiers, consumed.
std::pair<bool, bool> time_plot_3d_keys();

// The settings menu: leave the 3D view, choose the front curve, reset the view.
void plot3d_settings_ui(std::vector<PlotCurve>& curves, bool& fx3d, float& yaw, float& pitch,
                        float& zoom, std::uint64_t& front, std::span<const std::size_t> visible,
                        const Dataset& ds);

}  // namespace tv
