// Placeholders until the workspace's window creators land: nothing is created.
#include "app/window_creators.h"

namespace tv {

void add_xy_window(App&) {}
void add_xyz_window(App&) {}
void add_numeric_table_window(App&) {}
void add_histogram_window(App&) {}
void add_psd_window(App&) {}
void add_rainfall_window(App&) {}
void add_gg_window(App&) {}
void add_instrument_window(App&, WindowKind, const std::string&) {}
void add_gps_layout_tab(App&) {}

}  // namespace tv
