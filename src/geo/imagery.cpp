/*
 * Turns a position and a zoom into one square ground picture with the figures that place it.
 * fetch_ground_imagery computes the tile square first, so a bad position or zoom fails before any
 * request, then either has vector tiles painted or downloads raster tiles one after another and
 * joins them. start_imagery_job moves the job's inputs to a worker, where imagery_thread binds
 * cancellation and the deadline before fetching. One usable raster tile is enough for success; a
 * download error is reported only when no tile could be used.
 */
#include "geo/imagery.h"

#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "base/lang.h"
#include "geo/vectile.h"

namespace tv {

Result<GroundTileGeometry> ground_tile_geometry(std::uint32_t zoom, double lat, double lon) {
  if (zoom > kMaxMapZoom)
    return fail(zoom_out_of_range(zoom));
  const double n = std::ldexp(1.0, static_cast<int>(zoom));
  const double phi = lat * M_PI / 180.0;
  const double x = (lon + 180.0) / 360.0 * n;
  const double y = n * (1.0 - std::log(std::tan(phi) + 1.0 / std::cos(phi)) / M_PI) / 2.0;
  // A position off the projection (poles, NaN, absurd longitudes) gives no tile at all.
  constexpr double kFar = 4.0e15;
  // The comparisons are negated so that NaN fails them. The limit lies below 2^53, where doubles
  // still hold whole numbers exactly, and well inside int64_t for the casts below.
  if (!(std::fabs(x) < kFar) || !(std::fabs(y) < kFar) || !(std::fabs(lat) <= 90.0))
    return fail(tr("aucune tuile carto", "no map tile"));
  GroundTileGeometry g;
  // One tile west and north of the centre's own tile, so the centre falls in the middle tile and
  // its pixel lies between 256 and 512. At zoom 18, latitude and longitude 0 give x = 131072, x0 =
  // 131071 and centre_x = 256. Near the map's edge these indices can be negative.
  g.x0 = static_cast<std::int64_t>(std::floor(x)) - 1;
  g.y0 = static_cast<std::int64_t>(std::floor(y)) - 1;
  g.centre_x = (x - static_cast<double>(g.x0)) * kGroundTilePx;
  g.centre_y = (y - static_cast<double>(g.y0)) * kGroundTilePx;
  // The ground size of a pixel halves with each zoom level and shrinks with the cosine of the
  // latitude: at zoom 18 about 0.597 m on the equator and 0.299 m at 60 degrees.
  g.metres_per_pixel = std::cos(phi) * 156543.033928 / n;
  return g;
}

namespace {

std::string raster_tile_url(const MapServices& s, ImageryKind kind, std::uint32_t z, std::int64_t x,
                            std::int64_t y) {
  // The two services order the path differently: row before column here, column before row for the
  // other one.
  if (kind == ImageryKind::Satellite)
    return service_url(s.esri, fmt::format("/ArcGIS/rest/services/World_Imagery/MapServer/tile/{}/{}/{}", z, y, x));
  return service_url(s.osm, fmt::format("/{}/{}/{}.png", z, x, y));
}

// The 3 × 3 raster square: tiles that fail leave transparent holes.
Result<RgbaImage> fetch_raster_square(const MapFetchContext& ctx, ImageryKind kind, std::uint32_t zoom,
                                      const GroundTileGeometry& g) {
  RgbaImage img;
  img.width = img.height = kGroundImagePx;
  img.pixels.assign(static_cast<std::size_t>(kGroundImagePx) * kGroundImagePx * 4, 0);
  // Highest column and row at this zoom. Columns are not wrapped at the antimeridian: tiles
  // outside the range are skipped and stay transparent. At zoom 0 only the middle tile exists.
  const std::int64_t last = (std::int64_t{1} << zoom) - 1;
  std::string last_error;
  bool any = false;
  for (std::uint32_t r = 0; r < kGroundTiles; ++r) {
    for (std::uint32_t c = 0; c < kGroundTiles; ++c) {
      const std::int64_t tx = g.x0 + c, ty = g.y0 + r;
      if (tx < 0 || ty < 0 || tx > last || ty > last) continue;
      auto resp = get_with_user_agent(ctx, raster_tile_url(ctx.services, kind, zoom, tx, ty));
      if (!resp) {
        // Only the latest failure is kept. After the job is dropped the loop still runs on, but
        // each remaining request fails before it is sent.
        last_error = network_failure(resp.error());
        continue;
      }
      if (resp->is_error()) {
        last_error = fmt::format("tuile : HTTP {}", resp->status);
        continue;
      }
      // The size comes from the header: a tile of another size is skipped before any pixel
      // memory is taken.
      const auto bytes = as_bytes(resp->body);
      auto size = read_image_size(bytes);
      if (!size || size->width != kGroundTilePx || size->height != kGroundTilePx) continue;
      auto tile = decode_image_rgba(bytes);
      if (!tile || tile->width != kGroundTilePx || tile->height != kGroundTilePx) continue;
      for (std::uint32_t row = 0; row < kGroundTilePx; ++row) {
        // Byte offset of this tile row in the joined picture. For r = 1, c = 2, row = 0 it is (256
        // × 768 + 512) × 4 = 788480.
        const std::size_t dst = ((static_cast<std::size_t>(r) * kGroundTilePx + row) * kGroundImagePx +
                                 static_cast<std::size_t>(c) * kGroundTilePx) * 4;
        std::memcpy(&img.pixels[dst], &tile->pixels[static_cast<std::size_t>(row) * kGroundTilePx * 4],
                    kGroundTilePx * 4);
      }
      any = true;
    }
  }
  if (!any) {
    // Empty when the tiles were all off the map or had an unusable picture; neither case records
    // an error.
    if (!last_error.empty()) return fail(std::move(last_error));
    return fail(tr("aucune tuile carto", "no map tile"));
  }
  return img;
}

}  // namespace

Result<GroundImage> fetch_ground_imagery(const MapFetchContext& ctx, std::uint32_t zoom, ImageryKind kind,
                                         const std::string& key, double lat, double lon) {
  auto g = ground_tile_geometry(zoom, lat, lon);
  if (!g) return fail(std::move(g).error());
  GroundImage out;
  out.lat = lat;
  out.lon = lon;
  out.zoom = zoom;
  out.kind = kind;
  out.centre_x = g->centre_x;
  out.centre_y = g->centre_y;
  out.metres_per_pixel = g->metres_per_pixel;
  if (kind == ImageryKind::Vector) {
    auto px = render_vector_tiles(ctx, g->x0, g->y0, zoom, kGroundTiles, kGroundTilePx, key,
                                  g->metres_per_pixel);
    if (!px) return fail(std::move(px).error());
    out.image.width = out.image.height = kGroundImagePx;
    out.image.pixels = std::move(*px);
    return out;
  }
  auto img = fetch_raster_square(ctx, kind, zoom, *g);
  if (!img) return fail(std::move(img).error());
  out.image = std::move(*img);
  return out;
}

Result<GroundImage> imagery_thread(ImageryJob job, const JobContext& worker) {
  // Bound here, on the worker, so the job's time starts with the work and not with the request to
  // start it.
  bind_to_job(job.ctx, worker);
  return fetch_ground_imagery(job.ctx, job.zoom, job.kind, job.key, job.lat, job.lon);
}

Result<ImageryJobHandle> start_imagery_job(ImageryJob job) {
  // The job is moved in and then moved out again when the worker runs, which is why the lambda is
  // mutable and good for one call.
  return ImageryJobHandle::start(
      [job = std::move(job)](JobContext& worker) mutable { return imagery_thread(std::move(job), worker); });
}

}  // namespace tv
