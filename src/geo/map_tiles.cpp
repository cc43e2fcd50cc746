/*
 * Converts between longitude and latitude, the unit Mercator square and the screen, and keeps a
 * cache of downloaded tiles. A MapProjector is a snapshot of MapMemory: drags and zooms read the
 * snapshot and write the memory, so they show in the next projector built. visible_tiles yields
 * keys and screen rectangles, TileCache::get queues keys it does not have, and workers download
 * and decode them. The caller and the workers share one State under its mutex, released during
 * downloads. Call begin_frame once before a frame's get calls, because its counter decides which
 * entries are stale.
 */
#include "geo/map_tiles.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

#include "base/thread.h"

namespace tv {

namespace {

// The latitude at which the Mercator square ends: mercator_lnglat gives it for uy = 0 and its
// negative for uy = 1.
constexpr double kMaxMercatorLat = 85.05112877980659;
constexpr double kTileSize = 256.0;

}  // namespace

// Maps the world to a unit square with 0 at the west and north edges; longitude 0, latitude 0
// gives 0.5, 0.5. Latitude is clamped because the formula runs to infinity at the poles. Longitude
// is not wrapped, so 190 degrees gives ux above 1.
std::array<double, 2> mercator_unit(double lng, double lat) {
  const double phi = std::clamp(lat, -kMaxMercatorLat, kMaxMercatorLat) * std::numbers::pi / 180.0;
  const double ux = (lng + 180.0) / 360.0;
  const double uy = (1.0 - std::log(std::tan(phi) + 1.0 / std::cos(phi)) / std::numbers::pi) / 2.0;
  return {ux, uy};
}

std::array<double, 2> mercator_lnglat(double ux, double uy) {
  const double lng = ux * 360.0 - 180.0;
  const double lat = std::atan(std::sinh(std::numbers::pi * (1.0 - 2.0 * uy))) * 180.0 / std::numbers::pi;
  return {lng, lat};
}

void MapMemory::set_zoom(double z) {
  // NaN would pass through clamp unchanged and spoil later projections, so a value that is not
  // finite leaves the zoom as it was.
  if (std::isfinite(z)) zoom = std::clamp(z, kMapMinZoom, kMapMaxZoom);
}

std::array<double, 2> MapProjector::project(double lng, double lat) const {
  const auto u = mercator_unit(lng, lat);
  return {screen_centre[0] + (u[0] - centre_ux) * world_px, screen_centre[1] + (u[1] - centre_uy) * world_px};
}

std::array<double, 2> MapProjector::unproject(double x, double y) const {
  return mercator_lnglat(centre_ux + (x - screen_centre[0]) / world_px,
                         centre_uy + (y - screen_centre[1]) / world_px);
}

MapProjector map_projector(const MapMemory& memory, const std::array<double, 2>& home,
                           const std::array<double, 4>& screen) {
  MapProjector p;
  // Clamped again because the zoom field can be set without going through set_zoom.
  p.zoom = std::clamp(memory.zoom, kMapMinZoom, kMapMaxZoom);
  // Side of the whole world on screen, doubling with each zoom level: 256 × 32768 = 8388608 at
  // zoom 15. Fractional zooms are allowed.
  p.world_px = kTileSize * std::exp2(p.zoom);
  const auto& c = memory.follow_home ? home : memory.centre;
  const auto u = mercator_unit(c[0], c[1]);
  // The offset is in screen units, hence the division by world_px below, and it does not apply
  // while following home. The conditional yields a temporary array, which the reference keeps
  // alive to the end of the function.
  const auto& off = memory.follow_home ? std::array<double, 2>{0.0, 0.0} : memory.offset;
  p.centre_ux = u[0] + off[0] / p.world_px;
  p.centre_uy = u[1] + off[1] / p.world_px;
  p.screen_centre = {screen[0] + screen[2] / 2.0, screen[1] + screen[3] / 2.0};
  return p;
}

void drag_map(MapMemory& memory, const MapProjector& view, double dx, double dy) {
  // The map follows the pointer, so its centre moves the other way: with world_px 1024, a drag of
  // 256 to the right lowers ux by 0.25. Only uy is clamped, since the map ends at north and south
  // but repeats east and west.
  const double ux = view.centre_ux - dx / view.world_px;
  const double uy = std::clamp(view.centre_uy - dy / view.world_px, 0.0, 1.0);
  const auto c = mercator_lnglat(ux, uy);
  memory.center_at(c[0], c[1]);
}

// Keeps the place under the pointer where it is. That place is read through the old view, then the
// centre is solved for the new scale: a pointer 100 right of the centre is 0.1 world away at world
// size 1000 and 0.05 at 2000, so the centre moves 0.05 towards it.
void zoom_map_about(MapMemory& memory, const MapProjector& view, double steps,
                    const std::array<double, 2>& pointer) {
  const auto under = view.unproject(pointer[0], pointer[1]);
  const double before = memory.zoom;
  memory.set_zoom(view.zoom + steps);
  // At a zoom limit, or when steps is not finite, the zoom stays the same and the centre is left
  // untouched.
  if (memory.zoom == before && view.zoom == before) return;
  const double world = kTileSize * std::exp2(memory.zoom);
  const auto u = mercator_unit(under[0], under[1]);
  const double ux = u[0] - (pointer[0] - view.screen_centre[0]) / world;
  const double uy = std::clamp(u[1] - (pointer[1] - view.screen_centre[1]) / world, 0.0, 1.0);
  const auto c = mercator_lnglat(ux, uy);
  memory.center_at(c[0], c[1]);
}

// ---- tiles -------------------------------------------------------------------------------------

std::string tile_url(const std::string& url_template, const TileKey& key) {
  std::string out;
  out.reserve(url_template.size() + 16);
  for (std::size_t i = 0; i < url_template.size(); ++i) {
    // Only {z}, {x} and {y} are replaced; other braces are copied as they stand. "/{z}/{x}/{y}"
    // with z 3, x 4, y 2 gives "/3/4/2".
    if (url_template[i] == '{' && i + 2 < url_template.size() && url_template[i + 2] == '}') {
      const char c = url_template[i + 1];
      if (c == 'z' || c == 'x' || c == 'y') {
        out += std::to_string(c == 'z' ? key.z : c == 'x' ? key.x : key.y);
        i += 2;
        continue;
      }
    }
    out += url_template[i];
  }
  return out;
}

std::vector<VisibleTile> visible_tiles(const MapProjector& view, const std::array<double, 4>& rect,
                                       std::uint32_t max_zoom) {
  std::vector<VisibleTile> out;
  // Written as negated comparisons so that NaN sizes also give an empty list.
  if (!(rect[2] > 0.0 && rect[3] > 0.0) || !(view.world_px > 0.0)) return out;
  // Whole level at or below the view's zoom; the small addition keeps a zoom that rounding left
  // just under 15 at level 15. The cap at 30 keeps tile indices within 32 bits.
  const auto level = static_cast<std::uint32_t>(
      std::clamp(std::floor(view.zoom + 1e-9), 0.0, static_cast<double>(std::min(max_zoom, 30u))));
  const double n = std::exp2(static_cast<double>(level));
  // 256 at a whole zoom and about 362 at 15.5 with level 15. Beyond max_zoom the tiles are
  // stretched further: two levels past it they measure 1024.
  const double ts = view.world_px / n;  // a tile's side on screen
  // World units of the rectangle's corners, in tiles of that level.
  const double tx0 = (view.centre_ux + (rect[0] - view.screen_centre[0]) / view.world_px) * n;
  const double tx1 = (view.centre_ux + (rect[0] + rect[2] - view.screen_centre[0]) / view.world_px) * n;
  const double ty0 = (view.centre_uy + (rect[1] - view.screen_centre[1]) / view.world_px) * n;
  const double ty1 = (view.centre_uy + (rect[1] + rect[3] - view.screen_centre[1]) / view.world_px) * n;
  const double x_first = std::floor(tx0), x_last = std::floor(tx1);
  // Rows stop at the map's north and south edges, while columns are left unbounded here and
  // wrapped in the loop.
  const double y_first = std::max(std::floor(ty0), 0.0), y_last = std::min(std::floor(ty1), n - 1.0);
  if (x_last - x_first > 64.0 || y_last - y_first > 64.0) return out;  // never at 256-pt tiles
  for (double ty = y_first; ty <= y_last; ty += 1.0)
    for (double tx = x_first; tx <= x_last; tx += 1.0) {
      // Columns wrap around the antimeridian.
      const double wx = tx - n * std::floor(tx / n);
      // Placed by the unwrapped column, so a repeated world lands beside the first one. With n =
      // 4, column -1 uses tile 3 but is drawn left of column 0, and one key can appear several
      // times in the list.
      const double sx = view.screen_centre[0] + (tx / n - view.centre_ux) * view.world_px;
      const double sy = view.screen_centre[1] + (ty / n - view.centre_uy) * view.world_px;
      out.push_back({TileKey{level, static_cast<std::uint32_t>(wx), static_cast<std::uint32_t>(ty)},
                     {sx, sy, sx + ts, sy + ts}});
    }
  return out;
}

namespace {

using Clock = std::chrono::steady_clock;

// An entry goes from Queued to Loading, then to Ready or Failed. No state leads back: a failed
// entry is erased after its delay, and the next get queues it afresh.
enum class TileState { Queued, Loading, Ready, Failed };

struct Entry {
  TileState state = TileState::Queued;
  CachedTile tile;
  // Last frame that asked for the tile; it orders both the downloads and the evictions.
  std::uint64_t used_frame = 0;
  // Has a meaning only in the Failed state.
  Clock::time_point retry_at{};
};

// Largest tile side accepted from a server.
constexpr std::uint32_t kMaxTileSide = 1024;

}  // namespace

// Held by shared_ptr in the cache and in each worker, so it outlives the cache while a download
// finishes. The mutex guards what changes; info, client and options are filled before the workers
// start and are read without it.
struct TileCache::State {
  std::mutex m;
  std::condition_variable cv;
  bool stop = false;
  // A std::map, because get hands out pointers into entries and these stay valid when others are
  // inserted or erased.
  std::map<TileKey, Entry> entries;
  std::uint64_t frame = 1;
  std::size_t sent = 0;
  std::size_t failed = 0;
  int loading = 0;
  TileSourceInfo info;
  std::shared_ptr<HttpClient> client;
  TileCacheOptions options;
};

namespace {

// Runs without the lock, as it may wait on the network. Null stands for any failure: no client,
// transport or HTTP error, empty body, a side over the limit, or an undecodable picture.
std::shared_ptr<const RgbaImage> fetch_tile(TileCache::State& s, const TileKey& key) {
  if (!s.client) return nullptr;
  std::vector<HttpHeader> headers;
  if (!s.options.user_agent.empty()) headers.push_back({"User-Agent", s.options.user_agent});
  auto r = s.client->get(tile_url(s.info.url_template, key), headers);
  if (!r || r->is_error() || r->body.empty()) return nullptr;
  const auto bytes = as_bytes(r->body);
  const auto size = read_image_size(bytes);
  if (!size || size->width == 0 || size->height == 0 || size->width > kMaxTileSide ||
      size->height > kMaxTileSide)
    return nullptr;
  auto img = decode_image_rgba(bytes, std::uint64_t{kMaxTileSide} * kMaxTileSide);
  if (!img) return nullptr;
  return std::make_shared<const RgbaImage>(std::move(*img));
}

void tile_worker(std::shared_ptr<TileCache::State> s) {
  std::unique_lock l(s->m);
  while (!s->stop) {
    // The newest request first: what the view asked for last is what it shows now.
    auto pick = s->entries.end();
    // Entries asked for in the same frame tie, and the first in key order wins.
    for (auto it = s->entries.begin(); it != s->entries.end(); ++it)
      if (it->second.state == TileState::Queued &&
          (pick == s->entries.end() || it->second.used_frame > pick->second.used_frame))
        pick = it;
    if (pick == s->entries.end()) {
      // The scan and the wait happen under one lock, so a key queued meanwhile cannot be missed. A
      // wake-up promises nothing: the loop tests stop and scans again.
      s->cv.wait(l);
      continue;
    }
    // Copied, because the iterator may be invalid once the lock is released: the destructor can
    // take the entries away.
    const TileKey key = pick->first;
    pick->second.state = TileState::Loading;
    ++s->loading;
    ++s->sent;
    l.unlock();
    std::shared_ptr<const RgbaImage> img = fetch_tile(*s, key);
    l.lock();
    --s->loading;
    if (!img) ++s->failed;
    const auto it = s->entries.find(key);
    // begin_frame leaves Loading entries alone, so a missing one means the cache was destroyed;
    // the loop then ends on stop.
    if (it == s->entries.end() || it->second.state != TileState::Loading) continue;
    if (img) {
      it->second.state = TileState::Ready;
      it->second.tile.image = std::move(img);
    } else {
      it->second.state = TileState::Failed;
      it->second.retry_at =
          Clock::now() + std::chrono::duration_cast<Clock::duration>(
                             std::chrono::duration<double>(s->options.retry_after_s));
    }
  }
}

}  // namespace

TileCache::TileCache(TileSourceInfo info, std::shared_ptr<HttpClient> client, TileCacheOptions options)
    : info_(info), state_(std::make_shared<State>()) {
  state_->info = std::move(info);
  state_->client = std::move(client);
  state_->options = std::move(options);
  // The downloaders are kept workers, for as long as the cache lives: the map opens on the
  // frame's thread, which so never waits for the system to make a thread (that takes the
  // address space's lock, held meanwhile by every thread touching fresh memory).
  const int n = std::clamp(state_->options.workers, 1, 4);
  for (int i = 0; i < n; ++i)
    if (!run_on_worker(WorkerTask([s = state_] { tile_worker(s); })))
      break;  // fewer workers (none: the map shows no tiles)
}

TileCache::~TileCache() {
  // The tiles (and the drawing side's textures) go here, on the thread that made them; a worker
  // still downloading finds its entry gone and drops its result.
  std::map<TileKey, Entry> gone;
  {
    std::lock_guard l(state_->m);
    state_->stop = true;
    // Swapping keeps the locked part short; the images are released when the local map goes out of
    // scope, after the lock. The workers are not joined.
    gone.swap(state_->entries);
  }
  state_->cv.notify_all();
}

void TileCache::begin_frame() {
  std::lock_guard l(state_->m);
  State& s = *state_;
  ++s.frame;
  const auto now = Clock::now();
  std::vector<std::pair<std::uint64_t, TileKey>> old;
  for (auto it = s.entries.begin(); it != s.entries.end();) {
    const Entry& e = it->second;
    // The counter was just raised, so an entry used in the previous frame is not stale yet; one
    // last used two frames back is.
    const bool stale = e.used_frame + 1 < s.frame;
    // A queued tile the view has left is dropped before it costs a download. Erasing a failed one
    // after its delay lets the next get try again.
    if ((e.state == TileState::Queued && stale) || (e.state == TileState::Failed && now >= e.retry_at)) {
      it = s.entries.erase(it);
      continue;
    }
    // Loading entries are kept out of the list: erasing one would let get queue a second download
    // of the same tile.
    if (e.state != TileState::Loading && stale) old.emplace_back(e.used_frame, it->first);
    ++it;
  }
  if (s.entries.size() <= s.options.capacity) return;
  std::sort(old.begin(), old.end());
  // Oldest first, and only stale entries, so the cache may stay above its capacity: with 130
  // entries, a capacity of 100 and 20 stale ones, 110 remain.
  for (const auto& [frame, key] : old) {
    if (s.entries.size() <= s.options.capacity) break;
    s.entries.erase(key);
  }
}

// Does not wait for a download: the first call queues the tile and returns null, and later calls
// return it once Ready. Ask again each frame the tile is shown, which also keeps it from going
// stale.
CachedTile* TileCache::get(const TileKey& key) {
  std::lock_guard l(state_->m);
  State& s = *state_;
  if (s.stop) return nullptr;
  auto [it, inserted] = s.entries.try_emplace(key);
  it->second.used_frame = s.frame;
  if (inserted) {
    s.cv.notify_one();
    return nullptr;
  }
  // The pointer is used after the lock is released. An entry asked for in this frame survives the
  // next begin_frame; after that it can be evicted unless asked for again.
  return it->second.state == TileState::Ready ? &it->second.tile : nullptr;
}

// True while a download is queued or running. A failed tile waiting for its retry does not count.
bool TileCache::busy() const {
  std::lock_guard l(state_->m);
  if (state_->loading > 0) return true;
  for (const auto& [k, e] : state_->entries)
    if (e.state == TileState::Queued) return true;
  return false;
}

// Counts tiles picked up by a worker, retries included, even when there is no client to send with.
std::size_t TileCache::requests_sent() const {
  std::lock_guard l(state_->m);
  return state_->sent;
}

std::size_t TileCache::failures() const {
  std::lock_guard l(state_->m);
  return state_->failed;
}

std::size_t TileCache::size() const {
  std::lock_guard l(state_->m);
  return state_->entries.size();
}

}  // namespace tv
