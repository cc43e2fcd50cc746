// The slippy map's headless half: the web-Mercator projection of a view (centre, zoom, screen
// size), the view memory, and a tile cache that downloads raster tiles on worker threads and
// keeps a bounded number of them in memory.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/http.h"
#include "geo/texture.h"

namespace tv {

inline constexpr double kMapMinZoom = 0.0;
inline constexpr double kMapMaxZoom = 26.0;

// The web-Mercator position of (lng, lat) in units of the whole world (0…1, y = 0 at the north).
std::array<double, 2> mercator_unit(double lng, double lat);
// And back: (lng, lat).
std::array<double, 2> mercator_lnglat(double ux, double uy);

// How the map chooses its centre and its zoom.
struct MapMemory {
  bool follow_home = true;                 // centred on the home position it is given
  std::array<double, 2> centre{0.0, 0.0};  // (lng, lat) when not following
  std::array<double, 2> offset{0.0, 0.0};  // screen points the view is moved by from `centre`
  double zoom = 16.0;

  void set_zoom(double z);  // kept within 0…26
  // An exact centre with no offset.
  void center_at(double lng, double lat) {
    follow_home = false;
    centre = {lng, lat};
    offset = {0.0, 0.0};
  }
  bool operator==(const MapMemory&) const = default;
};

// One view of the map: its centre, zoom and screen rectangle.
struct MapProjector {
  double centre_ux = 0.5, centre_uy = 0.5;  // the screen centre in world units
  double zoom = 0.0;
  double world_px = 256.0;                  // 256 × 2^zoom: the world's width in points
  std::array<double, 2> screen_centre{0.0, 0.0};

  // Screen point of (lng, lat), and the position under a screen point.
  std::array<double, 2> project(double lng, double lat) const;
  std::array<double, 2> unproject(double x, double y) const;  // (lng, lat)
};

// The view the memory gives over a screen rectangle (min x, min y, width, height) with `home`
// as the followed position.
MapProjector map_projector(const MapMemory& memory, const std::array<double, 2>& home,
                           const std::array<double, 4>& screen);

// Moves the view by a drag of (dx, dy) points: the memory leaves the home position for an exact
// centre.
void drag_map(MapMemory& memory, const MapProjector& view, double dx, double dy);
// Zooms by `steps` (wheel notches, 1 = twice as large) keeping the position under `pointer`.
void zoom_map_about(MapMemory& memory, const MapProjector& view, double steps,
                    const std::array<double, 2>& pointer);

// ---- tiles -------------------------------------------------------------------------------------

struct TileKey {
  std::uint32_t z = 0, x = 0, y = 0;
  auto operator<=>(const TileKey&) const = default;
};

struct TileSourceInfo {
  std::string url_template;  // "{z}", "{x}" and "{y}" are replaced
  std::string attribution;
  std::string attribution_url;
  std::uint32_t tile_size = 256;
  std::uint32_t max_zoom = 19;
};

std::string tile_url(const std::string& url_template, const TileKey& key);

// The tiles of the zoom level drawn for `zoom` that cover a screen rectangle (min x, min y,
// width, height), each with its screen rectangle (x0, y0, x1, y1).
struct VisibleTile {
  TileKey key;
  std::array<double, 4> screen;
};
std::vector<VisibleTile> visible_tiles(const MapProjector& view, const std::array<double, 4>& rect,
                                       std::uint32_t max_zoom);


// A downloaded tile. `texture` is the drawing side's own (filled on the user-interface thread);
// the drawing side may drop `image` once it made the texture.
struct CachedTile {
  std::shared_ptr<const RgbaImage> image;
  std::shared_ptr<void> texture;
};

struct TileCacheOptions {
  std::string user_agent;
  std::size_t capacity = 256;  // tiles kept in memory
  int workers = 2;             // parallel downloads
  double retry_after_s = 30.0; // a failed tile is asked for again after this long
};

// Downloads the tiles the view asks for, newest request first, on worker threads of its own;
// the user-interface thread never waits. Requests not asked for again in the next frame are
// forgotten (nothing is fetched ahead of what is shown). Failures are counted, not reported.
class TileCache {
 public:
  TileCache(TileSourceInfo info, std::shared_ptr<HttpClient> client, TileCacheOptions options);
  ~TileCache();
  TileCache(const TileCache&) = delete;
  TileCache& operator=(const TileCache&) = delete;

  const TileSourceInfo& info() const { return info_; }
  // Starts a frame: requests not renewed since the last frame are dropped, the cache is
  // brought back to its capacity.
  void begin_frame();
  // The tile when it is in memory; else queues its download (once) and returns null.
  CachedTile* get(const TileKey& key);
  // Downloads queued or running.
  bool busy() const;
  std::size_t requests_sent() const;
  std::size_t failures() const;
  std::size_t size() const;

  struct State;

 private:
  TileSourceInfo info_;
  std::shared_ptr<State> state_;
};

}  // namespace tv
