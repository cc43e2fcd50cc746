#include "geo/map_view.h"

#include <algorithm>
#include <cmath>
#include <numbers>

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
  if (&own == &target) return v;
  return resample_linear(own, v, target);
}

namespace {
// The channel's values on `target`: its own when it has that time base and no calibration (no
// copy: a long recording's channel is megabytes of fresh memory), else in `scratch`.
const std::vector<double>& values_on(const Dataset& ds, const std::vector<double>& target,
                                     std::size_t index, std::vector<double>& scratch) {
  const Channel& c = ds.channels[index];
  if (!c.cal && &ds.channel_time(c) == &target) return c.values;
  scratch = channel_on_master_time(ds, target, index);
  return scratch;
}
}  // namespace

MapTrack extract_map_track(const Dataset& ds, const std::string& lat_name,
                           const std::string& lng_name) {
  MapTrack t;
  const auto lat_i = exact_channel_index(ds, lat_name);
  const auto lng_i = exact_channel_index(ds, lng_name);
  if (!lat_i || !lng_i) return t;
  const std::vector<double>& base = ds.channel_time(ds.channels[*lat_i]);
  std::vector<double> lat_own, lng_own, valid_own;
  const std::vector<double>& lat = values_on(ds, base, *lat_i, lat_own);
  const std::vector<double>& lng = values_on(ds, base, *lng_i, lng_own);
  const std::vector<double>* valid = nullptr;
  if (const auto v = find_channel(ds, "gps_valid")) valid = &values_on(ds, base, *v, valid_own);
  const std::size_t n = std::min({lat.size(), lng.size(), base.size()});
  t.points.reserve(n);
  t.times.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (valid && !(i < valid->size() && (*valid)[i] >= 0.5)) continue;
    const double la = lat[i], lo = lng[i];
    if (!std::isfinite(la) || !std::isfinite(lo)) continue;
    if (std::abs(lo) > 180.0 || std::abs(la) > 90.0) continue;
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

namespace {

std::array<double, 2> middle_of(const MapTrack& t) {
  if (t.empty()) return {0.0, 0.0};
  return {(t.min_lng + t.max_lng) / 2.0, (t.min_lat + t.max_lat) / 2.0};
}

}  // namespace

MapView new_map_view(const Dataset& ds, std::uint64_t id, const std::string& lat_name,
                     const std::string& lng_name) {
  MapView m;
  m.id = id;
  m.lat_name = lat_name;
  m.lng_name = lng_name;
  m.track = extract_map_track(ds, lat_name, lng_name);
  m.home_position = middle_of(m.track);
  return m;
}

MapView new_default_map_view(const Dataset& ds, std::uint64_t id) {
  auto name_for = [&ds](const char* standard) {
    if (const auto i = find_channel(ds, standard)) return ds.channels[*i].name;
    return std::string(standard);
  };
  return new_map_view(ds, id, name_for("gps_lat"), name_for("gps_lng"));
}

void refit_map_view(MapView& map, const Dataset& ds) {
  map.track = extract_map_track(ds, map.lat_name, map.lng_name);
  if (!map.track.empty()) map.home_position = middle_of(map.track);
  map.fitted = false;
}

std::optional<std::size_t> nearest_time_index(const std::vector<double>& times, double t) {
  if (times.empty()) return std::nullopt;
  const std::size_t p =
      static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), t) - times.begin());
  if (p == 0) return 0;
  if (p >= times.size()) return times.size() - 1;
  return std::abs(times[p] - t) < std::abs(t - times[p - 1]) ? p : p - 1;
}

std::optional<std::pair<std::size_t, std::size_t>> highlight_range(
    const std::vector<double>& times, const std::optional<std::pair<double, double>>& range) {
  if (!range || times.empty()) return std::nullopt;
  const auto [s, e] = *range;
  const double first = times.front(), last = times.back();
  const double eps = std::max((last - first) * 0.005, 1e-9);
  if (s <= first + eps && e >= last - eps) return std::nullopt;
  const auto i0 = static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), s) - times.begin());
  const auto i1 = static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), e) - times.begin());
  if (i1 > i0 + 1) return std::pair{i0, i1};
  return std::nullopt;
}

double fit_zoom(const MapTrack& t, double avail_w, double avail_h) {
  auto m = [](double lat_deg) {
    const double phi = lat_deg * std::numbers::pi / 180.0;
    return (1.0 - std::log(std::tan(phi) + 1.0 / std::cos(phi)) / std::numbers::pi) / 2.0;
  };
  const double dx = std::max((t.max_lng - t.min_lng) / 360.0, 1e-9);
  double dy = std::abs(m(t.min_lat) - m(t.max_lat));
  if (!(dy >= 1e-9)) dy = 1e-9;  // also a NaN at the poles
  const double w = std::max(0.85 * avail_w, 64.0), h = std::max(0.85 * avail_h, 64.0);
  const double z = std::min(std::log2(w / (dx * 256.0)), std::log2(h / (dy * 256.0)));
  return std::clamp(z, 2.0, 18.0);
}

void auto_fit(MapView& map, double avail_w, double avail_h) {
  if (map.fitted) return;
  const MapTrack& t = map.track;
  if (t.empty()) {
    map.fitted = true;
    return;
  }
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
