// The X/Y/Z window's settings menu, axis menus and the series it draws, for the body and tests.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "data/dataset.h"
#include "plot_model/plot_window.h"

namespace tv {

// A curve's shown values (`values` at `times`) at the times `at`, taken from `base` (the X
// curve's time base, `at` a sparse pick of it): read in place when the curve is on that very
// time base (`missing` past its end), else resampled linearly (NaN outside its span). The cost
// is the number of picked times, not the series' length.
std::vector<double> xyz_series_at(std::span<const double> times, std::span<const double> values,
                                  std::span<const double> base,
                                  std::span<const std::size_t> picked, std::span<const double> at,
                                  double missing);

// The axis sub-menu body of one axis list (X: the X curves, Y: the curves), on its first curve;
// an empty list gets a curve on the first channel, when the recording has one. `is_z` works on
// the second curve and offers its removal.
void xyz_axis_menu(const Dataset& ds, std::vector<PlotCurve>& curves, std::size_t palette_entry,
                   bool is_z, std::optional<CalEditRequest>& editor_slot);

// "Add a Z axis…": a picked channel is appended to the curves (Z with one Y curve, else Y).
void xyz_add_z_axis(const Dataset& ds, std::vector<PlotCurve>& curves);

// The settings menu.
void xyz_settings_ui(PlotWindow& w, const Dataset& ds);

}  // namespace tv
