// The X/Y window's parts that other code and the tests reach: its settings menu, the best-fit
// coefficients window and its table, the points of a fitted line.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "compute/xy_maths.h"
#include "data/dataset.h"
#include "platform/plot_items.h"
#include "plot_model/plot_window.h"

namespace tv {

// The settings menu's entries, drawn into the open menu. `current` is the view the plot showed
// this frame (none in the empty state), `x_extent` the X range "Zoom max" returns to.
void xy_settings_ui(PlotWindow& w, const Dataset& ds, std::optional<XyView> current,
                    std::pair<double, double> x_extent);

// The 201 points of a fitted polynomial across [xlo, xhi], mapped into the curve's band.
std::vector<PlotXY> collect_best_fit_points(std::span<const double> coefficients, double xlo,
                                            double xhi, Band band, std::pair<double, double> range);

// The coefficients table of the window's fitted curves; a click on "Copy" fills `clipboard`
// with one "label\tdegree\tequation\n" line per curve.
void best_fit_table_ui(PlotWindow& w, const Dataset& ds, std::string& clipboard);

// The "Best Fit — coefficients" window, while the window's flag is set; closing it clears it.
void best_fit_window(PlotWindow& w, const Dataset& ds);

// How many times the window's density grid (Smooth and Percent views) has been counted: once
// per change of its key, not once per frame.
std::uint64_t xy_grid_counts_made(PlotWindow& w);

// How many of the window's curves have their pairs being mapped on a worker.
std::size_t xy_curves_preparing(PlotWindow& w);

}  // namespace tv
