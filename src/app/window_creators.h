// The View menu's window creators: one analysis window of a fixed kind in the active tab,
// titled with a label in the current language, " — #" and its id; and the GPS layout tab.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"

namespace tv {

// The palette colour of the n-th curve of a window in the current theme.
CurveColor palette_colour(std::size_t n);
// Curves on the channels that exist among `names`, in palette order from entry 0.
std::vector<PlotCurve> curves_for_channels(const Dataset& ds, std::span<const std::string_view> names);

// The window with the next id, appended to the active tab's windows. Without a recording
// nothing happens.
void add_instrument_window(App& app, WindowKind kind, const std::string& label);
// The same with the title and starting curves of the kind's row in the kinds table: on its
// default channels when all of them exist, else without curves.
void add_kind_window(App& app, WindowKind kind);
// Shorthands of add_kind_window for the kinds the tests and the GPS layout name.
void add_xy_window(App& app);
void add_xyz_window(App& app);
void add_numeric_table_window(App& app);
void add_histogram_window(App& app);
void add_psd_window(App& app);
void add_rainfall_window(App& app);
void add_gg_window(App& app);  // on acc_y then acc_x when both exist

// A new tab "GPS" with up to four time windows (speed, course, altitude, fix status) and the GPS
// map; a status message when the recording has no GPS channel.
void add_gps_layout_tab(App& app);

}  // namespace tv
