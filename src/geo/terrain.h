// Ground heights around the vehicle for the 3D view: MapTiler Terrain-RGB tiles (2 × 2 tiles of
// 512 pixels, about 13 m) with a key, else a coarse 17 × 17 grid from the elevation service.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/job.h"
#include "base/result.h"
#include "geo/elevation.h"
#include "geo/map_fetch.h"

namespace tv {

// n × n heights from the elevation service: point (i, j) lies (2h·i/(n − 1) − h) m north and
// (2h·j/(n − 1) − h) m east of the centre (h = half size); row 0 south, column 0 west.
struct ElevationServiceGrid {
  std::vector<double> heights;  // row-major, metres
  double lat = 0;               // centre, degrees
  double lon = 0;
  double half_size_m = 220.0;
  std::uint32_t n = 17;
};

// Heights of a 2 × 2 block of Terrain-RGB tiles: cell (row r, column c) is the world pixel
// (x0 × 512 + c, y0 × 512 + r) of the 512-pixel web-Mercator pyramid at `zoom`; row 0 north.
struct TerrainRgbGrid {
  std::vector<float> heights;  // size × size, metres, NaN where no tile arrived
  std::int64_t x0 = 0;         // first tile column and row
  std::int64_t y0 = 0;
  std::uint32_t size = 1024;
  std::uint32_t zoom = 12;
};

// The job's result: one of the two forms.
struct TerrainGrid {
  std::variant<ElevationServiceGrid, TerrainRgbGrid> form;
  const ElevationServiceGrid* elevation_service() const { return std::get_if<ElevationServiceGrid>(&form); }
  const TerrainRgbGrid* terrain_rgb() const { return std::get_if<TerrainRgbGrid>(&form); }
};

inline constexpr std::uint32_t kTerrainTilePx = 512;
inline constexpr std::uint32_t kTerrainGridPx = 2 * kTerrainTilePx;
inline constexpr std::uint32_t kElevationGridN = 17;
inline constexpr double kElevationGridHalfM = 220.0;

// (R × 65536 + G × 256 + B) × 0.1 − 10000 m, in single precision.
float terrain_rgb_height(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// The first tile of the 2 × 2 block at a zoom: (round(x) − 1, round(y) − 1) of the centre's
// fractional tile coordinates; none for a position off the projection.
std::optional<std::array<std::int64_t, 2>> terrain_block_origin(std::uint32_t zoom, double lat, double lon);

// The ground height at a position by bilinear interpolation of the grid's four nearest cells;
// nothing outside the grid or where one of those cells has no height.
std::optional<double> sample_terrain_height(const TerrainGrid& grid, double lat, double lon);

// Blocking: zoom 12, then zoom 11; the key enters the address percent-encoded and never a
// message.
Result<TerrainGrid> fetch_terrain_grid(const MapFetchContext& ctx, const std::string& key, double lat, double lon);

struct TerrainJob {
  MapFetchContext ctx;
  ElevationService elevation;  // the grid without a key
  std::string key;             // MapTiler key, trimmed
  double lat = 0;
  double lon = 0;
  bool use_maptiler = false;   // true when the key is not empty
};

// The worker body: Terrain-RGB with MapTiler, else the elevation service's 17 × 17 grid over
// ±220 m; the job's one result.
Result<TerrainGrid> terrain_thread(TerrainJob job, const JobContext& worker);
using TerrainJobHandle = Job<Result<TerrainGrid>>;
// Starts the worker; a thread that cannot start is the message here.
Result<TerrainJobHandle> start_terrain_job(TerrainJob job);

}  // namespace tv
