// Point maths of the scatter windows: the G-G diagram's cloud, scale and rings, and the
// per-curve planes of the 3D time view. Headless; the bodies only paint what these return.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "compute/xy_maths.h"  // nearest_sample

namespace tv {

struct GgPoint {
  float x = 0.0f, y = 0.0f;
};

// The 1-2-5-10 rounding up of m: p × s with p = 10^floor(log10 m); 1 when m is infinite.
double nice_125(double m);

// Decimals that show a ring step g: min(−floor(log10 g), 6) below 1, else 0.
int gg_ring_decimals(double g);

// Full scale of the chart: `gg_max` when above 0, else max(nice(max(A, 1e-6)), A) with A the
// largest magnitude of the points.
double gg_scale(std::span<const GgPoint> points, double gg_max);

// Ring step for a scale: nice(S / 3) when positive and finite, else 1.
double gg_ring_step(double scale);

// Ring radii g, 2g, … up to scale × 1.0001.
std::vector<double> gg_rings(double scale);

// Cloud stride for n samples: max(n / 20000, 1).
std::size_t gg_stride(std::size_t n);

// The decimated cloud: samples of X's times in [t0, t1] taken every gg_stride-th, Y resampled
// linearly at their times, pairs with a non-finite member dropped. Its cost follows the samples
// kept, not the series' length.
std::vector<GgPoint> gg_cloud(std::span<const double> x_times, std::span<const double> x_values,
                              std::span<const double> y_times, std::span<const double> y_values,
                              double t0, double t1);


// The points the point function yields for the indices [lo, hi), in index order.
std::vector<GgPoint> gg_points(std::size_t lo, std::size_t hi,
                               const std::function<std::optional<GgPoint>(std::size_t)>& point);

// Index range [lo, hi) of the ascending times in [a, b]: lo = count below a, hi = count not
// above b, raised to lo.
std::pair<std::size_t, std::size_t> time_index_range(std::span<const double> times, double a,
                                                     double b);

// Decimals for a span w: 0 when w / 100 ≥ 1, else min(6, −floor(log10(w / 100))).
int span_decimals(double w);

// --- Time plot in 3D planes ---

struct Vec3 {
  float x = 0.0f, y = 0.0f, z = 0.0f;
};

// The orthographic projection of the planes view: yaw about the vertical, pitch towards the
// viewer, s = zoom × 0.52 × min(width, height), centre (cx, cy).
struct Plane3dView {
  float yaw = 0.55f, pitch = 0.35f, zoom = 1.0f;
  float cx = 0.0f, cy = 0.0f, width = 1.0f, height = 1.0f;
};
GgPoint plane3d_project(const Plane3dView& v, Vec3 p);

// Depth of plane k of n: k × 0.9/(n − 1) − 0.45, or 0 when n < 2.
float time3d_depth(std::size_t k, std::size_t n);

// The visible-curve position shown on plane k: (k + front) mod n.
std::size_t time3d_curve_at(std::size_t k, std::uint64_t front, std::size_t n);

// The value range of a plane: [min, max] when ordered, min ± max(|min| × 0.05, 0.5) when both
// finite otherwise, else [0, 1].
std::pair<double, double> time3d_value_range(double value_min, double value_max);

// Sample step for a period of count samples: max(count / 700, 1).
std::size_t time3d_step(std::size_t count);

struct Time3dPoint {
  Vec3 p;
  double t = 0.0;  // shifted time
};

// The scene points of one curve on depth y over the period [m, o]: times in
// [m − shift, o − shift] every time3d_step-th, non-finite values skipped, values mapped from
// [lo, hi] to the plane's height (clamped).
std::vector<Time3dPoint> time3d_plane_points(std::span<const double> times,
                                             std::span<const double> values, double shift, double m,
                                             double o, double lo, double hi, float y);

// The value shown at time t − shift: the later neighbour when strictly nearer, else the earlier;
// past the end the last; none when empty or beyond the values.
std::optional<double> time3d_value_at(std::span<const double> times, std::span<const double> values,
                                      double t);

// Degrees of a yaw reduced to 0 … 360.
double yaw_degrees(double yaw);

// --- X/Y/Z cloud ---

// Sample step for n samples: max(n / 60000, 1).
std::size_t xyz_step(std::size_t n);

// The axis range of the kept values: [lo, hi] when lo < hi; v ± max(0.05|v|, 0.5) when all
// equal v; [0, 1] when empty.
std::pair<double, double> xyz_axis_range(std::span<const double> values);

struct XyzRaw {
  double x = 0.0, y = 0.0, z = 0.0, w = 0.0;
};
// Each coordinate to (c − lo) / max(hi − lo, ε) − 0.5 (a range that is not a number counts as ε).
std::vector<Vec3> xyz_normalize_points(std::span<const XyzRaw> points, std::pair<double, double> xr,
                                       std::pair<double, double> yr, std::pair<double, double> zr);

struct XyzProjection {
  float cos_yaw = 1.0f, sin_yaw = 0.0f, cos_pitch = 1.0f, sin_pitch = 0.0f;
  float cx = 0.0f, cy = 0.0f, scale = 1.0f;
  bool perspective = false;
};
XyzProjection xyz_projection(float yaw, float pitch, float zoom, float cx, float cy, float width,
                             float height, bool perspective);
// Screen points of normalised points; Z is drawn pointing up, the yaw turns about it.
std::vector<GgPoint> xyz_project_points(std::span<const Vec3> points, const XyzProjection& p);

// The eight corners of the cube, numbered by the signs (x, y, z): 0 (−,−,−) 1 (+,−,−) 2 (+,+,−)
// 3 (−,+,−) 4 (−,−,+) 5 (+,−,+) 6 (+,+,+) 7 (−,+,+).
std::vector<Vec3> xyz_cube_corners();

}  // namespace tv
