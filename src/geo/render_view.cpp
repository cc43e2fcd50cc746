/*
 * Places a mesh or splat model in a local metre frame (x east, y north, z up) around the start of
 * the replay track, and moves a car and an orbit camera through it. Dataset columns become a
 * smoothed track, which gives the car's position, heading and accelerations; a height grid sampled
 * from the placed model then sets the car on the ground. The functions share their state through
 * RenderView, and counters tie the steps together: a new placement raises georef_gen, and the grid
 * is rebuilt when its own number lags behind. The track has to be brought up to date before the
 * pose and the grid, which both read it.
 */
#include "geo/render_view.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <fmt/format.h>

#include "base/lang.h"
#include "compute/resample.h"
#include "data/dataset.h"
#include "fusion/fusion_nav.h"

namespace tv {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180.0;

Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 mul(const Vec3& a, double k) { return {a[0] * k, a[1] * k, a[2] * k}; }
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm(const Vec3& a) { return std::sqrt(dot(a, a)); }
// A zero vector, or one whose length is NaN, comes back unchanged instead of being divided by its
// length.
Vec3 unit(const Vec3& a) {
  const double n = norm(a);
  return n > 0 ? mul(a, 1.0 / n) : a;
}
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// The matrix is stored column by column: m[0] to m[2] is where the model's x axis goes, m[3] to
// m[5] its y axis, m[6] to m[8] its z axis.
Vec3 apply(const ModelMatrix& m, const Vec3& p) {
  return {m[0] * p[0] + m[3] * p[1] + m[6] * p[2], m[1] * p[0] + m[4] * p[1] + m[7] * p[2],
          m[2] * p[0] + m[5] * p[1] + m[8] * p[2]};
}
double seconds_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

}  // namespace

RenderView new_render_view() { return RenderView{}; }

// ---- placement ---------------------------------------------------------------------------

namespace {
// local_offset from one origin, its radii and cosine worked out once.
struct LocalFrame {
  double lat0, lon0, cos0;
  EarthRadii r;
  LocalFrame(double lat, double lon)
      : lat0(lat), lon0(lon), cos0(std::cos(lat * kDeg)), r(wgs84_radii(lat * kDeg)) {}
  // Flat approximation with the radii taken at the origin: 0.001° of latitude is about 1.745e-5
  // rad, times some 6,370 km, so about 111 m north. Longitude shrinks by the cosine of the
  // origin's latitude.
  std::array<double, 2> operator()(double lat, double lon) const {
    return {cos0 * (lon - lon0) * kDeg * r.rn, (lat - lat0) * kDeg * r.rm};
  }
};
}  // namespace

std::array<double, 2> local_offset(double lat, double lon, double lat0, double lon0) {
  return LocalFrame(lat0, lon0)(lat, lon);
}

// Inverse of local_offset for the same origin: both take radii and cosine at lat0, so a round trip
// gives the point back to within rounding.
std::array<double, 2> offset_to_lat_lon(double east, double north, double lat0, double lon0) {
  const EarthRadii r = wgs84_radii(lat0 * kDeg);
  return {lat0 + north / r.rm / kDeg, lon0 + east / (r.rn * std::cos(lat0 * kDeg)) / kDeg};
}

namespace {
// Latitude and longitude count only relative to the track's start. Without a track the model sits
// at x = y = 0 and only its altitude applies.
Vec3 model_origin(const RenderView& rv) {
  Vec3 o{0, 0, rv.georef.alt};
  if (rv.track_origin) {
    const auto en =
        local_offset(rv.georef.lat, rv.georef.lon, rv.track_origin->first, rv.track_origin->second);
    o[0] = en[0];
    o[1] = en[1];
  }
  return o;
}
}  // namespace

SplatPlacement model_placement(const RenderView& rv) {
  SplatPlacement p;
  p.m = model_axes_matrix(rv.georef);
  p.t = model_origin(rv);
  p.gen = rv.georef_gen;
  return p;
}

// The axes are compared as georef_axes resolves them rather than by their stored fields. A NaN in
// a compared number makes a placement differ even from itself.
bool same_placement(const GeoRef& a, const GeoRef& b) {
  return a.lat == b.lat && a.lon == b.lon && a.alt == b.alt && a.yaw_deg == b.yaw_deg &&
         a.pitch_deg == b.pitch_deg && a.roll_deg == b.roll_deg && a.scale == b.scale &&
         georef_axes(a) == georef_axes(b);
}

// Track heights are relative to the first fix, so the model's altitude is too: an offset of 152 m
// with a track starting at 150 m gives 2 m. Without a track altitude the offset is kept whole.
GeoRef georef_from_metadata(const MetadataOrigin& m, std::optional<double> track_alt0) {
  GeoRef g;
  const auto ll = offset_to_lat_lon(m.offset[0], m.offset[1], m.lat, m.lon);
  g.lat = ll[0];
  g.lon = ll[1];
  g.alt = m.offset[2] - track_alt0.value_or(0.0);
  g.scale = 1.0;
  g.axes = 2;
  g.z_up = true;
  return g;
}

// With nothing known about the model, its origin goes to the start of the track; without a track
// the coordinates keep their defaults.
GeoRef fallback_georef(const RenderView& rv, bool mesh) {
  GeoRef g;
  if (rv.track_origin) {
    g.lat = rv.track_origin->first;
    g.lon = rv.track_origin->second;
  }
  g.axes = mesh ? 3 : 0;
  return g;
}

// The target is worked out in model coordinates, then turned, scaled and shifted like the model
// itself, so the placement must be set before this is called.
void recentre_on_model(RenderView& rv) {
  const ModelMatrix r = model_axes_matrix(rv.georef);
  const Vec3 o = model_origin(rv);
  if (rv.mesh) {
    const auto& c = rv.mesh->centre;
    rv.cam_target = add(o, apply(r, {c[0], c[1], c[2]}));
    return;
  }
  if (!rv.sv.splats || rv.sv.splats->size() == 0) return;
  const auto& pos = rv.sv.splats->positions;
  const std::size_t n = pos.size();
  // A large cloud is averaged over an even stride: 2,500,000 points give a step of 2500 and 1000
  // samples, while fewer than 2000 points are all used. The cloud is not empty here, so count ends
  // at 1 or more.
  const std::size_t k = std::max<std::size_t>(n / 1000, 1);
  Vec3 sum{0, 0, 0};
  std::size_t count = 0;
  for (std::size_t i = 0; i < n; i += k, ++count)
    sum = add(sum, apply(r, {pos[i][0], pos[i][1], pos[i][2]}));
  rv.cam_target = add(o, mul(sum, 1.0 / static_cast<double>(count)));
}

namespace {
// A saved placement wins over the metadata file, and that over the fallback. The generation rises
// even if the numbers come out equal, because the model under them has changed.
void place_new_model(RenderView& rv, const std::filesystem::path& p, bool mesh) {
  rv.georef_note.reset();
  rv.metadata_path = find_metadata_xml(p);
  if (auto g = load_georef_json(p)) {
    rv.georef = *g;
  } else {
    std::optional<GeoRef> from_meta;
    if (rv.metadata_path)
      if (auto m = read_metadata_xml(*rv.metadata_path))
        from_meta = georef_from_metadata(*m, rv.track_alt0);
    rv.georef = from_meta ? *from_meta : fallback_georef(rv, mesh);
  }
  ++rv.georef_gen;
  rv.load_error.reset();
}
}  // namespace

// A null mesh leaves the current model alone. The path is read before the pointer is moved from,
// and recentring comes last because it needs both the new placement and the new mesh.
void apply_mesh(RenderView& rv, std::shared_ptr<const ObjMesh> mesh) {
  if (!mesh) return;
  place_new_model(rv, mesh->path, true);
  if (rv.sv.splats) set_splat_model(rv.sv, nullptr);
  rv.mesh = std::move(mesh);
  ++rv.mesh_gen;
  recentre_on_model(rv);
}

void apply_splats(RenderView& rv, std::shared_ptr<const SplatCloud> cloud) {
  if (!cloud) return;
  place_new_model(rv, cloud->path, false);
  set_splat_model(rv.sv, std::move(cloud));
  rv.splats_drawn = false;
  // This must precede recentring, which looks at the mesh first and would otherwise aim the camera
  // at the old mesh.
  rv.mesh.reset();
  recentre_on_model(rv);
}

std::optional<std::filesystem::path> model_path(const RenderView& rv) {
  if (rv.sv.splats) return rv.sv.splats->path;
  if (rv.mesh) return rv.mesh->path;
  return std::nullopt;
}

// The first save is due at once; later ones wait until kSaveInterval has passed since the previous
// write.
bool placement_save_due(const RenderView& rv, Clock::time_point now) {
  if (!rv.georef_save_pending) return false;
  return !rv.georef_saved_at || seconds_between(*rv.georef_saved_at, now) >= kSaveInterval;
}

// Turns a save request into a pending flag that outlives the wait, so a burst of edits ends in one
// write holding the latest placement.
void save_placement_step(RenderView& rv, Clock::time_point now) {
  if (rv.georef_save) {
    rv.georef_save = false;
    if (model_path(rv)) rv.georef_save_pending = true;
  }
  if (!model_path(rv)) rv.georef_save_pending = false;
  if (!placement_save_due(rv, now)) return;
  // Cleared and stamped before writing, so a failed write is not tried again on each call: it
  // leaves its message in load_error and waits for the next request.
  rv.georef_save_pending = false;
  rv.georef_saved_at = now;
  // The pending flag was dropped above if no model is loaded, so there is a path to take here.
  const auto path = *model_path(rv);
  if (auto r = save_georef_json(rv.georef, path); !r)
    rv.load_error = trf("Impossible d'enregistrer le placement ({}) : {}",
                        "Could not save the placement ({}): {}",
                        georef_json_path(path).filename().string(), r.error());
}

// ---- replay track and pose ---------------------------------------------------------------

namespace {
constexpr std::string_view kLatNames[] = {"gps_rtk_lat", "gps_lat", "GPS_Lat", "fused_lat"};
constexpr std::string_view kLonNames[] = {"gps_rtk_lng", "gps_lng", "GPS_Long", "fused_lon"};
constexpr std::string_view kAltNames[] = {"gps_rtk_alt", "gps_alt", "altitude", "GPS_Alt"};

// Two channels share a base when neither has times of its own or when both have equal ones. A
// mixed pair counts as different and gets resampled.
bool same_time_base(const Channel& c, const Channel& lat) {
  return (!c.time && !lat.time) || (c.time && lat.time && *c.time == *lat.time);
}
}  // namespace

// The outer loop runs over the candidates, so their order decides and not the order of the
// channels. An empty name means none was found.
std::string find_channel_by_names(const Dataset& ds, std::span<const std::string_view> candidates) {
  for (std::string_view name : candidates)
    for (const Channel& c : ds.channels)
      if (c.name == name) return c.name;
  return {};
}

// Does the work in slices: first thinning, then a moving average, both drawing on one budget
// counted in samples. The members remember the position, so repeated calls must pass the same data
// and smoothing until it returns true.
bool TrackSmoother::step(std::span<const double> t, std::span<const Vec3> xyz, double smoothing_s,
                         std::size_t budget) {
  const std::size_t n = std::min(t.size(), xyz.size());
  if (!thinned) {
    if (i == 0) {
      kt.reserve(n);
      keep.reserve(n);
    }
    // Comparing what remains with the budget, rather than adding first, cannot wrap round even for
    // the size_t maximum that smooth_track passes.
    const std::size_t end = n - i > budget ? i + budget : n;
    budget -= end - i;
    for (; i < end; ++i) {
      // Points within 1 mm of the last kept one are dropped, so a standing car leaves a single
      // point. Comparing with the last kept point rather than the previous sample lets a slow
      // creep add up and be kept. A NaN distance is dropped as well.
      if (!keep.empty() && !(norm(sub(xyz[i], xyz[keep.back()])) > 0.001)) continue;
      kt.push_back(t[i]);
      keep.push_back(i);
    }
    if (i < n) return false;
    thinned = true;
    out_xyz.reserve(kt.size());
  }
  // The window reaches half the smoothing time to each side, and a running sum adds and removes
  // points as it slides. With 1 s and times 0, 0.4 and 0.8, the first point averages 0 and 0.4,
  // the second all three, the third 0.4 and 0.8.
  const double h = std::max(0.0, smoothing_s * 0.5);
  const std::size_t end = kt.size() - k > budget ? k + budget : kt.size();
  for (; k < end; ++k) {  // the window is [lo, hi)
    while (hi < kt.size() && kt[hi] <= kt[k] + h) sum = add(sum, xyz[keep[hi++]]);
    while (lo < hi && kt[lo] < kt[k] - h) sum = sub(sum, xyz[keep[lo++]]);
    if (hi <= lo) {  // times out of order: the point alone
      out_xyz.push_back(xyz[keep[k]]);
    } else {
      out_xyz.push_back(mul(sum, 1.0 / static_cast<double>(hi - lo)));
    }
  }
  return k == kt.size();
}

// With an unlimited budget a single step finishes both passes, so its return value needs no check.
void smooth_track(std::span<const double> t, std::span<const Vec3> xyz, double smoothing_s,
                  std::vector<double>& out_t, std::vector<Vec3>& out_xyz) {
  TrackSmoother s;
  s.step(t, xyz, smoothing_s, std::numeric_limits<std::size_t>::max());
  out_t = std::move(s.kt);
  out_xyz = std::move(s.out_xyz);
}

// Nullopt means that `stop` asked to give up. Columns without one usable fix still give a track,
// but an empty one with no origin.
std::optional<ReplayTrack> build_replay_track(const ReplayColumns& in, double smoothing_s,
                                              const std::function<bool()>& stop) {
  constexpr std::size_t kLook = 65536;  // samples between two looks at `stop`
  const auto stopped = [&stop] { return stop && stop(); };
  // A channel on another time base than the latitude's, resampled onto it (its own values
  // else: a long recording's channel is megabytes of fresh memory).
  std::vector<double> lons_own, alts_own;
  // These views point either at the input or at the resampled vectors above, which therefore have
  // to live until the loop is done.
  std::span<const double> lons = in.lon, alts = in.alt;
  if (!in.lon_same_base) {
    lons_own = resample_linear(in.lon_time, in.lon, in.lat_time);
    lons = lons_own;
  }
  if (!in.alt.empty() && !in.alt_same_base) {
    alts_own = resample_linear(in.alt_time, in.alt, in.lat_time);
    alts = alts_own;
  }
  if (stopped()) return std::nullopt;
  ReplayTrack r;
  const std::size_t n = std::min({in.lat.size(), in.lat_time.size(), lons.size()});
  r.t.reserve(n);
  r.xyz.reserve(n);
  std::optional<LocalFrame> frame;
  for (std::size_t i = 0; i < n; ++i) {
    if (i % kLook == kLook - 1 && stopped()) return std::nullopt;
    const double la = in.lat[i], lo = lons[i];
    // A sample at exactly 0, 0 is treated as having no position, like a NaN, and skipped.
    if (!std::isfinite(la) || !std::isfinite(lo) || (la == 0.0 && lo == 0.0)) continue;
    // A missing altitude does not cost the sample: it counts as 0 and the position is kept.
    const double a = (i < alts.size() && std::isfinite(alts[i])) ? alts[i] : 0.0;
    // The first usable fix becomes the origin and the height reference, so the track starts at (0,
    // 0, 0) and later points are offsets from there.
    if (!frame) {
      r.origin = std::pair{la, lo};
      r.alt0 = a;
      frame.emplace(la, lo);
    }
    const auto en = (*frame)(la, lo);
    r.t.push_back(in.lat_time[i]);
    r.xyz.push_back({en[0], en[1], a - r.alt0});
  }
  TrackSmoother smoother;
  while (!smoother.step(r.t, r.xyz, smoothing_s, kLook))
    if (stopped()) return std::nullopt;
  r.smooth_t = std::move(smoother.kt);
  r.smooth_xyz = std::move(smoother.out_xyz);
  return r;
}

// True when the track matches the current key, even if it is an empty one; false when the work is
// left to the worker, during which the earlier track stays in place.
bool update_replay_track(RenderView& rv, const Dataset& ds, std::size_t worker_samples) {
  // Names are chosen again only when the latitude channel is unset or gone from the dataset, so a
  // choice that still exists is respected.
  if (rv.lat_channel.empty() || !find_exact_channel(ds, rv.lat_channel)) {
    rv.lat_channel = find_channel_by_names(ds, kLatNames);
    rv.lon_channel = find_channel_by_names(ds, kLonNames);
    rv.alt_channel = find_channel_by_names(ds, kAltNames);
  }
  std::uint64_t count = ds.time.size();
  if (!ds.channels.empty()) {
    count = 0;
    for (const Channel& c : ds.channels) count = std::max<std::uint64_t>(count, c.values.size());
  }
  // Whole milliseconds keep tiny changes from rebuilding the track: 1.2345 s becomes 1234.
  // Converting a NaN or an out-of-range number to an integer is undefined, hence the check and the
  // clamp; 4.0e9 still fits 32 bits.
  const double ms = std::trunc(static_cast<double>(rv.smoothing_s) * 1000.0);
  const auto smooth_ms =
      static_cast<std::uint32_t>(std::clamp(std::isfinite(ms) ? ms : 0.0, 0.0, 4.0e9));
  // The dataset's generation changes with every load, lap selection, fusion run or correction
  // that replaces the track channels, also when the count stays.
  TrackKey key{rv.lat_channel, count, smooth_ms, ds.generation};
  // Replaces the track and its key together, so that the key describes the arrays beside it. The
  // reference altitude is set only along with an origin.
  const auto install = [&rv](const TrackKey& k, ReplayTrack t) {
    rv.track_key = k;
    rv.track_t = std::move(t.t);
    rv.track_xyz = std::move(t.xyz);
    rv.smooth_t = std::move(t.smooth_t);
    rv.smooth_xyz = std::move(t.smooth_xyz);
    rv.track_origin = t.origin;
    rv.track_alt0.reset();
    if (t.origin) rv.track_alt0 = t.alt0;
    ++rv.tracks_made;
  };
  // A worker that gave up (its columns went) is started again below.
  if (rv.track_job.poll(key, [&](std::optional<ReplayTrack> t) {
        if (t) install(key, std::move(*t));
      }))
    return false;
  if (key == rv.track_key) return true;

  // Each lookup depends on the one before: no latitude means no longitude, and no longitude means
  // no altitude. Testing `lon` alone therefore covers a missing position.
  const Channel* lat = ds.channels.empty() ? nullptr : find_exact_channel(ds, rv.lat_channel);
  const Channel* lon =
      rv.lon_channel.empty() || !lat ? nullptr : find_exact_channel(ds, rv.lon_channel);
  const Channel* alt =
      rv.alt_channel.empty() || !lon ? nullptr : find_exact_channel(ds, rv.alt_channel);
  if (!lon) {  // no track
    // Storing the key with an empty track removes the old one and lets the next call return at the
    // key comparison.
    install(key, ReplayTrack{});
    return true;
  }
  ReplayColumns in;
  in.lat = lat->values;
  in.lat_time = ds.channel_time(*lat);
  in.lon = lon->values;
  in.lon_time = ds.channel_time(*lon);
  in.lon_same_base = same_time_base(*lon, *lat);
  if (alt) {
    in.alt = alt->values;
    in.alt_time = ds.channel_time(*alt);
    in.alt_same_base = same_time_base(*alt, *lat);
  }
  const double smoothing = rv.smoothing_s;
  // Long recordings go to the worker. Short ones, and long ones whose job could not be started,
  // are built right here. The worker reads the dataset's own columns, so it gives up once its
  // lease is stale.
  if (lat->values.size() >= worker_samples &&
      rv.track_job.start(key, [in, smoothing, lease = ds.readers.lease()](JobContext& ctx) mutable {
        auto t =
            build_replay_track(in, smoothing, [&] { return lease.stale() || ctx.cancelled(); });
        lease.release();  // the columns are read
        return t;
      }))
    return false;
  if (auto t = build_replay_track(in, smoothing)) install(key, std::move(*t));
  return true;
}

// While a rebuild runs with an older track still on hand, this stays false because there is
// something to show.
bool replay_track_preparing(const RenderView& rv) {
  return rv.track_job.running() && rv.smooth_t.empty();
}

namespace {
// Index i of the pose and heading: the times below t, clamped to 1 … n − 1 (n ≥ 2).
std::size_t bracket(std::span<const double> t, double time) {
  // For times 0, 1, 2: 1.5 gives 2, −5 gives 1 and 9 gives 2, so both i − 1 and i are valid
  // indices.
  const auto below =
      static_cast<std::size_t>(std::lower_bound(t.begin(), t.end(), time) - t.begin());
  return std::clamp<std::size_t>(below, 1, t.size() - 1);
}
}  // namespace

// Interpolates linearly and holds the first and last points outside the track's times. Two equal
// times give the earlier point, avoiding a division by zero.
std::optional<Vec3> trajectory_at(std::span<const double> t, std::span<const Vec3> xyz,
                                  double time) {
  const std::size_t n = std::min(t.size(), xyz.size());
  if (n == 0) return std::nullopt;
  if (n == 1) return xyz[0];
  const std::size_t i = bracket(t.first(n), time);
  const double t0 = t[i - 1], t1 = t[i];
  if (t1 > t0) {
    double f = (time - t0) / (t1 - t0);
    f = std::isnan(f) ? 0.0 : std::clamp(f, 0.0, 1.0);
    return add(xyz[i - 1], mul(sub(xyz[i], xyz[i - 1]), f));
  }
  return xyz[i - 1];
}

std::optional<Vec3> track_pose_at(const RenderView& rv, double t) {
  return trajectory_at(rv.smooth_t, rv.smooth_xyz, t);
}

// Measured over up to five segments to even out jitter: for i = 10 it runs from point 7 to point
// 12. The angle is 0 to the north and grows towards the east (π/2); ends 5 cm apart or less give
// 0.
double trajectory_heading(std::span<const double> t, std::span<const Vec3> xyz, double time) {
  const std::size_t n = std::min(t.size(), xyz.size());
  if (n < 2) return 0.0;
  const std::size_t i = bracket(t.first(n), time);
  const std::size_t j1 = std::min(i + 2, n - 1);
  const std::size_t j0 = i >= 3 ? i - 3 : 0;
  const Vec3 d = sub(xyz[j1], xyz[j0]);
  if (!(std::hypot(d[0], d[1], d[2]) > 0.05)) return 0.0;
  return std::atan2(d[0], d[1]);
}

// Eases the car towards the track's pose at t, with its height taken from the ground grid when
// that has one, and a followed camera towards the car. Without a track nothing changes. `repaint`
// is only raised here, so a request made elsewhere survives.
bool update_vehicle_pose(RenderView& rv, double dt, double t, bool& repaint) {
  auto p = track_pose_at(rv, t);
  if (!p) return false;
  const double heading = trajectory_heading(rv.smooth_t, rv.smooth_xyz, t);
  (*p)[2] = sample_height_grid(rv, (*p)[0], (*p)[1], (*p)[2]);
  // The share of the gap closed depends on the elapsed time, so the motion looks alike at any
  // frame rate: 1/60 s closes about 13 %, 0.12 s about 63 %.
  const double a = 1.0 - std::exp(-dt / 0.12);
  // Each easing ends on its target once within 2 cm (or a hundredth of a degree), and from
  // afar once the rest is a fraction of a pixel (3e-4 of the camera's distance), so that a car
  // and a camera at rest stop moving and the next frame draws the same view.
  const double close = std::max(0.02, 3e-4 * rv.cam_dist);
  // The car's first pose (its track just landed): a followed camera starts on it rather than
  // easing there from wherever it was, frame after frame.
  const bool first = !rv.car_pos;
  // A gap of 20 m or more, as after a seek, is jumped rather than glided across.
  if (rv.car_pos && norm(sub(*p, *rv.car_pos)) < 20.0) {
    rv.car_pos = add(*rv.car_pos, mul(sub(*p, *rv.car_pos), a));
    if (norm(sub(*p, *rv.car_pos)) <= close) rv.car_pos = *p;
  } else {
    rv.car_pos = *p;
  }
  if (rv.car_yaw && std::isfinite(*rv.car_yaw)) {
    // Takes the short way round: from 3.1 to −3.1 rad the difference is about +0.08, not −6.2.
    double d = std::remainder(heading - *rv.car_yaw, 2.0 * kPi);  // into [−π, π]
    rv.car_yaw = std::fabs((1.0 - a) * d) <= 1.7e-4 ? heading : *rv.car_yaw + a * d;
  } else {
    rv.car_yaw = heading;
  }
  if (norm(sub(*p, *rv.car_pos)) > close) repaint = true;
  if (rv.follow && first) rv.cam_target = *rv.car_pos;
  if (rv.follow) {
    const Vec3 d = sub(*rv.car_pos, rv.cam_target);
    rv.cam_target = add(rv.cam_target, mul(d, 1.0 - std::exp(-8.0 * dt)));
    if (norm(sub(*rv.car_pos, rv.cam_target)) <= close) rv.cam_target = *rv.car_pos;
    // `d` is the gap before this step, so the frame in which the camera lands still asks for one
    // more.
    if (norm(d) > close) repaint = true;
  }
  return true;
}

// Compares the mean velocity over the 0.3 s before `time` with that over the 0.3 s after. Only the
// horizontal motion counts.
std::optional<Kinematics> track_kinematics_at(std::span<const double> t, std::span<const Vec3> xyz,
                                              double time) {
  const auto p0 = trajectory_at(t, xyz, time - 0.3);
  const auto p1 = trajectory_at(t, xyz, time);
  const auto p2 = trajectory_at(t, xyz, time + 0.3);
  if (!p0 || !p1 || !p2) return std::nullopt;
  const double vae = ((*p1)[0] - (*p0)[0]) / 0.3, van = ((*p1)[1] - (*p0)[1]) / 0.3;
  const double vbe = ((*p2)[0] - (*p1)[0]) / 0.3, vbn = ((*p2)[1] - (*p1)[1]) / 0.3;
  Kinematics k;
  k.speed = (std::hypot(vae, van) + std::hypot(vbe, vbn)) / 2.0;
  const double de = vae + vbe, dn = van + vbn;
  const double dl = std::hypot(de, dn);
  // Almost at rest there is no direction to split the acceleration along, so only the speed is
  // filled in.
  if (!(dl >= 0.001)) return k;
  const double ue = de / dl, un = dn / dl;
  const double ae = (vbe - vae) / 0.3, an = (vbn - van) / 0.3;
  // Projects onto the direction of travel and onto its right-hand side, so a right turn gives a
  // positive lat_g. Heading north and going from 10 to 11.5 m/s gives 5 m/s², or 0.51 g.
  k.lon_g = (ae * ue + an * un) / 9.81;
  k.lat_g = (ae * un - an * ue) / 9.81;
  return k;
}

// ---- ground grid -------------------------------------------------------------------------

GroundBounds ground_bounds(std::span<const Vec3> trajectory, const Vec3& cam_target) {
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
  for (const Vec3& p : trajectory) {
    if (!std::isnan(p[0])) x0 = std::min(x0, p[0]), x1 = std::max(x1, p[0]);
    if (!std::isnan(p[1])) y0 = std::min(y0, p[1]), y1 = std::max(y1, p[1]);
  }
  // No usable points, or an infinite extent, fall back to a 300 m square around the camera target;
  // with the margin and 2 m cells that makes 210 × 210 cells.
  if (!(x0 <= x1) || !(y0 <= y1) || !std::isfinite(x1 - x0) || !std::isfinite(y1 - y0)) {
    x0 = cam_target[0] - 150, x1 = cam_target[0] + 150;
    y0 = cam_target[1] - 150, y1 = cam_target[1] + 150;
  }
  GroundBounds b;
  b.x_min = x0 - 60, b.x_max = x1 + 60, b.y_min = y0 - 60, b.y_max = y1 + 60;
  const double w = b.x_max - b.x_min, h = b.y_max - b.y_min;
  // Cells grow by half until about 400,000 cover the area. A 2120 m square needs 1,123,600 at 2 m
  // and 499,378 at 3 m, so it settles at 4.5 m.
  b.cell = 2.0;
  while ((w / b.cell) * (h / b.cell) > 400000.0) b.cell *= 1.5;
  b.nx = static_cast<std::uint32_t>(std::max(1.0, std::ceil(w / b.cell)));
  b.ny = static_cast<std::uint32_t>(std::max(1.0, std::ceil(h / b.cell)));
  return b;
}

// Each cell has eight slots, and a new height replaces the highest of them if it is lower. This
// gathers the low points, where the ground is, and lets roofs and trees drop out.
void add_ground_sample(std::vector<GroundCell>& cells, std::vector<std::uint16_t>& counts,
                       const GroundBounds& b, const Vec3& p) {
  // Written as a negated test so that NaN coordinates are refused too, and the conversions below
  // get no negative number.
  if (!(p[0] >= b.x_min && p[0] < b.x_max && p[1] >= b.y_min && p[1] < b.y_max)) return;
  // Rounding in the division can land on nx for a point just inside the edge; the minimum puts it
  // in the last column.
  const auto i =
      std::min<std::uint64_t>(static_cast<std::uint64_t>((p[0] - b.x_min) / b.cell), b.nx - 1);
  const auto j =
      std::min<std::uint64_t>(static_cast<std::uint64_t>((p[1] - b.y_min) / b.cell), b.ny - 1);
  const std::size_t at = i + std::size_t{b.nx} * j;
  if (at >= cells.size() || at >= counts.size()) return;
  GroundCell& c = cells[at];
  std::size_t big = 0;
  float big_v = std::isnan(c.h[0]) ? -std::numeric_limits<float>::infinity() : c.h[0];
  for (std::size_t k = 1; k < 8; ++k)
    if (c.h[k] > big_v) big = k, big_v = c.h[k];
  const auto z = static_cast<float>(p[2]);
  if (big_v > z) c.h[big] = z;
  // The count stops at its maximum, since wrapping to 0 would make a crowded cell look empty.
  if (counts[at] < 65535) ++counts[at];
}

// Takes the second highest finite height among the lowest ones kept, which passes over stray
// points below the ground and one stray above: 1.0, 1.1, 1.2 and 9 give 1.2. Fewer than four
// samples give NaN, a hole.
float ground_cell_height(const GroundCell& c, std::uint16_t count) {
  if (count < 4) return std::numeric_limits<float>::quiet_NaN();
  std::array<float, 8> h = c.h;
  // A plain `<` is no valid ordering for std::sort once a NaN is present; strong_order is total
  // and puts +infinity and positive NaN behind the finite heights.
  std::sort(h.begin(), h.end(), [](float a, float b) { return std::strong_order(a, b) < 0; });
  const auto finite = std::count_if(h.begin(), h.end(), [](float v) { return std::isfinite(v); });
  return h[static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, finite - 2))];
}

std::vector<float> collect_ground_heights(std::span<const GroundCell> cells,
                                          std::span<const std::uint16_t> counts) {
  std::vector<float> out(cells.size());
  for (std::size_t i = 0; i < cells.size(); ++i)
    out[i] = ground_cell_height(cells[i], i < counts.size() ? counts[i] : 0);
  return out;
}

// Each pass grows the known area by one cell, so holes more than three steps from a known height
// keep a NaN centre. Heights that do not match nx × ny are left untouched.
void fill_ground_holes(std::vector<float>& heights, std::uint32_t nx, std::uint32_t ny) {
  if (std::size_t{nx} * ny != heights.size()) return;
  for (int pass = 0; pass < 3; ++pass) {
    // Neighbours are read from the state before the pass; reading the live array would smear one
    // height along a whole row in a single pass.
    const std::vector<float> copy = heights;
    for (std::uint32_t j = 0; j < ny; ++j)
      for (std::uint32_t i = 0; i < nx; ++i) {
        const std::size_t at = i + std::size_t{nx} * j;
        if (std::isfinite(copy[at])) continue;
        double sum = 0;
        int n = 0;
        auto take = [&](std::size_t k) {
          if (std::isfinite(copy[k])) sum += copy[k], ++n;
        };
        if (i + 1 < nx) take(at + 1);
        if (i > 0) take(at - 1);
        if (j + 1 < ny) take(at + nx);
        if (j > 0) take(at - nx);
        if (n > 0) heights[at] = static_cast<float>(sum / n);
      }
  }
}

// Points go through the same placement as model_placement gives, so the heights are in the track's
// frame. The extent comes from the track, and model points beyond it are ignored.
HeightGrid build_height_grid(const RenderView& rv) {
  const GroundBounds b = ground_bounds(rv.smooth_xyz, rv.cam_target);
  const std::size_t cells_n = std::size_t{b.nx} * b.ny;
  std::vector<GroundCell> cells(cells_n);
  std::vector<std::uint16_t> counts(cells_n, 0);
  const SplatPlacement place = model_placement(rv);
  auto put = [&](float x, float y, float z) {
    add_ground_sample(cells, counts, b, add(apply(place.m, {x, y, z}), place.t));
  };
  if (rv.sv.splats) {
    // Splats whose fourth colour component is below 100 are left out of the ground.
    const SplatCloud& c = *rv.sv.splats;
    for (std::size_t i = 0; i < c.size(); ++i)
      if (c.colours[i][3] >= 100) put(c.positions[i][0], c.positions[i][1], c.positions[i][2]);
  } else if (rv.mesh) {
    for (const MeshVertex& v : rv.mesh->vertices) put(v.pos[0], v.pos[1], v.pos[2]);
  }
  HeightGrid g;
  g.heights = collect_ground_heights(cells, counts);
  fill_ground_holes(g.heights, b.nx, b.ny);
  g.x0 = b.x_min;
  g.y0 = b.y_min;
  g.cell = b.cell;
  g.nx = b.nx;
  g.ny = b.ny;
  return g;
}

// Each early return leaves ground_gen behind, so a later call tries again. After an edit it waits
// for 0.4 s of quiet, so dragging the model does not rebuild the grid each frame.
void update_ground_grid(RenderView& rv, Clock::time_point now) {
  if (!rv.ground_3d || rv.ground_gen == rv.georef_gen) return;
  if (rv.georef_edited && seconds_between(*rv.georef_edited, now) < 0.4) return;
  if (!rv.sv.splats && !rv.mesh) return;
  if (rv.track_job.running()) return;  // the grid spans the track: once the track is whole
  rv.ground = build_height_grid(rv);
  rv.ground_gen = rv.georef_gen;
  ++rv.ground_builds;
}

double sample_height_grid(const RenderView& rv, double x, double y, double fallback) {
  if (!rv.ground_3d || !rv.ground) return fallback;
  const HeightGrid& g = *rv.ground;
  if (!(g.cell > 0) || g.heights.size() != std::size_t{g.nx} * g.ny) return fallback;
  // Heights belong to cell centres, hence the half: a point in the middle of cell 0 gives fx = 0,
  // and fx = 3.25 lies a quarter of the way from cell 3 to cell 4.
  const double fx = (x - g.x0) / g.cell - 0.5, fy = (y - g.y0) / g.cell - 0.5;
  if (!std::isfinite(fx) || !std::isfinite(fy)) return fallback;
  const double fi = std::floor(fx), fj = std::floor(fy);
  // Rejecting far points before the conversion keeps the floating value within integer range. Just
  // outside the edge, the missing corners read as NaN and the border cells still answer.
  if (fi < -2 || fj < -2 || fi > g.nx + 1.0 || fj > g.ny + 1.0) return fallback;
  const auto i = static_cast<long long>(fi), j = static_cast<long long>(fj);
  const double tx = fx - fi, ty = fy - fj;
  auto h = [&](long long a, long long b) -> double {
    if (a < 0 || b < 0 || a >= g.nx || b >= g.ny) return std::numeric_limits<double>::quiet_NaN();
    return g.heights[static_cast<std::size_t>(a + g.nx * b)];
  };
  const double v[4] = {h(i, j), h(i + 1, j), h(i, j + 1), h(i + 1, j + 1)};
  int n = 0;
  double sum = 0;
  for (double k : v)
    if (std::isfinite(k)) sum += k, ++n;
  if (n == 0) return fallback;
  // Bilinear weights need all four corners; next to a hole or an edge the plain mean of the known
  // ones is used.
  if (n < 4) return sum / n;
  return (1 - ty) * ((1 - tx) * v[0] + tx * v[1]) + ty * ((1 - tx) * v[2] + tx * v[3]);
}

// ---- camera, picking, measurement --------------------------------------------------------

ViewCamera orbit_camera(const RenderView& rv, const std::array<float, 4>& rect) {
  // With yaw and pitch at 0 the eye stands north of the target and looks south. The right vector
  // comes from a cross product with the vertical, which vanishes for a view straight up or down;
  // orbit_drag limits the pitch to ±1.45 rad (about 83°).
  ViewCamera cam;
  const double cp = std::cos(rv.cam_pitch);
  cam.eye = add(rv.cam_target,
                mul({cp * std::sin(rv.cam_yaw), cp * std::cos(rv.cam_yaw), std::sin(rv.cam_pitch)},
                    rv.cam_dist));
  cam.fwd = unit(sub(rv.cam_target, cam.eye));
  cam.right = unit(cross(cam.fwd, {0, 0, 1}));
  cam.up = cross(cam.right, cam.fwd);
  cam.centre = {(rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2};
  cam.focal = ((rect[3] - rect[1]) / 2.0) / kTanHalfFov;
  return cam;
}

void orbit_drag(RenderView& rv, double dx, double dy, bool pan) {
  if (!pan) {
    rv.cam_yaw += 0.008 * dx;
    rv.cam_pitch = std::clamp(rv.cam_pitch + 0.006 * dy, -1.45, 1.45);
    return;
  }
  // Panning scales with the distance, so it feels the same near and far: at 100 m one unit of drag
  // moves the target by 0.15 m. The target's height stays.
  const double k = rv.cam_dist * 0.0015, c = std::cos(rv.cam_yaw), s = std::sin(rv.cam_yaw);
  rv.cam_target[0] += -dx * k * c + dy * k * s;
  rv.cam_target[1] += dy * k * c + dx * k * s;
}

// Exponential, so equal turns zoom by equal ratios and opposite turns cancel, short of the limits:
// 100 units bring the camera to about 82 % of its distance.
void orbit_wheel(RenderView& rv, double s) {
  if (s == 0 || !std::isfinite(s)) return;
  rv.cam_dist = std::clamp(rv.cam_dist * std::exp(-0.002 * s), 2.0, 5000.0);
}

// Casts a ray through the pixel onto a horizontal plane at the height of the track point nearest
// the camera target, or at 0 without a track. Screen y grows downwards, hence the subtracted up
// vector.
std::optional<Vec3> pick_ground_point(const RenderView& rv, const ViewCamera& cam, double px,
                                      double py) {
  const Vec3 dir = unit(sub(add(cam.fwd, mul(cam.right, (px - cam.centre[0]) / cam.focal)),
                            mul(cam.up, (py - cam.centre[1]) / cam.focal)));
  double height = 0.0, best = std::numeric_limits<double>::infinity();
  for (const Vec3& p : rv.track_xyz) {
    const double d = norm(sub(p, rv.cam_target));
    if (d < best) best = d, height = p[2];
  }
  if (!(std::abs(dir[2]) > 1e-6)) return std::nullopt;
  const double s = (height - cam.eye[2]) / dir[2];
  // Hits behind the eye or 100 km away and beyond are refused.
  if (!(s > 0) || !std::isfinite(s) || !(s < 100000.0)) return std::nullopt;
  return add(cam.eye, mul(dir, s));
}

// Scales the model about the midpoint of the two points, so the measured spot stays put while the
// model's origin moves. Points 4 m apart that should be 5 m give k = 1.25, and an origin 8 m from
// the midpoint ends up 10 m from it.
bool apply_measured_scale(RenderView& rv) {
  if (rv.measure_pts.size() != 2) return false;
  const Vec3 a = rv.measure_pts[0], b = rv.measure_pts[1];
  const double d = norm(sub(a, b));
  if (!(d > 1e-6)) return false;
  const double k = rv.measure_real_m / d;
  const Vec3 c = mul(add(a, b), 0.5);
  GeoRef& g = rv.georef;
  // Without a track, latitude and longitude have no part in the placement and are left alone.
  if (rv.track_origin) {
    const auto [lat0, lon0] = *rv.track_origin;
    const auto en = local_offset(g.lat, g.lon, lat0, lon0);
    const auto ll =
        offset_to_lat_lon(c[0] - k * (c[0] - en[0]), c[1] - k * (c[1] - en[1]), lat0, lon0);
    g.lat = ll[0];
    g.lon = ll[1];
  }
  g.scale = k * g.scale;
  g.alt = c[2] - k * (c[2] - g.alt);
  rv.measuring = false;
  rv.georef_save = true;
  ++rv.georef_gen;
  rv.measure_pts.clear();
  return true;
}

// ---- replay clock, overlay numbers, recording --------------------------------------------

std::pair<double, double> time_span(const Dataset& ds) {
  // An empty or non-increasing time column gives 0 to 1, so the span has a positive length for
  // callers to divide by.
  if (ds.time.empty() || !(ds.time.back() > ds.time.front())) return {0.0, 1.0};
  return {ds.time.front(), ds.time.back()};
}

// The first call while playing only notes the time. A pause forgets it, so the cursor does not
// leap over the paused period on resuming.
void replay_step(RenderView& rv, double& cursor, double end, Clock::time_point now) {
  if (!rv.playing) {
    rv.last_tick.reset();
    return;
  }
  if (rv.last_tick) {
    const double dt =
        std::chrono::duration<double>(std::chrono::nanoseconds(now - *rv.last_tick)).count();
    cursor += rv.play_speed * dt;
    if (cursor >= end) {
      rv.playing = false;
      cursor = end;
    }
  }
  rv.last_tick = now;
}

std::string clock_text(double t) {
  // Negative and NaN times read as zero. The cap below keeps the count of hundredths within 64
  // bits; 75.5 s becomes 7550 and reads 01:15.50.
  if (!(t > 0)) t = 0;
  // Counted in hundredths so that 59.999 s reads 01:00.00, never 00:60.00.
  const double cs = std::round(std::min(t, 1e15) * 100.0);
  const auto total = static_cast<long long>(cs);
  return fmt::format("{:02}:{:02}.{:02}", total / 6000, (total % 6000) / 100, total % 100);
}

std::string rec_text(double seconds) {
  if (!(seconds > 0)) seconds = 0;
  // Truncated, not rounded: 59.9 s still reads 00:59.
  const auto s = static_cast<long long>(std::min(seconds, 1e12));
  return fmt::format("REC {:02}:{:02}", s / 60, s % 60);
}

// The first channel with a finite value wins, even if that value is 0. GPS_Speed and the track's
// speed are converted from m/s; a negative result shows as 0.
double hud_speed_kmh(const ChannelLookup& value, const std::optional<Kinematics>& kin, double t) {
  auto finite = [&](std::string_view name) -> std::optional<double> {
    if (!value) return std::nullopt;
    auto v = value(name, t);
    return (v && std::isfinite(*v)) ? v : std::nullopt;
  };
  double v = 0.0;
  if (auto a = finite("gps_speed_kmh"))
    v = *a;
  else if (auto b = finite("fus_speed_kmh"))
    v = *b;
  else if (auto c = finite("GPS_Speed"))
    v = *c * 3.6;
  else if (kin)
    v = kin->speed * 3.6;
  return v > 0 ? v : 0.0;
}

// Lateral first, then longitudinal. Both channels must be finite, otherwise both numbers come from
// the track, so the two sources are not mixed.
std::optional<std::array<double, 2>> hud_accel(const ChannelLookup& value,
                                               const std::optional<Kinematics>& kin, double t) {
  if (value) {
    auto la = value("fus_glat", t), lo = value("fus_glon", t);
    if (la && lo && std::isfinite(*la) && std::isfinite(*lo))
      return std::array<double, 2>{*la, *lo};
  }
  if (kin) return std::array<double, 2>{kin->lat_g, kin->lon_g};
  return std::nullopt;
}

// The dial sweeps 270° from 135°, for 0 to 240 km/h: 120 km/h lands on 270°, and faster speeds
// stay at the end stop, 405°.
double speed_dial_angle(double kmh) {
  const double f = std::isnan(kmh) ? 0.0 : std::clamp(kmh / 240.0, 0.0, 1.0);
  return (135.0 + f * 270.0) * kDeg;
}

// 36 units per g, held within a radius of 55.8 (1.55 g) without changing direction: 2 g sideways
// would be 72 and is drawn at 55.8.
std::array<double, 2> gg_offset(double lat_g, double lon_g) {
  std::array<double, 2> o{lat_g * 36.0, -lon_g * 36.0};
  const double l = std::hypot(o[0], o[1]);
  if (l > 55.8) o = {o[0] * 55.8 / l, o[1] * 55.8 / l};
  return o;
}

// Clamped to the image before the conversion to int, so a rectangle partly off the picture gives
// valid edges; NaN becomes 0.
std::array<int, 4> crop_rect_pixels(const std::array<float, 4>& rect, float ppp, int width,
                                    int height) {
  auto px = [&](float v, int limit) {
    const double r = std::round(static_cast<double>(v) * ppp);
    return static_cast<int>(
        std::clamp(std::isnan(r) ? 0.0 : r, 0.0, static_cast<double>(std::max(0, limit))));
  };
  return {px(rect[0], width), px(rect[1], height), px(rect[2], width), px(rect[3], height)};
}

// A budget of 0 means no limit, and a budget above n counts as n.
std::string splat_stats_text(std::uint64_t budget, std::uint64_t n, std::uint64_t total) {
  const std::uint64_t k = budget == 0 ? n : std::min(budget, n);
  return fmt::format("{} k / {} k", k / 1000, total / 1000);
}

// Three indices make a triangle, so dividing by 3000 gives thousands of triangles.
std::string mesh_stats_text(const ObjMesh& m) {
  return fmt::format("{} k tris — {} tex", m.indices.size() / 3000, m.materials.size());
}

// A budget not in the list reads as 300 k.
std::string budget_label(std::uint64_t budget) {
  switch (budget) {
    case 100000:
      return "100 k";
    case 600000:
      return "600 k";
    case 1000000:
      return "1 M";
    case 0:
      return "tout";
    default:
      return "300 k";
  }
}

}  // namespace tv
