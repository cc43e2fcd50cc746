/*
 * Turns a position into a grid of ground heights and reads single heights back out of it. A job
 * enters through start_terrain_job, whose worker runs terrain_thread; that either downloads a
 * block of map tiles or asks the elevation service for a regular grid. Both paths end in a
 * TerrainGrid, and sample_terrain_height maps a position into whichever form it holds. The tile
 * form records only its first tile and zoom, so the block choice and the sampler must keep the
 * same Mercator formula. Missing heights travel as NaN, failures as messages.
 */
#include "geo/terrain.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/lang.h"
#include "base/percent_encode.h"
#include "base/utf.h"
#include "geo/texture.h"

namespace tv {

// The largest code, 16777215, is below 2^24, so the float holds every code exactly and only the
// scaling rounds. Example: (1, 134, 160) is 65536 + 34304 + 160 = 100000, about 0 m.
float terrain_rgb_height(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  const float code = static_cast<float>(r * 65536 + g * 256 + b);
  return code * 0.1f - 10000.0f;
}

std::optional<std::array<std::int64_t, 2>> terrain_block_origin(std::uint32_t zoom, double lat, double lon) {
  // Written as a negated comparison so that a NaN latitude is refused too.
  if (zoom > kMaxMapZoom || !(std::fabs(lat) <= 90.0)) return std::nullopt;
  const double n = std::ldexp(1.0, static_cast<int>(zoom));
  const double phi = lat * M_PI / 180.0;
  const double x = n * (lon + 180.0) / 360.0;
  const double y = n * (1.0 - std::log(std::tan(phi) + 1.0 / std::cos(phi)) / M_PI) / 2.0;
  // Below 2^53, so the rounded values are exact and fit the 64-bit cast; the negated tests also
  // stop infinite and NaN results, which the cast could not take.
  constexpr double kFar = 4.0e15;
  if (!(std::fabs(x) < kFar) || !(std::fabs(y) < kFar)) return std::nullopt;
  // Rounding keeps the position between half a tile and one and a half tiles from the block's
  // first edge. Example: x = 2074.74 rounds to 2075, so the block covers columns 2074 and 2075; x
  // = 2074.3 gives 2073 and 2074.
  return std::array<std::int64_t, 2>{static_cast<std::int64_t>(std::round(x)) - 1,
                                     static_cast<std::int64_t>(std::round(y)) - 1};
}

namespace {

constexpr double kEarthRadiusM = 6378137.0;

// Bilinear sample of an N × N row-major grid at a fractional (column, row) position.
template <class H>
std::optional<double> bilinear(const std::vector<H>& heights, std::uint32_t n, double x, double y) {
  if (n == 0 || heights.size() < static_cast<std::size_t>(n) * n) return std::nullopt;
  const double last = static_cast<double>(n - 1);
  // A NaN coordinate fails this test as well, so the casts to an index below see only values from
  // 0 to n − 1.
  if (!(x >= 0.0 && x <= last && y >= 0.0 && y <= last)) return std::nullopt;
  const auto c0 = static_cast<std::size_t>(std::floor(x));
  const auto r0 = static_cast<std::size_t>(std::floor(y));
  // On the last column or row the neighbour would lie outside the grid; it is clamped to the same
  // cell, where the fraction is 0 and the duplicate adds nothing.
  const std::size_t c1 = std::min<std::size_t>(c0 + 1, n - 1);
  const std::size_t r1 = std::min<std::size_t>(r0 + 1, n - 1);
  const double fx = x - static_cast<double>(c0), fy = y - static_cast<double>(r0);
  auto at = [&](std::size_t r, std::size_t c) { return static_cast<double>(heights[r * n + c]); };
  const double h = (1 - fy) * (1 - fx) * at(r0, c0) + (1 - fy) * fx * at(r0, c1) +
                   fy * (1 - fx) * at(r1, c0) + fy * fx * at(r1, c1);
  // One missing corner makes the whole sum NaN, even at weight 0, because 0 × NaN is NaN.
  if (!std::isfinite(h)) return std::nullopt;
  return h;
}

}  // namespace

std::optional<double> sample_terrain_height(const TerrainGrid& grid, double lat, double lon) {
  if (const TerrainRgbGrid* g = grid.terrain_rgb()) {
    const double world =
        std::ldexp(1.0, static_cast<int>(std::min(g->zoom, kMaxMapZoom))) * kTerrainTilePx;
    const double phi = lat * M_PI / 180.0;
    // World pixels less the block's first pixel give grid columns. Cell c stands for world
    // coordinate c exactly, without a half-pixel shift.
    const double x = (lon + 180.0) / 360.0 * world - static_cast<double>(g->x0) * kTerrainTilePx;
    const double y = world * (1.0 - std::log(std::tan(phi) + 1.0 / std::cos(phi)) / M_PI) / 2.0 -
                     static_cast<double>(g->y0) * kTerrainTilePx;
    return bilinear(g->heights, g->size, x, y);
  }
  if (const ElevationServiceGrid* g = grid.elevation_service()) {
    const double s = g->half_size_m;
    // Both are divisors or extents below: a zero, negative or NaN half size is refused, and a grid
    // of fewer than 2 points spans no distance.
    if (!(s > 0.0) || g->n < 2) return std::nullopt;
    const double last = static_cast<double>(g->n - 1);
    // Flat-earth metres from the centre; the cosine is that of the grid's centre, so columns stay
    // evenly spaced over all rows.
    const double east =
        (lon - g->lon) * M_PI / 180.0 * kEarthRadiusM * std::cos(g->lat * M_PI / 180.0);
    const double north = (lat - g->lat) * M_PI / 180.0 * kEarthRadiusM;
    // Maps −s to 0 and +s to the last index: with s = 220 and n = 17, 55 m east is 275 / 440 × 16
    // = column 10. Rows grow northward here, southward in the tile form.
    return bilinear(g->heights, g->n, (east + s) / (2 * s) * last, (north + s) / (2 * s) * last);
  }
  return std::nullopt;
}

namespace {

// An error may be set beside a grid when only some tiles failed, so the caller looks at the grid
// first.
struct ZoomAttempt {
  std::optional<TerrainRgbGrid> grid;
  std::string last_error;
};

ZoomAttempt fetch_zoom(const MapFetchContext& ctx, const std::string& key, std::uint32_t z,
                       std::array<std::int64_t, 2> origin) {
  ZoomAttempt out;
  TerrainRgbGrid grid;
  // Every cell starts as NaN, so a tile that is skipped or fails leaves its quarter without
  // heights.
  grid.heights.assign(static_cast<std::size_t>(kTerrainGridPx) * kTerrainGridPx,
                      std::numeric_limits<float>::quiet_NaN());
  grid.x0 = origin[0];
  grid.y0 = origin[1];
  grid.size = kTerrainGridPx;
  grid.zoom = z;
  const std::int64_t last = (std::int64_t{1} << z) - 1;
  const std::string encoded_key = percent_encode(key);
  bool placed = false;
  for (std::uint32_t k = 0; k < 2; ++k) {
    for (std::uint32_t l = 0; l < 2; ++l) {
      const std::int64_t tx = grid.x0 + l, ty = grid.y0 + k;
      // Columns do not wrap at the antimeridian; a tile beyond the pyramid is skipped without
      // setting an error.
      if (tx < 0 || ty < 0 || tx > last || ty > last) continue;
      const std::string url =
          service_url(ctx.services.maptiler, fmt::format("/tiles/terrain-rgb-v2/{}/{}/{}.webp", z, tx, ty)) +
          "?key=" + encoded_key;
      auto resp = get_with_user_agent(ctx, url);
      if (!resp) {
        out.last_error = network_failure(resp.error(), key);
        continue;
      }
      if (resp->is_error()) {
        out.last_error = fmt::format("Terrain-RGB : HTTP {}", resp->status);
        continue;
      }
      const auto bytes = as_bytes(resp->body);
      // The size is checked from the header, before any pixel memory is taken.
      auto size = read_image_size(bytes);
      if (!size) {
        out.last_error = trf("tuile illisible : {}", "unreadable tile: {}", size.error());
        continue;
      }
      // The copy below reads and writes exactly 512 × 512 pixels, so no other size may pass.
      if (size->width != kTerrainTilePx || size->height != kTerrainTilePx) {
        out.last_error = fmt::format("taille de tuile inattendue : {}px", size->width);
        continue;
      }
      auto img = decode_image_rgba(bytes);
      if (!img) {
        out.last_error = trf("tuile illisible : {}", "unreadable tile: {}", img.error());
        continue;
      }
      for (std::uint32_t r = 0; r < kTerrainTilePx; ++r) {
        // Tile (k, l) fills its own quarter: for k = 1, l = 1, r = 0 the first cell is 512 × 1024
        // + 512 = 524800.
        float* row = &grid.heights[(static_cast<std::size_t>(k) * kTerrainTilePx + r) * kTerrainGridPx +
                                   static_cast<std::size_t>(l) * kTerrainTilePx];
        const std::uint8_t* px = &img->pixels[static_cast<std::size_t>(r) * kTerrainTilePx * 4];
        for (std::uint32_t c = 0; c < kTerrainTilePx; ++c, px += 4) row[c] = terrain_rgb_height(px[0], px[1], px[2]);
      }
      placed = true;
    }
  }
  // One decoded tile is enough for a result.
  if (placed) out.grid = std::move(grid);
  return out;
}

}  // namespace

Result<TerrainGrid> fetch_terrain_grid(const MapFetchContext& ctx, const std::string& key, double lat, double lon) {
  const std::string k(trim_unicode(key));
  std::string last_error;
  // Zoom 11 is tried only when zoom 12 gave no tile at all.
  for (std::uint32_t z : {12u, 11u}) {
    const auto origin = terrain_block_origin(z, lat, lon);
    if (!origin) return fail(tr("position invalide", "invalid position"));
    ZoomAttempt a = fetch_zoom(ctx, k, z, *origin);
    if (a.grid) return TerrainGrid{std::move(*a.grid)};
    last_error = std::move(a.last_error);
    // A refused key would be refused at the next zoom too, so the loop ends here. The test reads
    // the text written by fetch_zoom; the two wordings must stay in step.
    if (last_error.find("HTTP 401") != std::string::npos || last_error.find("HTTP 403") != std::string::npos)
      return fail(trf("{} — clé MapTiler invalide ?", "{} — invalid MapTiler key?", last_error));
  }
  // Each zoom replaces the message, so an empty one means that the zoom 11 block lay wholly off
  // the pyramid.
  if (last_error.empty()) return fail(tr("aucune tuile de relief", "no terrain tile"));
  return fail(std::move(last_error));
}

Result<TerrainGrid> terrain_thread(TerrainJob job, const JobContext& worker) {
  bind_to_job(job.ctx, worker);
  if (job.use_maptiler) return fetch_terrain_grid(job.ctx, job.key, job.lat, job.lon);
  // A sleep set by the caller is kept. The lambda holds its own copy of the worker context rather
  // than a reference.
  if (!job.elevation.sleep) job.elevation.sleep = [worker](double s) { return worker.sleep_for(s); };
  job.elevation.cancelled = cancelled_by(worker);
  job.elevation.deadline = job.ctx.deadline;
  auto heights = fetch_elevation_grid(job.elevation, kElevationGridN, job.lat, job.lon, kElevationGridHalfM);
  if (!heights) {
    // The elevation service words a transport failure as the client does ("Network: …"); the
    // other layers of the view read "network: …", and so does this one.
    std::string error = std::move(heights).error();
    // The text changes only for a transport failure; other messages pass through as they are.
    if (transport_error_text(error) != error) return fail(network_failure(error));
    return fail(std::move(error));
  }
  // These fields must repeat the arguments of the fetch above, since the sampler places the
  // heights by them.
  ElevationServiceGrid g;
  g.heights = std::move(*heights);
  g.lat = job.lat;
  g.lon = job.lon;
  g.half_size_m = kElevationGridHalfM;
  g.n = kElevationGridN;
  return TerrainGrid{std::move(g)};
}

Result<TerrainJobHandle> start_terrain_job(TerrainJob job) {
  return TerrainJobHandle::start(
      [job = std::move(job)](JobContext& worker) mutable { return terrain_thread(std::move(job), worker); });
}

}  // namespace tv
