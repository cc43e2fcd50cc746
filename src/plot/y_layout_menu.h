// How a time window stacks its curves: the "Y layout" section of its menu (with the shared
// fixed limits) and the "Areas" submenu.
#pragma once

#include <cstddef>
#include <vector>

#include "plot_model/plot_window.h"
#include "plot_model/ranges.h"

namespace tv {

inline constexpr std::size_t kMaxAreas = 10;

// The shared limits "Fixed" starts from: the smallest value_min and the largest value_max over
// every curve, hidden ones included, as shown_value_range gives them (a flat range widened).
ValueRange shared_fixed_limits(const std::vector<PlotCurve>& curves);

// Appends an area as high as the mean of the others, at least 0.1; nothing at kMaxAreas.
void add_area(std::vector<float>& area_heights);
// Drops the last area (never the only one) and moves its curves to the new last area.
void remove_last_area(std::vector<PlotCurve>& curves, std::vector<float>& area_heights);
// Every height 1.0.
void equalize_areas(std::vector<float>& area_heights);

// The caption, the five layout choices (there is no way back to SharedAuto) and, while the
// layout is SharedFixed, its min and max fields.
void y_layout_section(PlotWindow& w, const Dataset& ds);

// The body of the "Areas" submenu; no entry closes the menu.
void areas_menu(std::vector<PlotCurve>& curves, std::vector<float>& area_heights);

}  // namespace tv
