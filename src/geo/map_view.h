// The GPS map view of a tab: the channels it follows, its track and the gate and placement
// requests the workspace serves.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/dataset.h"
#include "settings/lap_settings.h"
#include "settings/layout_settings.h"

namespace tv {

struct MapView {
  std::string lat_channel;
  std::string lng_channel;
  std::uint64_t id = 0;
  bool open = true;
  std::vector<std::array<double, 2>> track;  // latitude, longitude
  std::optional<GateConfig> gate;
  std::optional<std::pair<double, double>> followed_period;
  std::optional<GateConfig> gate_request;
  bool picking_gate = false;  // the next two clicks on the map are the gate's ends
  std::optional<RectFrac> map_placement;
  std::optional<RectFrac> layout_rect;
};

std::optional<MapView> new_map_view(const Dataset& ds, std::uint64_t id, const std::string& lat,
                                    const std::string& lng);
void refit_map_view(MapView& map, const Dataset& ds);
// A map on the channels found for "gps_lat" and "gps_lng"; none when there is no usable track.
std::optional<MapView> new_default_map_view(const Dataset& ds, std::uint64_t id);

}  // namespace tv
