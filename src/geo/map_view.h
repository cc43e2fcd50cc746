// The GPS map view of a tab: the channels it follows, its track, the map widget's view memory,
// its tile sources, the gate picking state and the placement requests the workspace serves.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "data/dataset.h"
#include "geo/map_tiles.h"
#include "settings/lap_settings.h"
#include "settings/layout_settings.h"
#include "settings/web_settings.h"

namespace tv {

// A track's positions, shared with the worker that draws its picture rather than copied (an
// hour's track is megabytes): written while the track is read, then only read.
class TrackPoints {
 public:
  using Point = std::array<double, 2>;
  std::size_t size() const { return v_->size(); }
  bool empty() const { return v_->empty(); }
  const Point& operator[](std::size_t i) const { return (*v_)[i]; }
  const Point& front() const { return v_->front(); }
  const Point& back() const { return v_->back(); }
  auto begin() const { return v_->cbegin(); }
  auto end() const { return v_->cend(); }
  operator std::span<const Point>() const { return *v_; }
  void reserve(std::size_t n) { own().reserve(n); }
  void push_back(const Point& p) { own().push_back(p); }
  // The same points, for as long as the holder keeps them.
  std::shared_ptr<const std::vector<Point>> share() const { return v_; }

 private:
  std::vector<Point>& own() {  // written only before it is shared
    if (v_.use_count() != 1) v_ = std::make_shared<std::vector<Point>>(*v_);
    return *v_;
  }
  std::shared_ptr<std::vector<Point>> v_ = std::make_shared<std::vector<Point>>();
};

// The positions of a recording's GPS track in time order; the two lists have one length.
struct MapTrack {
  TrackPoints points;                         // (lng, lat) degrees
  std::vector<double> times;                  // seconds on the latitude channel's time base
  double min_lat = std::numeric_limits<double>::infinity();
  double max_lat = -std::numeric_limits<double>::infinity();
  double min_lng = std::numeric_limits<double>::infinity();
  double max_lng = -std::numeric_limits<double>::infinity();
  bool empty() const { return points.empty(); }
};

using LatLng = std::array<double, 2>;  // (lat, lng), the order of GateConfig's ends
using Gate = std::pair<LatLng, LatLng>;

struct MapTrackPicture;  // the drawn track's picture, kept by the map window
struct MapTrackBuild;    // a long track being extracted on a worker

// What a track was extracted from: the channels' names and the data's generation.
struct MapTrackKey {
  std::string lat_name, lng_name;
  std::uint64_t generation = 0;
  const Dataset* data = nullptr;
  bool operator==(const MapTrackKey&) const = default;
};

struct MapView {
  std::string lat_name;
  std::string lng_name;
  MapTrack track;
  std::optional<MapTrackKey> track_key;        // what `track` was made from (none: nothing yet)
  std::shared_ptr<MapTrackBuild> track_build;  // the worker extracting a long one
  std::uint64_t id = 0;
  MapMemory map_memory;
  std::array<double, 2> home_position{0.0, 0.0};  // (lng, lat)
  std::optional<Gate> gate;                        // the lap settings' gate, copied every frame
  std::optional<LatLng> gate_first;                // first end of a gate being picked
  std::optional<Gate> picked_gate;                 // a gate just picked; taken by the shell
  std::optional<std::pair<double, double>> follow_range;
  std::shared_ptr<TileCache> osm_source;
  std::shared_ptr<TileCache> esri_source;
  std::shared_ptr<MapTrackPicture> track_picture;
  std::optional<RectFrac> rect;          // the window's rectangle as fractions of the area
  std::optional<RectFrac> pending_rect;  // a layout's rectangle, applied once
  std::array<float, 2> window_pos{0.0f, 0.0f};
  std::array<float, 2> window_size{0.0f, 0.0f};
  // Where the map was drawn in the last frame, its window or its tile (min x, min y, max x,
  // max y), so that a dialog drawing on it can stand aside.
  std::optional<std::array<float, 4>> shown_rect;
  bool geometry_request = false;
  bool open = true;
  bool fitted = false;
  bool satellite = false;
  bool maximize_requested = false;
  bool follow_car = false;
  bool picking_gate = false;
  // The tile servers and request options of the settings file, copied by the shell every frame.
  std::optional<WebSettings> web;
};

// The calibrated values of channel `index` on `target` times (the raw values scaled when the
// channel has a calibration, its filter not applied), resampled unless its own time base is
// that very list.
std::vector<double> channel_on_master_time(const Dataset& ds, const std::vector<double>& target,
                                           std::size_t index);

// The valid positions of the two channels named exactly; empty when either is missing.
MapTrack extract_map_track(const Dataset& ds, const std::string& lat_name,
                           const std::string& lng_name);

// Tracks of at least this many positions are extracted on a worker.
inline constexpr std::size_t kMapTrackWorkerSamples = 200'000;

// Brings the map's track up to `ds` and its channel names: a short one at once, a long one on
// a worker reading the columns in place under a lease of `ds` (the map shows "Preparing…"
// until it lands; a result lands only for the key it was made for). A track that lands moves
// the map's home to it and fits the view again. True while a worker makes it.
bool update_map_track(MapView& map, const Dataset& ds);
// True while the track shown is not yet the one of the current data.
bool map_track_pending(const MapView& map);

MapView new_map_view(const Dataset& ds, std::uint64_t id, const std::string& lat_name,
                     const std::string& lng_name);
// A map on the channels found for "gps_lat" and "gps_lng", else on those plain names.
MapView new_default_map_view(const Dataset& ds, std::uint64_t id);
// Extracts the track again; the home position moves only when the new track is not empty.
void refit_map_view(MapView& map, const Dataset& ds);

// The lap settings' gate as map points, and back.
inline Gate gate_of(const GateConfig& g) { return {g.a, g.b}; }
inline GateConfig gate_config_of(const Gate& g) { return GateConfig{g.first, g.second}; }

// Index of the sample of ascending `times` nearest to t (the earlier one on a tie); none when
// `times` is empty.
std::optional<std::size_t> nearest_time_index(const std::vector<double>& times, double t);

// The part [i0, i1) of the track inside the followed range, when it does not cover the whole
// track and holds more than one sample.
std::optional<std::pair<std::size_t, std::size_t>> highlight_range(
    const std::vector<double>& times, const std::optional<std::pair<double, double>>& range);

// The zoom that fits the bounds into a map of `avail_w` × `avail_h` points, clamped to 2…18.
double fit_zoom(const MapTrack& track, double avail_w, double avail_h);

// The fit of the map's first frames: centre and zoom on the track once the map has a size.
void auto_fit(MapView& map, double avail_w, double avail_h);

}  // namespace tv
