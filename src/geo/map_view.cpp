/*
 * Turns the latitude and longitude channels named by a map view into its track, and fits the view
 * to that track. update_map_track compares the view's key with the data, gathers the columns
 * without copying them and runs extract_track, either at once or on a worker. Both ways end in
 * land_track, which stores the track with its key and clears `fitted`, so the next auto_fit with a
 * usable size frames it. The remaining functions answer questions about a track's times and
 * extent.
 */
#include "geo/map_view.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/keyed_job.h"
#include "compute/resample.h"

namespace tv {

std::vector<double> channel_on_master_time(const Dataset& ds, const std::vector<double>& target,
                                           std::size_t index) {
  if (index >= ds.channels.size()) return {};
  const Channel& c = ds.channels[index];
  std::vector<double> v = c.values;
  if (c.cal)
    for (double& x : v) x = c.cal->scale * x + c.cal->offset;
  const std::vector<double>& own = ds.channel_time(c);
  // The lists are compared by address, so an equal list stored elsewhere is still resampled.
  if (&own == &target) return v;
  return resample_linear(own, v, target);
}

namespace {

// One column a track reads: its values, on its own times, with its calibration.
struct TrackColumn {
  // Views into the dataset's own lists: they hold only while that dataset stays alive and
  // unchanged.
  std::span<const double> values, times;
  std::optional<ChannelCal> cal;
  bool on_base = false;  // its times are the latitude's very list
};

// What a track is extracted from, read in place (taken on the frame, read by the worker).
struct TrackInputs {
  std::span<const double> base;
  TrackColumn lat, lng;
  std::optional<TrackColumn> valid;
};

// Both position channels must exist under their exact names. The validity channel is optional, and
// without it no sample is filtered by validity.
std::optional<TrackInputs> track_inputs(const Dataset& ds, const std::string& lat_name,
                                        const std::string& lng_name) {
  const auto lat_i = exact_channel_index(ds, lat_name);
  const auto lng_i = exact_channel_index(ds, lng_name);
  if (!lat_i || !lng_i) return std::nullopt;
  const std::vector<double>& base = ds.channel_time(ds.channels[*lat_i]);
  auto column = [&](std::size_t i) {
    const Channel& c = ds.channels[i];
    const std::vector<double>& own = ds.channel_time(c);
    return TrackColumn{c.values, own, c.cal, &own == &base};
  };
  TrackInputs in{base, column(*lat_i), column(*lng_i), std::nullopt};
  if (const auto v = find_channel(ds, "gps_valid")) in.valid = column(*v);
  return in;
}

// The column's values on the base: in place when they are already (no copy: a long
// recording's channel is megabytes of fresh memory), else calibrated and resampled in `scratch`.
std::span<const double> column_on_base(const TrackColumn& c, std::span<const double> base,
                                       std::vector<double>& scratch) {
  // The result points either into the dataset or into `scratch`, so the caller keeps both alive
  // while reading it.
  if (!c.cal && c.on_base) return c.values;
  scratch.assign(c.values.begin(), c.values.end());
  if (c.cal)
    for (double& x : scratch) x = c.cal->scale * x + c.cal->offset;
  if (!c.on_base) scratch = resample_linear(c.times, scratch, base);
  return scratch;
}

// `stop` is asked now and then: true ends the extraction (its result is then thrown away).
template <class Stop>
std::optional<MapTrack> extract_track(const TrackInputs& in, Stop&& stop) {
  MapTrack t;
  const std::span<const double> base = in.base;
  // One buffer per column, since the spans below may point into all three at the same time.
  std::vector<double> lat_own, lng_own, valid_own;
  const std::span<const double> lat = column_on_base(in.lat, base, lat_own);
  const std::span<const double> lng = column_on_base(in.lng, base, lng_own);
  std::optional<std::span<const double>> valid;
  if (in.valid) valid = column_on_base(*in.valid, base, valid_own);
  const std::size_t n = std::min({lat.size(), lng.size(), base.size()});
  t.points.reserve(n);
  t.times.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Asked at sample 0 and then every 65,536 samples, which keeps the check cheap in a long loop.
    if ((i & 0xFFFF) == 0 && stop()) return std::nullopt;
    // A sample past the end of the validity column counts as invalid, and so does a NaN, which
    // fails the comparison. Resampling can give values between 0 and 1: 0.4 is dropped, 0.5 is
    // kept.
    if (valid && !(i < valid->size() && (*valid)[i] >= 0.5)) continue;
    const double la = lat[i], lo = lng[i];
    if (!std::isfinite(la) || !std::isfinite(lo)) continue;
    if (std::abs(lo) > 180.0 || std::abs(la) > 90.0) continue;
    // Only the exact pair (0, 0) is dropped; a point on the equator or on the prime meridian alone
    // stays.
    if (la == 0.0 && lo == 0.0) continue;
    t.points.push_back({lo, la});
    t.times.push_back(base[i]);
    t.min_lat = std::min(t.min_lat, la);
    t.max_lat = std::max(t.max_lat, la);
    t.min_lng = std::min(t.min_lng, lo);
    t.max_lng = std::max(t.max_lng, lo);
  }
  return t;
}

}  // namespace

MapTrack extract_map_track(const Dataset& ds, const std::string& lat_name,
                           const std::string& lng_name) {
  const auto in = track_inputs(ds, lat_name, lng_name);
  // This stop never says true, so the inner optional always holds a track.
  return in ? *extract_track(*in, [] { return false; }) : MapTrack{};
}

struct MapTrackBuild {
  KeyedJob<MapTrackKey, MapTrack> job;
};

namespace {
void land_track(MapView& map, MapTrack track, MapTrackKey key);
}  // namespace

bool update_map_track(MapView& map, const Dataset& ds) {
  MapTrackKey key{map.lat_name, map.lng_name, ds.generation, &ds};
  // After a landing the stored key equals `key` and the function returns below. After a worker
  // that gave up it does not, and the extraction starts again.
  if (map.track_build) {
    // A stale worker is dropped (its lease ends with it); one that gave up is started again.
    const bool running = map.track_build->job.poll(key, [&](std::optional<MapTrack> t) {
      if (t) land_track(map, std::move(*t), key);
    });
    if (running) return true;
    map.track_build.reset();
  }
  if (map.track_key == key) return false;
  const auto in = track_inputs(ds, map.lat_name, map.lng_name);
  if (in && std::min(in->lat.values.size(), in->base.size()) >= kMapTrackWorkerSamples) {
    auto b = std::make_shared<MapTrackBuild>();
    // The capture copies the spans, not the samples, so the lease has to be held until
    // extract_track has returned.
    if (b->job.start(key, [in = *in, lease = ds.readers.lease()](JobContext& ctx) mutable {
          auto t = extract_track(in, [&] { return lease.stale() || ctx.cancelled(); });
          lease.release();  // the columns are read
          return t;
        })) {
      map.track_build = std::move(b);
      return true;
    }
  }
  // Also reached when the worker could not be started. A missing channel lands an empty track
  // under this key, so the search is not repeated until the names or the data change.
  land_track(map, in ? *extract_track(*in, [] { return false; }) : MapTrack{}, std::move(key));
  return false;
}

// Reads only what the last update_map_track left behind; it does not poll the worker itself.
bool map_track_pending(const MapView& map) { return map.track_build != nullptr; }

namespace {

std::array<double, 2> middle_of(const MapTrack& t) {
  // An empty track has infinite bounds of opposite sign, whose sum would be NaN.
  if (t.empty()) return {0.0, 0.0};
  return {(t.min_lng + t.max_lng) / 2.0, (t.min_lat + t.max_lat) / 2.0};
}

}  // namespace

namespace {
void land_track(MapView& map, MapTrack track, MapTrackKey key) {
  map.track = std::move(track);
  map.track_key = std::move(key);
  if (!map.track.empty()) map.home_position = middle_of(map.track);
  map.fitted = false;
}
}  // namespace

MapView new_map_view(const Dataset& ds, std::uint64_t id, const std::string& lat_name,
                     const std::string& lng_name) {
  MapView m;
  m.id = id;
  m.lat_name = lat_name;
  m.lng_name = lng_name;
  // For a long recording this returns with the worker still running and the track empty; later
  // update_map_track calls land it.
  update_map_track(m, ds);
  return m;
}

MapView new_default_map_view(const Dataset& ds, std::uint64_t id) {
  auto name_for = [&ds](const char* standard) {
    if (const auto i = find_channel(ds, standard)) return ds.channels[*i].name;
    return std::string(standard);
  };
  return new_map_view(ds, id, name_for("gps_lat"), name_for("gps_lng"));
}

// Forgetting the key forces an extraction even for unchanged data. The old track stays in place
// until the new one lands.
void refit_map_view(MapView& map, const Dataset& ds) {
  map.track_key.reset();
  map.track_build.reset();
  update_map_track(map, ds);
}

std::optional<std::size_t> nearest_time_index(const std::vector<double>& times, double t) {
  if (times.empty()) return std::nullopt;
  const std::size_t p =
      static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), t) - times.begin());
  if (p == 0) return 0;
  if (p >= times.size()) return times.size() - 1;
  // For times 0, 1, 2 and t = 1.4, p is 2; the distances are 0.6 and 0.4, so index 1 is returned.
  return std::abs(times[p] - t) < std::abs(t - times[p - 1]) ? p : p - 1;
}

std::optional<std::pair<std::size_t, std::size_t>> highlight_range(
    const std::vector<double>& times, const std::optional<std::pair<double, double>>& range) {
  if (!range || times.empty()) return std::nullopt;
  const auto [s, e] = *range;
  const double first = times.front(), last = times.back();
  // Half a percent of the duration: over 0 to 200 s, a range from 0.8 to 199.5 counts as the whole
  // track.
  const double eps = std::max((last - first) * 0.005, 1e-9);
  if (s <= first + eps && e >= last - eps) return std::nullopt;
  const auto i0 = static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), s) - times.begin());
  const auto i1 = static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), e) - times.begin());
  // Compared without subtracting, as a reversed range can put i1 below i0. With times 0 to 4 and
  // the range 1.5 to 3, the result is [2, 4).
  if (i1 > i0 + 1) return std::pair{i0, i1};
  return std::nullopt;
}

double fit_zoom(const MapTrack& t, double avail_w, double avail_h) {
  auto m = [](double lat_deg) {
    const double phi = lat_deg * std::numbers::pi / 180.0;
    return (1.0 - std::log(std::tan(phi) + 1.0 / std::cos(phi)) / std::numbers::pi) / 2.0;
  };
  // The floor keeps a track with no width from dividing by zero; the final clamp then bounds the
  // zoom.
  const double dx = std::max((t.max_lng - t.min_lng) / 360.0, 1e-9);
  double dy = std::abs(m(t.min_lat) - m(t.max_lat));
  if (!(dy >= 1e-9)) dy = 1e-9;  // also a NaN at the poles
  const double w = std::max(0.85 * avail_w, 64.0), h = std::max(0.85 * avail_h, 64.0);
  // The world is 256 × 2^z points wide. A track 0.36° wide has dx = 0.001; with 1000 points
  // available w is 850, and log2(850 / 0.256) is about 11.7. The smaller zoom lets both directions
  // fit.
  const double z = std::min(std::log2(w / (dx * 256.0)), std::log2(h / (dy * 256.0)));
  return std::clamp(z, 2.0, 18.0);
}

void auto_fit(MapView& map, double avail_w, double avail_h) {
  if (map.fitted) return;
  const MapTrack& t = map.track;
  if (t.empty()) {
    // Nothing to frame, so the current view is left alone until another track lands and clears the
    // flag.
    map.fitted = true;
    return;
  }
  // Leaves `fitted` false, so the fit is tried again on the next call; a NaN size also ends here.
  if (!(avail_w > 1.0 && avail_h > 1.0)) return;
  if (!std::isfinite(t.min_lat) || !std::isfinite(t.max_lat) || !std::isfinite(t.min_lng) ||
      !std::isfinite(t.max_lng)) {
    map.fitted = true;
    return;
  }
  map.map_memory.center_at((t.min_lng + t.max_lng) / 2.0, (t.min_lat + t.max_lat) / 2.0);
  map.map_memory.set_zoom(fit_zoom(t, avail_w, avail_h));
  map.fitted = true;
}

}  // namespace tv
