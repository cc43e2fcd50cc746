/*
 * Supplies the numbers behind the 3D scene through free functions that keep no state between
 * calls. For a frame, vehicle_attitude gives the matrix that chase_camera turns into a camera, and
 * shade_faces uses such a camera to turn scene polygons, among them those of
 * append_building_faces, into coloured screen polygons ordered for painting. For the track,
 * smooth_track fills one position per time sample, thin_track picks indices into those positions
 * and ribbon_pieces boxes the picked indices, so the three belong in that order over the same
 * arrays. Scene points are metres east, north and up from the vehicle. The request rules only
 * answer questions: remembering when and where something was requested is left to the caller.
 */
#include "geo/scene_frame.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "base/utf.h"
#include "data/dataset.h"
#include "geo/buildings.h"
#include "geo/terrain.h"

namespace tv {

namespace {

using Vec3 = std::array<double, 3>;

Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double length(const Vec3& a) { return std::sqrt(dot(a, a)); }
// A zero vector comes back unchanged, which avoids a division by zero.
Vec3 normalise(const Vec3& a) {
  const double l = length(a);
  return l > 0 ? Vec3{a[0] / l, a[1] / l, a[2] / l} : a;
}

std::array<double, 2> unit2(double e, double n, std::array<double, 2> fallback) {
  const double l = std::hypot(e, n);
  // Written as a negated comparison so that a NaN length also takes the fallback. Below 1e-6 the
  // direction would be mostly rounding noise: a nose pointing straight up still leaves a
  // horizontal part of about 6e-17.
  if (!(l >= 1e-6)) return fallback;
  return {e / l, n / l};
}


}  // namespace

// ---- pose and camera --------------------------------------------------------------------

std::array<double, 9> vehicle_attitude(double yaw, double pitch, double roll) {
  // The half angles build a quaternion for the combined turn. With a yaw of 90° alone, w and z are
  // both cos 45° = 0.707 while x and y are 0.
  const double cy = std::cos(yaw / 2), sy = std::sin(yaw / 2);
  const double cp = std::cos(pitch / 2), sp = std::sin(pitch / 2);
  const double cr = std::cos(roll / 2), sr = std::sin(roll / 2);
  const double w = cr * cp * cy + sr * sp * sy;
  const double x = sr * cp * cy - cr * sp * sy;
  const double y = cr * sp * cy + sr * cp * sy;
  const double z = cr * cp * sy - sr * sp * cy;
  const std::array<double, 9> r =
      quaternion_matrix(w, x, y, z);  // vehicle → north, east, down; by rows
  std::array<double, 9> a{};
  for (int c = 0; c < 3; ++c) {
    // Input is stored by rows and output by columns, so column c of r fills three neighbouring
    // entries of a. Swapping the first two rows and negating the third keeps the matrix a pure
    // rotation. At a yaw of 90° the first column becomes (1, 0, 0): forward points east.
    a[c * 3 + 0] = r[3 + c];   // east = north-east-down row 1
    a[c * 3 + 1] = r[0 + c];   // north = row 0
    a[c * 3 + 2] = -r[6 + c];  // up = −row 2
  }
  return a;
}

std::array<double, 2> horizontal_heading(const std::array<double, 9>& a) {
  return unit2(a[0], a[1], {0.0, 1.0});
}

std::array<double, 2> horizontal_right(const std::array<double, 9>& a) {
  return unit2(a[3], a[4], {1.0, 0.0});
}

ViewCamera chase_camera(const std::array<double, 9>& attitude, double height, double fov_deg,
                        const std::array<float, 4>& area) {
  // Only the horizontal heading is used, so pitching or rolling the vehicle does not swing the
  // camera.
  const auto f = horizontal_heading(attitude);
  ViewCamera cam;
  cam.eye = {-5.0 * f[0], -5.0 * f[1], height};
  const Vec3 target{0.0, 0.0, 0.8};
  cam.fwd = normalise(sub(target, cam.eye));
  // Crossing with the vertical keeps this axis level. It cannot collapse to zero, because the eye
  // stands 5 m to the side of the target and the view is therefore not vertical. Heading north,
  // the result is east.
  cam.right = normalise(cross(cam.fwd, Vec3{0.0, 0.0, 1.0}));
  // Both factors are perpendicular unit vectors, so the product needs no normalising.
  cam.up = cross(cam.right, cam.fwd);
  // The field of view is vertical and must lie strictly between 0° and 180°. An area 600 points
  // high at 60° gives 300 / tan 30° ≈ 520 points.
  cam.focal = (area[3] / 2.0) / std::tan(fov_deg * M_PI / 180.0 / 2.0);
  cam.centre = {area[0] + area[2] / 2.0f, area[1] + area[3] / 2.0f};
  return cam;
}

std::size_t nearest_sample(const std::vector<double>& time, double t) {
  const std::size_t n = time.size();
  if (n == 0) return 0;
  // Requires ascending times. The search finds the first sample not before t, so samples k − 1 and
  // k enclose it. For times 0, 1, 2 and t = 1.5, k is 2, the two distances are equal and index 1
  // is returned.
  const auto it = std::lower_bound(time.begin(), time.end(), t);
  if (it == time.begin()) return 0;
  if (it == time.end()) return n - 1;
  const auto k = static_cast<std::size_t>(it - time.begin());
  return time[k] - t < t - time[k - 1] ? k : k - 1;
}

// ---- smoothed track ---------------------------------------------------------------------


std::uint64_t track_source_key(const Dataset& ds) { return ds.generation; }

std::vector<std::uint32_t> thin_track(std::span<const double> lat, std::span<const double> lon,
                                      double min_step_m) {
  // Capping the count at the marker value keeps real indices below kRibbonBreak, so the two cannot
  // be confused, and makes the narrowing to 32 bits exact.
  const std::size_t n = std::min({lat.size(), lon.size(), std::size_t{kRibbonBreak}});
  std::vector<std::uint32_t> out;
  std::optional<std::size_t> kept, skipped;  // the last sample kept, and one left out since
  // Closes a run at its true last sample, then adds the separator. Nothing is added when no sample
  // was kept, so a long stretch of NaN yields one break rather than many. The final run gets a
  // break as well.
  auto end_run = [&] {
    if (skipped) out.push_back(static_cast<std::uint32_t>(*skipped));
    if (kept) out.push_back(kRibbonBreak);
    kept.reset();
    skipped.reset();
  };
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(lat[i]) || !std::isfinite(lon[i])) {
      end_run();
      continue;
    }
    // Distance is measured from the last kept sample, not the previous one, so slow creeping still
    // adds points in time. With a step of 1 m, samples at 0, 0.4, 1.2 and 1.5 m followed by NaN
    // give indices 0, 2, 3 and a break.
    if (kept && local_distance_m(lat[i], lon[i], lat[*kept], lon[*kept]) < min_step_m) {
      skipped = i;
      continue;
    }
    out.push_back(static_cast<std::uint32_t>(i));
    kept = i;
    skipped.reset();
  }
  end_run();
  return out;
}

std::vector<RibbonPiece> ribbon_pieces(std::span<const std::uint32_t> ribbon,
                                       std::span<const double> lat, std::span<const double> lon) {
  const std::size_t n = std::min(lat.size(), lon.size());
  std::vector<RibbonPiece> out;
  out.reserve(ribbon.size() / kRibbonPiece + 1);
  // Pieces are cut by entry count, not at breaks, so a run may continue into the next piece and
  // one piece may hold several runs. A ribbon of 600 entries gives [0, 256), [256, 512) and [512,
  // 600).
  for (std::size_t b = 0; b < ribbon.size(); b += kRibbonPiece) {
    RibbonPiece p;
    p.begin = static_cast<std::uint32_t>(b);
    p.end = static_cast<std::uint32_t>(std::min(ribbon.size(), b + kRibbonPiece));
    bool any = false;
    for (std::size_t k = p.begin; k < p.end; ++k) {
      const std::uint32_t i = ribbon[k];
      if (i == kRibbonBreak || i >= n) continue;
      // The first usable sample replaces the inverted default box. Taking minimum and maximum
      // against the defaults instead would stretch the box to latitude 0 and longitude 0.
      if (!any) {
        p.lat_min = p.lat_max = lat[i];
        p.lon_min = p.lon_max = lon[i];
        any = true;
        continue;
      }
      p.lat_min = std::min(p.lat_min, lat[i]);
      p.lat_max = std::max(p.lat_max, lat[i]);
      p.lon_min = std::min(p.lon_min, lon[i]);
      p.lon_max = std::max(p.lon_max, lon[i]);
    }
    out.push_back(p);
  }
  return out;
}

std::optional<SceneTrackColumns> scene_track_columns(const Dataset& ds) {
  const Channel* clat = find_exact_channel(ds, "gps_lat");
  const Channel* clon = find_exact_channel(ds, "gps_lng");
  if (!clat || !clon) return std::nullopt;
  // These spans refer to the dataset's own storage, so its columns must stay alive and unmoved
  // while the result is in use.
  SceneTrackColumns in{ds.time, clat->values, clon->values, std::nullopt};
  if (const Channel* cvalid = find_exact_channel(ds, "gps_valid")) in.valid = cvalid->values;
  return in;
}

void smooth_track(const Dataset& ds, double smoothing_ms, std::vector<double>& lat,
                  std::vector<double>& lon) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (const auto in = scene_track_columns(ds)) {
    // This stop callback refuses to end the work, so the result is whole and the returned flag
    // carries no information.
    smooth_track(*in, smoothing_ms, lat, lon, [] { return false; });
    return;
  }
  lat.assign(ds.time.size(), nan);
  lon.assign(ds.time.size(), nan);
}

// Slides one window along the time axis with running sums. A sample enters and leaves the sums at
// most once, so the cost grows with the sample count and not with the smoothing length.
bool smooth_track(const SceneTrackColumns& in, double smoothing_ms, std::vector<double>& lat,
                  std::vector<double>& lon, const std::function<bool()>& stop) {
  const std::size_t n = in.time.size();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Filled before the early returns, so the outputs have the full length even when no sample is
  // valid or the work is stopped.
  lat.assign(n, nan);
  lon.assign(n, nan);
  if (n == 0) return true;
  const std::span<const double> la = in.lat, lo = in.lon, t = in.time;
  const std::optional<std::span<const double>>& cvalid = in.valid;

  std::vector<std::uint8_t> valid(n, 0);
  for (std::size_t j = 0; j < n; ++j) {
    // Asked once per 65536 samples, starting with the first, to keep the callback's cost small.
    if ((j & 0xFFFF) == 0 && stop()) return false;
    if (j >= la.size() || j >= lo.size()) break;
    if (cvalid && (j >= cvalid->size() || (*cvalid)[j] == 0.0)) continue;
    const double a = la[j], b = lo[j];
    if (!std::isfinite(a) || !std::isfinite(b) || (a == 0.0 && b == 0.0)) continue;
    valid[j] = 1;
  }
  // Sums of the offsets from the first valid sample keep the running sums exact to rounding.
  std::size_t first = 0;
  while (first < n && !valid[first]) ++first;
  if (first == n) return true;
  const double ref_lat = la[first], ref_lon = lo[first];

  // Half the window in seconds: 500 ms gives 0.25. A negative setting counts as 0, which averages
  // only samples sharing the same time.
  const double h = std::max(smoothing_ms, 0.0) / 1000.0 * 0.5;
  // The window [t − h, t + h] over the ascending axis: `begin` is its first index, `end` one past
  // its last.
  std::size_t begin = 0, end = 0, count = 0;
  double sum_lat = 0.0, sum_lon = 0.0;
  // Adds a sample with sign 1 and removes it with −1. Invalid samples are ignored both ways, so
  // `count` stays the number of valid samples in the window.
  auto take = [&](std::size_t j, double sign) {
    if (!valid[j]) return;
    sum_lat += sign * (la[j] - ref_lat);
    sum_lon += sign * (lo[j] - ref_lon);
    count = sign > 0 ? count + 1 : count - 1;
  };
  for (std::size_t i = 0; i < n; ++i) {
    if ((i & 0xFFFF) == 0 && stop()) return false;
    // Sample i is taken before its time is compared, and `begin` stops at i, so i stays in its own
    // window even if its time is NaN. For times 0, 1, 2, 3 and h = 1, reaching i = 2 takes index 3
    // and drops index 0, leaving the mean of 1 to 3.
    if (end < i + 1) {
      while (end < i + 1) take(end++, 1.0);
    }
    const double ti = t[i];
    while (end < n && t[end] <= ti + h) take(end++, 1.0);
    while (begin < i && !(t[begin] >= ti - h)) take(begin++, -1.0);
    // An invalid sample has still moved the window for those after it; it merely keeps its NaN.
    if (!valid[i] || count == 0) continue;
    lat[i] = ref_lat + sum_lat / static_cast<double>(count);
    lon[i] = ref_lon + sum_lon / static_cast<double>(count);
  }
  return true;
}

// ---- scene frame ------------------------------------------------------------------------

std::array<double, 2> local_offset_m(double lat, double lon, double lat0, double lon0) {
  // One degree of latitude is about 111 319 m. The east scale uses the reference latitude only: at
  // 60° a degree of longitude is half that, about 55 660 m.
  const double north = (lat - lat0) * M_PI / 180.0 * kSceneEarthRadiusM;
  const double east =
      (lon - lon0) * M_PI / 180.0 * kSceneEarthRadiusM * std::cos(lat0 * M_PI / 180.0);
  return {east, north};
}

double local_distance_m(double lat, double lon, double lat0, double lon0) {
  const auto d = local_offset_m(lat, lon, lat0, lon0);
  return std::sqrt(d[0] * d[0] + d[1] * d[1]);
}

double scene_ground_height(const TerrainGrid* grid, double vlat, double vlon, double east,
                           double north, double h0) {
  if (!grid) return 0.0;
  // The floor keeps the division for the longitude finite at the poles. The two lines after it
  // invert local_offset_m, turning metres back into degrees.
  const double c = std::max(std::cos(vlat * M_PI / 180.0), 1e-9);
  const double plat = vlat + north / kSceneEarthRadiusM * kRadToDeg;
  const double plon = vlon + east / (kSceneEarthRadiusM * c) * kRadToDeg;
  const auto h = sample_terrain_height(*grid, plat, plon);
  if (!h) return 0.0;
  // With h0 = 200 m, a height of 350 m gives 150 and is limited to 120.
  return std::clamp(*h - h0, -120.0, 120.0);
}

void append_building_faces(const BuildingSet& set, const TerrainGrid* grid, double lat, double lon,
                           double h0, std::vector<SceneFace>& faces) {
  const double cosc = std::cos(set.lat * M_PI / 180.0);
  // Ring points are metres from the set's own origin. Here the vehicle's position is expressed in
  // that frame, with the set's latitude for the east scale, so subtracting it makes the corners
  // relative to the vehicle.
  const double ev = cosc * (lon - set.lon) * M_PI / 180.0 * kSceneEarthRadiusM;
  const double nv = (lat - set.lat) * M_PI / 180.0 * kSceneEarthRadiusM;
  constexpr std::array<std::uint8_t, 4> kWall{154, 161, 172, 255};
  constexpr std::array<std::uint8_t, 4> kRoof{113, 120, 132, 255};
  // Unlit faces are not culled in shade_faces, so the winding of the building outline does not
  // matter.
  auto unlit = [](std::vector<Vec3> pts, const std::array<std::uint8_t, 4>& colour) {
    SceneFace f;
    f.points = std::move(pts);
    f.colour = colour;
    f.gloss = 0.0f;
    f.lit = false;
    f.outline = true;
    return f;
  };
  for (const Building& b : set.buildings) {
    const std::size_t m = b.ring.size();
    if (m == 0) continue;
    double ce = 0.0, cn = 0.0;
    for (const auto& p : b.ring) {
      ce += p[0] - ev;
      cn += p[1] - nv;
    }
    ce /= static_cast<double>(m);
    cn /= static_cast<double>(m);
    // The mean of the corners decides, so parts of a building may reach beyond 119 m. A NaN
    // distance also skips it.
    if (!(std::hypot(ce, cn) <= 119.0)) continue;
    // Sampled once at the centre, which gives the whole building a level base even on a slope.
    const double base = scene_ground_height(grid, lat, lon, ce, cn, h0);
    const double top = base + b.height;
    for (std::size_t k = 0; k < m; ++k) {
      const auto& p = b.ring[k];
      // The modulo joins the last corner to the first: a ring of four gives four walls, and a roof
      // follows.
      const auto& q = b.ring[(k + 1) % m];
      const double pe = p[0] - ev, pn = p[1] - nv, qe = q[0] - ev, qn = q[1] - nv;
      faces.push_back(unlit({{pe, pn, base}, {qe, qn, base}, {qe, qn, top}, {pe, pn, top}}, kWall));
    }
    std::vector<Vec3> roof;
    roof.reserve(m);
    for (const auto& p : b.ring) roof.push_back({p[0] - ev, p[1] - nv, top});
    faces.push_back(unlit(std::move(roof), kRoof));
  }
}

// ---- shading ----------------------------------------------------------------------------

std::vector<ShadedFace> shade_faces(const ViewCamera& camera, std::span<const SceneFace> faces) {
  std::vector<ShadedFace> out;
  out.reserve(faces.size());
  const Vec3 L = kSceneLight;
  for (const SceneFace& f : faces) {
    if (f.points.size() < 3) continue;
    // The first three corners define the plane, so a face whose first three lie on a line is
    // dropped even if the others do not.
    Vec3 n = cross(sub(f.points[1], f.points[0]), sub(f.points[2], f.points[0]));
    const double nl = length(n);
    if (!(nl >= 1e-12)) continue;
    n = {n[0] / nl, n[1] / nl, n[2] / nl};
    Vec3 c{0, 0, 0};
    for (const auto& p : f.points) c = add(c, p);
    for (double& v : c) v /= static_cast<double>(f.points.size());

    ShadedFace s;
    if (!f.lit) {
      // The absolute value makes both sides equally bright, between 0.55 and 1. A level roof has a
      // dot product of 0.821, so k is about 0.919 and a red of 113 becomes 103.
      const double k = std::min(std::fabs(dot(n, L)) * 0.45 + 0.55, 1.0);
      for (int i = 0; i < 3; ++i)
        s.colour[i] = static_cast<std::uint8_t>(std::min(std::trunc(k * f.colour[i]), 255.0));
    } else {
      const Vec3 V = normalise(sub(camera.eye, c));
      // Culling depends on lit faces being wound so that their normal points outward, as
      // make_outward_face arranges.
      if (!(dot(n, V) > 0.0)) continue;
      const double k = std::min(std::max(dot(n, L), 0.0) * 0.58 + 0.42, 1.0);
      // The highlight peaks where the normal lies halfway between the directions to the eye and to
      // the light, and the power of 24 keeps it small.
      const Vec3 H = normalise(add(V, L));
      const double spec =
          std::clamp(f.gloss * std::pow(std::max(dot(n, H), 0.0), 24.0) * 0.8, 0.0, 1.0);
      for (int i = 0; i < 3; ++i) {
        const double b = std::min(std::trunc(k * f.colour[i]), 255.0);
        // Blends the diffuse colour towards white by `spec`: a base of 100 with 0.5 gives 177.
        s.colour[i] =
            static_cast<std::uint8_t>(std::min(std::trunc(spec * (255.0 - b) + b), 255.0));
      }
    }
    s.colour[3] = 255;
    s.outline = f.outline;
    s.screen.reserve(f.points.size());
    double depth = 0.0;
    bool visible = true;
    for (const auto& p : f.points) {
      // No clipping is done: one corner without a projection removes the whole face.
      const auto sp = project_to_screen(camera, p);
      if (!sp) {
        visible = false;
        break;
      }
      s.screen.push_back(sp->pos);
      depth += sp->depth;
    }
    if (!visible) continue;
    s.depth = depth / static_cast<double>(f.points.size());
    out.push_back(std::move(s));
  }
  // Painting in this order lets nearer faces cover farther ones. A stable sort keeps faces of
  // equal depth from trading places.
  std::stable_sort(out.begin(), out.end(),
                   [](const ShadedFace& a, const ShadedFace& b) { return a.depth > b.depth; });
  return out;
}

namespace {

// Twice the signed area of the triangle o, a, b: the sign tells the turning direction and 0 means
// the points are in line. Widening to double first avoids float rounding in the differences.
double cross2(const std::array<float, 2>& o, const std::array<float, 2>& a,
              const std::array<float, 2>& b) {
  return (static_cast<double>(a[0]) - o[0]) * (static_cast<double>(b[1]) - o[1]) -
         (static_cast<double>(a[1]) - o[1]) * (static_cast<double>(b[0]) - o[0]);
}

}  // namespace

bool polygon_is_convex(std::span<const std::array<float, 2>> p) {
  const std::size_t n = p.size();
  if (n < 4) return true;
  int sign = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double c = cross2(p[i], p[(i + 1) % n], p[(i + 2) % n]);
    // Corners in line or repeated have no direction and must not count as a change of turn.
    if (c == 0.0) continue;
    const int s = c > 0 ? 1 : -1;
    if (sign == 0)
      sign = s;
    else if (s != sign)
      return false;
  }
  return true;
}

std::vector<std::uint32_t> polygon_triangles(std::span<const std::array<float, 2>> p) {
  std::vector<std::uint32_t> tris;
  const std::size_t n = p.size();
  if (n < 3) return tris;
  double area = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto& a = p[i];
    const auto& b = p[(i + 1) % n];
    area += static_cast<double>(a[0]) * b[1] - static_cast<double>(b[0]) * a[1];
  }
  // The shoelace sum is needed only for its sign. Multiplying by it lets outlines of either
  // winding pass the same tests, while the triangles keep the outline's own winding.
  const double orient = area >= 0 ? 1.0 : -1.0;
  std::vector<std::uint32_t> idx(n);
  for (std::size_t i = 0; i < n; ++i) idx[i] = static_cast<std::uint32_t>(i);
  tris.reserve((n - 2) * 3);
  auto inside = [&](const std::array<float, 2>& q, std::uint32_t a, std::uint32_t b,
                    std::uint32_t c) {
    const double d1 = cross2(p[a], p[b], q) * orient, d2 = cross2(p[b], p[c], q) * orient,
                 d3 = cross2(p[c], p[a], q) * orient;
    // Points on the border count as inside, so a corner touching the candidate triangle also
    // blocks it.
    return d1 >= 0 && d2 >= 0 && d3 >= 0;
  };
  std::size_t guard = 0, i = 0;
  // `guard` counts failed corners in a row. A full round without an ear ends the loop, which would
  // otherwise not finish.
  while (idx.size() > 3 && guard < idx.size()) {
    const std::size_t m = idx.size();
    const std::uint32_t a = idx[(i + m - 1) % m], b = idx[i % m], c = idx[(i + 1) % m];
    // Strictly positive, so a reflex or straight corner is not cut. A convex square first gives
    // (3, 0, 1), and the remaining corners 1, 2, 3 form the second triangle.
    bool ear = cross2(p[a], p[b], p[c]) * orient > 0;
    for (std::size_t k = 0; ear && k < m; ++k) {
      const std::uint32_t v = idx[k];
      if (v == a || v == b || v == c) continue;
      if (inside(p[v], a, b, c)) ear = false;
    }
    if (ear) {
      tris.insert(tris.end(), {a, b, c});
      // After removal the next corner slides into this position, so i stays put unless it fell off
      // the end.
      idx.erase(idx.begin() + static_cast<std::ptrdiff_t>(i % m));
      guard = 0;
      if (i >= idx.size()) i = 0;
    } else {
      i = (i + 1) % m;
      ++guard;
    }
  }
  // Three left, or no ear (a self-crossing outline): a fan over what remains.
  for (std::size_t k = 1; k + 1 < idx.size(); ++k)
    tris.insert(tris.end(), {idx[0], idx[k], idx[k + 1]});
  return tris;
}

// ---- map-data requests ------------------------------------------------------------------

double imagery_refetch_distance_m(double mpp) {
  // A zero, negative or NaN scale gets the minimum distance. Otherwise the formula amounts to 336
  // · mpp − 70: 0.5 gives 98 m, while 0.25 gives 14 and is raised to 30.
  if (!(mpp > 0.0)) return 30.0;
  return std::max(mpp * std::max(336.0 - 70.0 / mpp, 0.0), 30.0);
}

bool terrain_needs_grid(const std::optional<TerrainGrid>& grid, std::string_view key, double lat,
                        double lon) {
  if (!grid) return true;
  // The key selects the kind of grid: an empty one goes with the elevation service, a non-empty
  // one with terrain RGB. A grid of the other kind is due for replacement wherever the vehicle is.
  if (const ElevationServiceGrid* g = grid->elevation_service()) {
    if (!key.empty()) return true;
    // With a half size of 1000 m the limit is 550 m, so a new grid is wanted before the vehicle
    // reaches the edge.
    return local_distance_m(lat, lon, g->lat, g->lon) > 0.55 * g->half_size_m;
  }
  if (const TerrainRgbGrid* g = grid->terrain_rgb()) {
    if (key.empty()) return true;
    const auto origin = terrain_block_origin(g->zoom, lat, lon);
    // Block origins are compared instead of distances, so the answer changes only when the vehicle
    // enters another block. A position without an origin also asks for a grid.
    return !origin || (*origin)[0] != g->x0 || (*origin)[1] != g->y0;
  }
  return true;
}

long age_seconds(std::chrono::steady_clock::time_point then,
                 std::chrono::steady_clock::time_point now) {
  if (now <= then) return 0;
  return static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(now - then).count());
}

bool request_allowed(const std::optional<std::array<double, 2>>& anchor,
                     const std::optional<std::chrono::steady_clock::time_point>& requested_at,
                     std::chrono::steady_clock::time_point now, double lat, double lon,
                     double radius_m, long max_age_s) {
  if (!anchor) return true;
  if (local_distance_m(lat, lon, (*anchor)[0], (*anchor)[1]) > radius_m) return true;
  if (!requested_at) return true;
  // Because fractions are dropped, a limit of 60 first allows a request at 61 s, not at 60.5 s.
  return age_seconds(*requested_at, now) > max_age_s;
}

// ---- texts ------------------------------------------------------------------------------

std::string attitude_status_text(double yaw_deg, double pitch_deg, double roll_deg) {
  // Values are rounded but not wrapped, so a yaw of 359.7 reads 360°.
  return fmt::format("yaw {:.0f}°  pitch {:.1f}°  roll {:.1f}°", yaw_deg, pitch_deg, roll_deg);
}

std::string cut_scene_message(std::string_view text) {
  std::size_t i = 0, count = 0, cut = std::string_view::npos;
  while (i < text.size()) {
    // Remembers the byte where the 90th character starts, used only once a 91st is found. Ninety
    // characters therefore pass unchanged, and 91 become 89 plus the ellipsis. The loop relies on
    // next_code_point moving i forward.
    if (count == 89) cut = i;
    next_code_point(text, i);
    ++count;
    if (count > 90) return std::string(text.substr(0, cut)) + "…";
  }
  return std::string(text);
}

}  // namespace tv
