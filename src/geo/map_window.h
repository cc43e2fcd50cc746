// The GPS map drawn in a pane and as a floating window.
#pragma once

#include <optional>

#include <imgui.h>
#include <imgui_internal.h>

#include "geo/map_view.h"

namespace tv {

// One map drawn in the current window's remaining space.
void map_view_ui(MapView& map, const Dataset& ds, double cursor);
// The floating GPS map window kept inside `central`; its outer rectangle, or none.
std::optional<ImRect> show_map_windows(MapView& map, const Dataset& ds, const ImRect& central,
                                       double& cursor);

}  // namespace tv
