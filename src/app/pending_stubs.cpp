// Minimal bodies of the interfaces declared in pending.h, until their modules land. Each one
// does the least that keeps the shell usable; none draws anything.
#include <algorithm>
#include <cmath>

#include "app/pending.h"

namespace tv {

// ---- GPS map ---------------------------------------------------------------------------------

void refit_map_view(MapView& map, const Dataset& ds) {
  map.track.clear();
  const auto find = [&ds](const std::string& n) -> const Channel* {
    for (const Channel& c : ds.channels)
      if (c.name == n) return &c;
    return nullptr;
  };
  const Channel* lat = find(map.lat_channel);
  const Channel* lng = find(map.lng_channel);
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

RenderView new_render_view() { return RenderView{}; }

}  // namespace tv
