// Ground imagery of the 3D view: 3 × 3 web-Mercator tiles of 256 pixels around a position
// joined into one 768 × 768 picture, with what places it in metres.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "geo/texture.h"
#include "geo/map_fetch.h"

namespace tv {

enum class ImageryKind : std::uint8_t {
  Satellite = 0,  // Esri World Imagery raster tiles
  Map = 1,        // OpenStreetMap standard raster tiles
  Vector = 2,     // MapTiler vector tiles painted by the program (needs the key)
};

inline constexpr std::uint32_t kGroundTiles = 3;
inline constexpr std::uint32_t kGroundTilePx = 256;
inline constexpr std::uint32_t kGroundImagePx = kGroundTiles * kGroundTilePx;  // 768

// The job's result, moved to the user-interface thread.
struct GroundImage {
  RgbaImage image;  // 768 × 768 straight RGBA, row 0 north; missing raster tiles transparent
  double lat = 0;   // the centre that was asked for
  double lon = 0;
  std::uint32_t zoom = 0;
  ImageryKind kind = ImageryKind::Satellite;
  double centre_x = 0;  // the centre's pixel, from the west and north edges
  double centre_y = 0;
  double metres_per_pixel = 0;  // ground size of one pixel at the centre's latitude
};

// Where the 3 × 3 square lies for a centre at a zoom.
struct GroundTileGeometry {
  std::int64_t x0 = 0;  // first tile column and row
  std::int64_t y0 = 0;
  double centre_x = 0;
  double centre_y = 0;
  double metres_per_pixel = 0;
};
// A message for a position or zoom that gives no tile square (not finite, |lat| > 90,
// zoom above kMaxMapZoom).
Result<GroundTileGeometry> ground_tile_geometry(std::uint32_t zoom, double lat, double lon);

// The inputs the job copies.
struct ImageryJob {
  MapFetchContext ctx;
  std::uint32_t zoom = 18;
  ImageryKind kind = ImageryKind::Satellite;
  std::string key;  // MapTiler key, used by Vector only
  double lat = 0;
  double lon = 0;
};

// Blocking; runs on the job's worker thread.
Result<GroundImage> fetch_ground_imagery(const MapFetchContext& ctx, std::uint32_t zoom, ImageryKind kind,
                                         const std::string& key, double lat, double lon);

// The worker body: the fetch on its copied inputs, as the job's one result. A dropped job stops
// before its next request.
Result<GroundImage> imagery_thread(ImageryJob job, const JobContext& worker);

// Starts the worker on a thread of its own (the job's result is the image or its message); a
// thread that cannot start is the message here.
using ImageryJobHandle = Job<Result<GroundImage>>;
Result<ImageryJobHandle> start_imagery_job(ImageryJob job);

}  // namespace tv
