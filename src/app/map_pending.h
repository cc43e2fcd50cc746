// The GPS map services the workspace calls, declared under their final names until the map
// module provides them (weak stand-ins in map_pending.cpp).
#pragma once

#include <cstdint>
#include <optional>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.h"

namespace tv {

// A map on the channels found for "gps_lat" and "gps_lng"; none when there is no usable track.
std::optional<MapView> new_default_map_view(const Dataset& ds, std::uint64_t id);
// One map drawn in the current window's remaining space.
void map_view_ui(MapView& map, const Dataset& ds, double cursor);
// The floating GPS map window kept inside `central`; its outer rectangle, or none.
std::optional<ImRect> show_map_windows(MapView& map, const Dataset& ds, const ImRect& central,
                                       double& cursor);

}  // namespace tv
