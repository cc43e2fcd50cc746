// Starting the lookup of the terrain elevation along the GPS track.
#pragma once

#include <cstdint>

namespace tv {

struct App;

// 0 Open-Meteo (Copernicus 90 m), 1 OpenTopoData SRTM 30 m, 2 OpenTopoData EU-DEM 25 m.
enum class ElevationSource : std::uint8_t { OpenMeteo, Srtm30m, EuDem25m };

void start_elevation_job(App& app, ElevationSource source);

}  // namespace tv
