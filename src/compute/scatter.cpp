/*
 * Turns time series and raw triples into points ready to paint, with the scales, ranges and
 * decimals that go with them. The functions share no state; each result is handed on by the
 * caller. For the G-G chart, a time window becomes an index range, is thinned by a stride and
 * paired with resampled Y, while the scale yields the ring step and the radii. The 3D views first
 * map values into a box around the origin, then rotate and scale that box to the screen.
 */
#include "compute/scatter.h"

#include <algorithm>
#include <cmath>

#include "compute/resample.h"

namespace tv {

// Expects m above 0, since the power of ten comes from its logarithm. For m = 30, p is 10 and r is
// 3, which rounds up to 5 and gives 50.
double nice_125(double m) {
  if (std::isinf(m)) return 1.0;
  const double p = std::pow(10.0, std::floor(std::log10(m)));
  const double r = m / p;
  const double s = r <= 1.0 ? 1.0 : r <= 2.0 ? 2.0 : r <= 5.0 ? 5.0 : 10.0;
  return p * s;
}

// For g = 0.05 the logarithm is about −1.3, its floor −2, so two decimals. A NaN fails the
// comparison and gives 0.
int gg_ring_decimals(double g) {
  if (!(g < 1.0)) return 0;
  return static_cast<int>(std::min(-std::floor(std::log10(g)), 6.0));
}

double gg_scale(std::span<const GgPoint> points, double gg_max) {
  if (gg_max > 0.0) return gg_max;
  double a = 0.0;
  for (const GgPoint& p : points) {
    if (std::isfinite(p.x)) a = std::max(a, static_cast<double>(std::fabs(p.x)));
    if (std::isfinite(p.y)) a = std::max(a, static_cast<double>(std::fabs(p.y)));
  }
  // The 1e-6 floor keeps a zero out of the logarithm when there are no points or all lie at the
  // origin. The outer max keeps the largest point inside the scale should rounding bring the nice
  // value just below it.
  return std::max(nice_125(std::max(a, 1e-6)), a);
}

double gg_ring_step(double scale) {
  const double third = scale / 3.0;
  return third > 0.0 && std::isfinite(third) ? nice_125(third) : 1.0;
}

// A scale of 5 has a third of 1.67, so a step of 2 and rings at 2 and 4.
std::vector<double> gg_rings(double scale) {
  std::vector<double> rings;
  const double g = gg_ring_step(scale);
  if (!(g > 0.0) || !std::isfinite(scale)) return rings;
  for (int i = 1; i <= 1000; ++i) {
    const double r = g * i;
    // The slack keeps the outermost ring when g × i rounds to slightly more than the scale.
    if (!(r <= scale * 1.0001)) break;
    rings.push_back(r);
  }
  return rings;
}

// The division rounds down, so 39 999 samples still get stride 1: the kept count can approach
// twice 20 000 but not reach it.
std::size_t gg_stride(std::size_t n) { return std::max<std::size_t>(n / 20000, 1); }

std::pair<std::size_t, std::size_t> time_index_range(std::span<const double> times, double a,
                                                     double b) {
  const auto lo =
      static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), a) - times.begin());
  auto hi =
      static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), b) - times.begin());
  // When b lies below a, hi would come out under lo; raising it gives an empty range and lets
  // callers subtract the unsigned indices without wrapping.
  return {lo, std::max(hi, lo)};
}

std::vector<GgPoint> gg_cloud(std::span<const double> x_times, std::span<const double> x_values,
                              std::span<const double> y_times, std::span<const double> y_values,
                              double t0, double t1) {
  const auto [lo, hi] = time_index_range(x_times, t0, t1);
  const std::size_t stride = gg_stride(hi - lo);
  // The range comes from the times alone, so it is cut here to the values that exist. That can put
  // end below lo, which the reserve below checks for before subtracting.
  const std::size_t end = std::min({hi, x_values.size(), x_times.size()});
  // Y is resampled at the kept times only: the cloud reads some 20 000 samples of a series of
  // any length.
  std::vector<std::size_t> kept;
  std::vector<double> at;
  kept.reserve(end > lo ? (end - lo) / stride + 1 : 0);
  at.reserve(kept.capacity());
  for (std::size_t i = lo; i < end; i += stride)
    if (std::isfinite(x_values[i])) {
      // kept and at grow together, so y_res[j] belongs to x_values[kept[j]]. The times in at stay
      // ascending, as the resampler needs.
      kept.push_back(i);
      at.push_back(x_times[i]);
    }
  const std::vector<double> y_res = resample_linear_sparse(y_times, y_values, at);
  std::vector<GgPoint> out;
  out.reserve(kept.size());
  for (std::size_t j = 0; j < kept.size(); ++j)
    if (std::isfinite(y_res[j]))
      out.push_back({static_cast<float>(x_values[kept[j]]), static_cast<float>(y_res[j])});
  return out;
}

std::vector<GgPoint> gg_points(std::size_t lo, std::size_t hi,
                               const std::function<std::optional<GgPoint>(std::size_t)>& point) {
  std::vector<GgPoint> out;
  for (std::size_t i = lo; i < hi; ++i)
    if (auto p = point(i)) out.push_back(*p);
  return out;
}

// A span of 5 gives q = 0.05 and two decimals. Zero and negative spans are caught before the
// logarithm and get 6; a NaN gets 0.
int span_decimals(double w) {
  const double q = w / 100.0;
  if (!(q < 1.0)) return 0;
  if (!(q > 0.0)) return 6;
  return static_cast<int>(std::min(6.0, -std::floor(std::log10(q))));
}

// Yaw turns x and y about the vertical, then pitch mixes the turned y with z into screen height.
// That height is subtracted because screen y grows downwards; distance from the viewer has no
// effect on size.
GgPoint plane3d_project(const Plane3dView& v, Vec3 p) {
  const float cy = std::cos(v.yaw), sy = std::sin(v.yaw);
  const float sp = std::sin(v.pitch), cp = std::cos(v.pitch);
  const float s = v.zoom * 0.52f * std::min(v.width, v.height);
  const float x1 = p.x * cy + p.y * sy;
  const float y1 = p.y * cy - p.x * sy;
  return {v.cx + s * x1, v.cy - s * (y1 * sp + p.z * cp)};
}

// Spreads the planes evenly over −0.45 to 0.45: four planes lie at −0.45, −0.15, 0.15 and 0.45.
// Fewer than two would divide by zero.
float time3d_depth(std::size_t k, std::size_t n) {
  if (n < 2) return 0.0f;
  return static_cast<float>(k) * 0.9f / static_cast<float>(n - 1) - 0.45f;
}

// Reducing front first keeps the sum small however far front has counted. With n = 5, front = 7
// and k = 4, this is (4 + 2) mod 5 = 1.
std::size_t time3d_curve_at(std::size_t k, std::uint64_t front, std::size_t n) {
  return n == 0 ? 0 : static_cast<std::size_t>((k + front % n) % n);
}

std::pair<double, double> time3d_value_range(double value_min, double value_max) {
  if (std::isfinite(value_min) && std::isfinite(value_max)) {
    if (value_max > value_min) return {value_min, value_max};
    // A flat curve still needs a height to divide by: 100 becomes 95 to 105, while 4 uses the 0.5
    // minimum and becomes 3.5 to 4.5.
    const double d = std::max(std::fabs(value_min) * 0.05, 0.5);
    return {value_min - d, value_min + d};
  }
  return {0.0, 1.0};
}

std::size_t time3d_step(std::size_t count) { return std::max<std::size_t>(count / 700, 1); }

std::vector<Time3dPoint> time3d_plane_points(std::span<const double> times,
                                             std::span<const double> values, double shift, double m,
                                             double o, double lo, double hi, float y) {
  std::vector<Time3dPoint> out;
  // The period is in shifted time, so the shift is taken off to search the source times and added
  // back to each sample below.
  const auto [start, end] = time_index_range(times, m - shift, o - shift);
  const std::size_t count = end - start;
  // The negated tests also refuse NaN bounds, so both divisions in the loop have a positive
  // divisor.
  if (count < 2 || !(o > m) || !(hi > lo)) return out;
  const std::size_t step = time3d_step(count);
  const std::size_t last = std::min({end, times.size(), values.size()});
  out.reserve(count / step + 1);
  for (std::size_t i = start; i < last; i += step) {
    const double v = values[i];
    if (!std::isfinite(v)) continue;
    const double t = times[i] + shift;
    const double x = (t - m) / (o - m);
    // Values outside [lo, hi] are drawn on the plane's edge: with a range of 0 to 10, a value of
    // 15 lands at height 0.38.
    const double yv = std::clamp((v - lo) / (hi - lo), 0.0, 1.0);
    out.push_back(
        {{static_cast<float>(x * 1.2 - 0.6), y, static_cast<float>(yv * 0.76 - 0.38)}, t});
  }
  return out;
}

// t is compared with the series' own times, so a caller showing a shifted curve must subtract the
// shift first.
std::optional<double> time3d_value_at(std::span<const double> times, std::span<const double> values,
                                      double t) {
  const auto i = nearest_sample(times, t);
  if (!i || *i >= values.size()) return std::nullopt;
  return values[*i];
}

double yaw_degrees(double yaw) {
  // fmod keeps the sign of its argument, so negative angles need a turn added: −0.5 rad is about
  // −28.6 and becomes 331.4.
  const double r = std::fmod(yaw * 57.29578, 360.0);
  return r < 0.0 ? r + 360.0 : r;
}

std::size_t xyz_step(std::size_t n) { return std::max<std::size_t>(n / 60000, 1); }

std::pair<double, double> xyz_axis_range(std::span<const double> values) {
  if (values.empty()) return {0.0, 1.0};
  double lo = values[0], hi = values[0];
  for (const double v : values) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  if (lo < hi) return {lo, hi};
  const double d = std::max(0.05 * std::fabs(lo), 0.5);
  return {lo - d, lo + d};
}

// The range maps to −0.5 … 0.5 on each axis: 15 in a range of 10 to 20 becomes 0. Nothing is
// clamped, so points beyond the range fall outside the cube.
std::vector<Vec3> xyz_normalize_points(std::span<const XyzRaw> points, std::pair<double, double> xr,
                                       std::pair<double, double> yr, std::pair<double, double> zr) {
  constexpr double eps = 2.220446049250313e-16;
  auto span = [](std::pair<double, double> r) {
    const double d = r.second - r.first;
    return d > eps ? d : eps;  // NaN counts as ε
  };
  const double dx = span(xr), dy = span(yr), dz = span(zr);
  std::vector<Vec3> out;
  out.reserve(points.size());
  for (const XyzRaw& p : points)
    out.push_back({static_cast<float>((p.x - xr.first) / dx - 0.5),
                   static_cast<float>((p.y - yr.first) / dy - 0.5),
                   static_cast<float>((p.z - zr.first) / dz - 0.5)});
  return out;
}

// The sines and cosines are taken once here, so projecting a large cloud costs only arithmetic per
// point.
XyzProjection xyz_projection(float yaw, float pitch, float zoom, float cx, float cy, float width,
                             float height, bool perspective) {
  return {std::cos(yaw),
          std::sin(yaw),
          std::cos(pitch),
          std::sin(pitch),
          cx,
          cy,
          0.52f * std::min(width, height) * zoom,
          perspective};
}

std::vector<GgPoint> xyz_project_points(std::span<const Vec3> points, const XyzProjection& p) {
  std::vector<GgPoint> out;
  out.reserve(points.size());
  for (const Vec3& q : points) {
    const float u = q.x * p.cos_yaw + q.y * p.sin_yaw;
    const float d = q.y * p.cos_yaw - q.x * p.sin_yaw;
    const float v = q.z * p.cos_pitch + d * p.sin_pitch;
    const float depth = q.z * p.sin_pitch - d * p.cos_pitch;
    float f = 1.0f;
    // Depth 0 keeps its size and larger depths shrink: 1.3 gives 2.6 / 3.9, about 0.67. Points in
    // the unit cube stay within about 0.87 of depth 0, so the limits act only on points well
    // outside it, where the divisor nears zero or turns negative.
    if (p.perspective) f = std::min(std::max(2.6f / (depth + 2.6f), 0.3f), 3.0f);
    out.push_back({p.cx + f * u * p.scale, p.cy - f * v * p.scale});
  }
  return out;
}

// Corners 0 to 3 go round the bottom face and 4 to 7 round the top in the same order, so corners i
// and i + 4 share a vertical edge.
std::vector<Vec3> xyz_cube_corners() {
  return {{-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, -0.5f}, {-0.5f, 0.5f, -0.5f},
          {-0.5f, -0.5f, 0.5f},  {0.5f, -0.5f, 0.5f},  {0.5f, 0.5f, 0.5f},  {-0.5f, 0.5f, 0.5f}};
}

}  // namespace tv
