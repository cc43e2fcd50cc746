/*
 * Tests the arithmetic that turns sampled channels into points for a two-axis cloud, a stack of
 * time planes and a 3D cloud. gg_stride thins a long span before gg_cloud pairs X with Y, with Y
 * resampled onto the times of X and non-finite pairs dropped; gg_scale sizes the plot, and ring
 * step and label decimals follow from that scale. The time3d and xyz helpers likewise thin
 * samples, widen degenerate ranges and project normalised points to the screen.
 */
#include "compute/resample.h"
#include "compute/scatter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

namespace tv {
namespace {

TEST(GgScale, AutomaticScaleAndRings) {
  struct Case {
    double largest, scale, step;
    std::vector<double> rings;
    int decimals;
  };
  const Case cases[] = {
      {2.3, 5.0, 2.0, {2.0, 4.0}, 0},
      {1.0, 1.0, 0.5, {0.5, 1.0}, 1},
  };
  for (const Case& c : cases) {
    // The coordinate of largest magnitude is negative, so a scale taken from signed maxima would
    // see 0.5 and fail.
    const std::vector<GgPoint> pts{{0.1f, static_cast<float>(-c.largest)}, {0.5f, 0.2f}};
    const double s = gg_scale(pts, 0.0);
    EXPECT_NEAR(s, c.scale, 1e-6);
    EXPECT_NEAR(gg_ring_step(s), c.step, 1e-9);
    const auto rings = gg_rings(s);
    ASSERT_EQ(rings.size(), c.rings.size());
    for (std::size_t i = 0; i < rings.size(); ++i) EXPECT_NEAR(rings[i], c.rings[i], 1e-9);
    EXPECT_EQ(gg_ring_decimals(gg_ring_step(s)), c.decimals);
  }
  // No finite point: 1e-6, six decimals.
  const double s = gg_scale({}, 0.0);
  EXPECT_NEAR(s, 1e-6, 1e-15);
  EXPECT_EQ(gg_ring_decimals(gg_ring_step(s)), 6);
  // A fixed scale of 1.5 keeps its outer ring through the tolerance.
  EXPECT_EQ(gg_scale({}, 1.5), 1.5);
  EXPECT_EQ(gg_rings(1.5).size(), 3u);
}

TEST(GgCloud, StrideSpanAndNonFinitePairs) {
  EXPECT_EQ(gg_stride(50000), 2u);
  EXPECT_EQ(gg_stride(39999), 1u);
  std::vector<double> t(50000);
  std::iota(t.begin(), t.end(), 0.0);
  std::vector<double> x(t.size(), 1.0), y(t.size(), 2.0);
  // An upper bound of 1e9 takes in the whole series, so 50,000 samples at stride 2 leave 25,000.
  EXPECT_EQ(gg_cloud(t, x, t, y, 0.0, 1e9).size(), 25000u);
  // The span, and a NaN dropped with its pair; Y off its own base is resampled.
  const std::vector<double> xt{0, 1, 2, 3, 4}, xv{1, NAN, 3, 4, 5};
  const std::vector<double> yt{0, 4}, yv{0, 8};
  // Times 1, 2 and 3 lie in the span. The pair at 1 goes with its NaN, and Y, rising by 2 per unit
  // of time, gives 4 and 6 for the others.
  const auto pts = gg_cloud(xt, xv, yt, yv, 0.5, 3.0);
  ASSERT_EQ(pts.size(), 2u);
  EXPECT_FLOAT_EQ(pts[0].x, 3.0f);
  EXPECT_FLOAT_EQ(pts[0].y, 4.0f);
  EXPECT_FLOAT_EQ(pts[1].y, 6.0f);
  // A long series, Y on a time base of its own with a gap of NaN: the pairs of Y resampled onto
  // every X time, taken every stride-th.
  std::vector<double> lt(300'007), lx(lt.size()), lyt, lyv;
  for (std::size_t i = 0; i < lt.size(); ++i) {
    lt[i] = 0.01 * static_cast<double>(i);
    lx[i] = i % 101 == 0 ? NAN : std::sin(1e-3 * static_cast<double>(i));
  }
  for (double t = 5.0; t < 2900.0; t += 0.013) {
    lyt.push_back(t);
    lyv.push_back(t > 100.0 && t < 101.0 ? NAN : std::cos(t));
  }
  const double t0 = 3.0, t1 = 2800.0;
  const auto [lo, hi] = time_index_range(lt, t0, t1);
  const std::vector<double> dense = resample_linear(lyt, lyv, lt);
  std::vector<GgPoint> want;
  // The stride comes from the samples inside the span and counts from lo; skipping a NaN pair does
  // not shift the later picks.
  for (std::size_t i = lo; i < hi; i += gg_stride(hi - lo))
    if (std::isfinite(lx[i]) && std::isfinite(dense[i]))
      want.push_back({static_cast<float>(lx[i]), static_cast<float>(dense[i])});
  const auto got = gg_cloud(lt, lx, lyt, lyv, t0, t1);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].x, want[i].x) << i;
    ASSERT_EQ(got[i].y, want[i].y) << i;
  }
}

TEST(GgPoints, NearestSampleAndCollection) {
  const std::vector<double> t{0.0, 1.0, 2.0};
  EXPECT_EQ(nearest_sample(t, -5.0), 0u);
  EXPECT_EQ(nearest_sample(t, 0.5), 0u);  // tie → earlier
  EXPECT_EQ(nearest_sample(t, 0.6), 1u);
  EXPECT_EQ(nearest_sample(t, 9.0), 2u);
  EXPECT_FALSE(nearest_sample({}, 1.0));
  // A nullopt leaves no placeholder: indices 0, 2 and 4 give three points, so a position in the
  // result is not a sample index.
  const auto pts = gg_points(0, 5, [](std::size_t i) -> std::optional<GgPoint> {
    if (i % 2) return std::nullopt;
    return GgPoint{static_cast<float>(i), 0.0f};
  });
  ASSERT_EQ(pts.size(), 3u);
  EXPECT_EQ(pts[2].x, 4.0f);
}

TEST(SpanDecimals, Table) {
  EXPECT_EQ(span_decimals(50.0), 1);
  EXPECT_EQ(span_decimals(0.5), 3);
  EXPECT_EQ(span_decimals(100.0), 0);
  EXPECT_EQ(span_decimals(1e6), 0);
}

TEST(Time3d, PlanesStepRangeAndProjection) {
  // Three visible curves, front 1: planes from front show positions 1, 2, 0.
  EXPECT_EQ(time3d_curve_at(0, 1, 3), 1u);
  EXPECT_EQ(time3d_curve_at(1, 1, 3), 2u);
  EXPECT_EQ(time3d_curve_at(2, 1, 3), 0u);
  EXPECT_EQ(time3d_curve_at(0, 7, 3), 1u);  // modulo n
  EXPECT_FLOAT_EQ(time3d_depth(0, 3), -0.45f);
  EXPECT_FLOAT_EQ(time3d_depth(2, 3), 0.45f);
  // A lone plane sits in the middle; spreading it over n - 1 gaps would divide by zero.
  EXPECT_FLOAT_EQ(time3d_depth(0, 1), 0.0f);
  EXPECT_EQ(time3d_step(10000), 14u);

  std::vector<double> t(10000), v(10000);
  std::iota(t.begin(), t.end(), 0.0);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = (i % 2) ? 100.0 : -100.0;
  const auto pts = time3d_plane_points(t, v, 0.0, 0.0, 9999.0, 0.0, 1.0, 0.2f);
  // Rounded-up division: indices 0, 14, … 9996 make 715 points.
  ASSERT_EQ(pts.size(), (10000 + 13) / 14);
  EXPECT_DOUBLE_EQ(pts[1].t, 14.0);
  EXPECT_FLOAT_EQ(pts[0].p.x, -0.6f);
  EXPECT_FLOAT_EQ(pts[0].p.z, -0.38f);  // clamped to the bottom edge
  EXPECT_FLOAT_EQ(pts[0].p.y, 0.2f);

  // Equal bounds are spread by 0.5 either way; a NaN bound gives up the range for 0 … 1.
  const auto r = time3d_value_range(3.0, 3.0);
  EXPECT_DOUBLE_EQ(r.first, 2.5);
  EXPECT_DOUBLE_EQ(r.second, 3.5);
  EXPECT_EQ(time3d_value_range(NAN, 1.0), std::make_pair(0.0, 1.0));

  const Plane3dView view{0.0f, 0.0f, 1.0f, 100.0f, 100.0f, 200.0f, 100.0f};
  const GgPoint p = plane3d_project(view, {0.5f, 0.0f, 0.5f});
  EXPECT_FLOAT_EQ(p.x, 100.0f + 52.0f * 0.5f);
  // Screen y grows downwards: a z of 0.5 moves the point up from 100 to 74.
  EXPECT_FLOAT_EQ(p.y, 100.0f - 52.0f * 0.5f);

  EXPECT_NEAR(yaw_degrees(-10.0 / 57.29578), 350.0, 1e-6);
  EXPECT_FALSE(time3d_value_at(t, std::vector<double>{}, 3.0));
}

}  // namespace
}  // namespace tv

namespace tv {
namespace {

TEST(Xyz, StepRangesNormalisationAndProjection) {
  EXPECT_EQ(xyz_step(120000), 2u);
  EXPECT_EQ(xyz_step(119999), 1u);
  const std::vector<double> constant{4.0, 4.0};
  const auto r = xyz_axis_range(constant);
  EXPECT_DOUBLE_EQ(r.first, 3.5);
  EXPECT_DOUBLE_EQ(r.second, 4.5);
  EXPECT_EQ(xyz_axis_range({}), std::make_pair(0.0, 1.0));
  // A zero range does not divide by zero: the point lands on −0.5.
  const XyzRaw p{4.0, 0.0, 1.0, 0.0};
  // The NaN upper bound of z must not spread into the coordinate; y, at the low end of a normal
  // range, gives −0.5 too.
  const auto n = xyz_normalize_points(std::span(&p, 1), {4.0, 4.0}, {0.0, 2.0}, {0.0, NAN});
  EXPECT_FLOAT_EQ(n[0].x, -0.5f);
  EXPECT_FLOAT_EQ(n[0].y, -0.5f);
  EXPECT_TRUE(std::isfinite(n[0].z));
  // Perspective factor stays in 0.3 … 3 whatever the depth.
  const auto proj = xyz_projection(0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 100.0f, 100.0f, true);
  // Both points have x = 1, so |x| on screen is the factor times 52: 15.6 for the distant point,
  // 156 for the near one.
  const std::vector<Vec3> far{{1.0f, -1000.0f, 0.0f}, {1.0f, 1.8f, 0.0f}};
  const auto s = xyz_project_points(far, proj);
  EXPECT_NEAR(std::fabs(s[0].x), 0.3f * 52.0f, 1e-3);
  EXPECT_NEAR(std::fabs(s[1].x), 3.0f * 52.0f, 1e-3);
  EXPECT_EQ(xyz_cube_corners().size(), 8u);
  EXPECT_EQ(span_decimals(5.0), 2);
  EXPECT_EQ(span_decimals(500.0), 0);
  EXPECT_EQ(span_decimals(0.0), 6);
}

}  // namespace
}  // namespace tv
