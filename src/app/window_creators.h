// The creators of analysis windows and of the GPS panel, called by the View menu.
#pragma once

#include <string>

#include "settings/enums.h"

namespace tv {

struct App;

void add_xy_window(App& app);
void add_xyz_window(App& app);
void add_numeric_table_window(App& app);
void add_histogram_window(App& app);
void add_psd_window(App& app);
void add_rainfall_window(App& app);
void add_gg_window(App& app);
void add_instrument_window(App& app, WindowKind kind, const std::string& base_title);
void add_gps_layout_tab(App& app);

}  // namespace tv
