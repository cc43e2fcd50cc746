// Stand-ins for the GPS map's track services until the map module lands: the track is the
// recording's finite, non-zero positions. Delete this file then.
#include <algorithm>
#include <cmath>

#include "geo/map_view.h"

namespace tv {

void refit_map_view(MapView& map, const Dataset& ds) {
  map.track.clear();
  const Channel* lat = find_exact_channel(ds, map.lat_channel);
  const Channel* lng = find_exact_channel(ds, map.lng_channel);
  if (!lat || !lng) return;
  const std::size_t n = std::min(lat->values.size(), lng->values.size());
  for (std::size_t i = 0; i < n; ++i)
    if (std::isfinite(lat->values[i]) && std::isfinite(lng->values[i]) &&
        (lat->values[i] != 0.0 || lng->values[i] != 0.0))
      map.track.push_back({lat->values[i], lng->values[i]});
}

std::optional<MapView> new_map_view(const Dataset& ds, std::uint64_t id, const std::string& lat,
                                    const std::string& lng) {
  MapView m;
  m.id = id;
  m.lat_channel = lat;
  m.lng_channel = lng;
  refit_map_view(m, ds);
  if (m.track.empty()) return std::nullopt;
  return m;
}

std::optional<MapView> new_default_map_view(const Dataset& ds, std::uint64_t id) {
  const auto lat = find_channel(ds, "gps_lat");
  const auto lng = find_channel(ds, "gps_lng");
  if (!lat || !lng) return std::nullopt;
  return new_map_view(ds, id, ds.channels[*lat].name, ds.channels[*lng].name);
}

}  // namespace tv
