// Conversions between the plot window and curve records and their persisted layout forms.
#pragma once

#include <cstdint>
#include <optional>

#include "plot_model/plot_window.h"
#include "settings/window_settings.h"

namespace tv {

// The curve on the first channel named exactly `config.channel`, with the configured settings
// and its values computed; none when no channel has that name.
std::optional<PlotCurve> curve_from_config(const CurveConfig& config, const Dataset& ds);
// The persisted curve: its channel's name (empty when the index is past the end) and settings.
CurveConfig curve_to_config(const PlotCurve& curve, const Dataset& ds);

// The window of a layout record with the curves whose channel exists; none when it is left
// without curves and `needs_curves` (its kind's flag in the kinds table; the counter is then
// untouched), else the window takes the counter's value as id and the counter goes up by one.
// The saved rectangle becomes `layout_rect`, not the placement.
std::optional<PlotWindow> window_from_config(const WindowConfig& config, const Dataset& ds,
                                             std::uint64_t& next_id, bool needs_curves);
// The persisted window; the rectangle is the window's current placement.
WindowConfig window_to_config(const PlotWindow& window, const Dataset& ds);

}  // namespace tv
