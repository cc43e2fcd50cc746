// The X/Y maths: pairing by time, bands, ranges, nearest sample, the fit and its equation.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "compute/xy_maths.h"

namespace tv {
namespace {

// Stands in for a missing sample in the cases below: a pair holding it must drop out of fits and
// grids instead of spreading NaN through the sums.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(XyMaths, YOnAnotherTimeAxisIsResampledOntoX) {
  // The arguments are X's times, Y's times and Y's values. An empty result means the two axes
  // already match and Y can be used as it is.
  const std::vector<double> t10{0.0, 0.1, 0.2, 0.3};
  EXPECT_FALSE(xy_resampled_y(t10, t10, t10).has_value());
  // Equal times held in a second vector count as the same axis too, so the comparison cannot rest
  // on the address alone.
  const std::vector<double> copy = t10;
  EXPECT_FALSE(xy_resampled_y(t10, copy, t10).has_value());
  // A 100 Hz Y (y = 10·t) against a 10 Hz X: the pairs are taken at X's instants.
  std::vector<double> t100, y100;
  // The 26 samples end at 0.25 s, which leaves X's last instant, 0.3 s, without a Y sample after
  // it. That pair must become NaN rather than repeat or extend the last value.
  for (int i = 0; i <= 25; ++i) {
    t100.push_back(i * 0.01);
    y100.push_back(10.0 * i * 0.01);
  }
  const auto y = xy_resampled_y(t10, t100, y100);
  ASSERT_TRUE(y.has_value());
  ASSERT_EQ(y->size(), 4u);
  EXPECT_NEAR((*y)[1], 1.0, 1e-12);
  EXPECT_NEAR((*y)[2], 2.0, 1e-12);
  EXPECT_TRUE(std::isnan((*y)[3]));  // past Y's last sample
}

TEST(XyMaths, Bands) {
  using K = YLayout::Kind;
  const std::vector<std::pair<float, float>> three(3, {0.0f, 1.0f});
  const auto lanes = xy_bands(K::Lanes, three, std::nullopt);
  // Lanes stack from the top down, so the first channel has the highest band. The lanes are 0.3
  // high and start 1/3 apart, for example 0.02 to 0.32 for the last and 0.35333 to 0.65333 for the
  // one above.
  const double want[3][2] = {{0.68667, 0.98667}, {0.35333, 0.65333}, {0.02, 0.32}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(lanes[i].first, want[i][0], 1e-4);
    EXPECT_NEAR(lanes[i].second, want[i][1], 1e-4);
  }
  // With index 1 given, that channel takes the full height from 0.02 to 0.98 although the layout
  // is still Lanes.
  const auto single = xy_bands(K::Lanes, three, 1);
  EXPECT_EQ(single[1], (Band{0.02, 0.98}));
  // Bad manual input is brought into range: the inverted pair gives a band 0.02 high, from 0.48 to
  // 0.5, and the -1 gives an upper edge at 1.0.
  const std::vector<std::pair<float, float>> man{{0.5f, 0.4f}, {-1.0f, 0.5f}};
  const auto m = xy_bands(K::Manual, man, std::nullopt);
  EXPECT_NEAR(m[0].first, 0.48, 1e-6);
  EXPECT_NEAR(m[0].second, 0.5, 1e-6);
  EXPECT_NEAR(m[1].second, 1.0, 1e-6);
  EXPECT_EQ(xy_bands(K::Overlay, three, std::nullopt)[2], (Band{0.02, 0.98}));
}

TEST(XyMaths, RangesAndNearestSample) {
  // Equal limits would give a range of zero width, so it is widened: by 5 on both sides at 100,
  // and by 0.5 at 0, where a share of the value would still be zero. A NaN limit gives 0 to 1.
  EXPECT_EQ(xy_value_range(100, 100), (std::pair<double, double>{95, 105}));
  EXPECT_EQ(xy_value_range(0, 0), (std::pair<double, double>{-0.5, 0.5}));
  EXPECT_EQ(xy_value_range(kNaN, 3), (std::pair<double, double>{0, 1}));
  EXPECT_EQ(xy_value_range(-2, 3), (std::pair<double, double>{-2, 3}));
  const std::vector<double> t{0.0, 1.0, 2.0};
  EXPECT_EQ(nearest_sample(t, -5.0), 0u);
  EXPECT_EQ(nearest_sample(t, 9.0), 2u);
  EXPECT_EQ(nearest_sample(t, 0.5), 0u);  // a tie goes to the earlier sample
  EXPECT_EQ(nearest_sample(t, 0.6), 1u);
  EXPECT_FALSE(nearest_sample({}, 1.0).has_value());
  // A stride of 5 takes 20000 of the 100000 samples; 19999 samples are used without skipping.
  EXPECT_EQ(fit_stride(100000), 5u);
  EXPECT_EQ(fit_stride(19999), 1u);
}

TEST(XyMaths, FitCases) {
  // The first four pairs lie on y = 1 + 2x. The fifth has a NaN x and an outlying y, so the exact
  // coefficients come out only if the whole pair is dropped.
  const std::vector<double> x{0, 1, 2, 3, kNaN}, y{1, 3, 5, 7, 100};
  const auto line = fit_polynomial(x, y, 1);
  ASSERT_TRUE(line.has_value());
  EXPECT_NEAR((*line)[0], 1.0, 1e-9);
  EXPECT_NEAR((*line)[1], 2.0, 1e-9);
  // Two pairs cannot decide a parabola; three give it exactly.
  EXPECT_FALSE(fit_polynomial(std::vector<double>{0, 1}, std::vector<double>{0, 1}, 2).has_value());
  const auto par = fit_polynomial(std::vector<double>{-1, 0, 2}, std::vector<double>{4, 3, 9}, 2);
  ASSERT_TRUE(par.has_value());
  for (double xv : {-1.0, 0.0, 2.0})
    EXPECT_NEAR(polynomial_value(*par, xv), xv == -1 ? 4 : xv == 0 ? 3 : 9, 1e-9);
  // All x equal: the minimum-norm solution, not a failure.
  const auto flat =
      fit_polynomial(std::vector<double>{2, 2, 2, 2}, std::vector<double>{1, 2, 3, 4}, 1);
  // Every line with c0 + 2·c1 = 2.5 fits equally well here, so the value at x = 2, the mean of the
  // four y, is checked and not the coefficients.
  ASSERT_TRUE(flat.has_value());
  EXPECT_NEAR(polynomial_value(*flat, 2.0), 2.5, 1e-9);
  // Coefficients are given constant first but printed from the highest power down, each with its
  // sign. Zero terms are left out, and if nothing remains the text is "y = 0".
  EXPECT_EQ(format_fit_equation(std::vector<double>{3, -0.25, 1.5}), "y = +1.5·x^2 -0.25·x +3");
  EXPECT_EQ(format_fit_equation(std::vector<double>{0.1, 0, -2.5e-7, 1.0 / 3}),
            "y = +0.3333333333333333·x^3 -2.5e-07·x^2 +0.1");
  EXPECT_EQ(format_fit_equation(std::vector<double>{0, 0, 0}), "y = 0");
}

TEST(XyMaths, GridCounts) {
  const std::vector<double> x{0, 10, 10, 5, kNaN}, y{0, 1, 1, 0.5, 0};
  // The grid has 12 columns and 9 rows, stored row by row. The pair with a NaN x is not counted,
  // hence a total of 4 for five pairs, and the repeated (10, 1) makes the peak 2.
  const XyGrid g = xy_grid(x, y, 12, 9, {0, 10}, {0, 1});
  EXPECT_EQ(g.total, 4u);
  EXPECT_EQ(g.peak, 2u);
  EXPECT_EQ(g.counts[8 * 12 + 11], 2u);  // xmax and ymax fall in the last cells
  EXPECT_EQ(g.counts[0], 1u);
  // 5 of 10 over 12 columns gives column 6; 0.5 of 1 over 9 rows gives 4.5, cut down to row 4.
  EXPECT_EQ(g.cell_of(5, 0.5), (std::pair<std::size_t, std::size_t>{6, 4}));
  const XyGrid none = xy_grid({}, {}, 48, 36, {0, 1}, {0, 1});
  // The peak stays at 1 with no pairs, so a count divided by the peak is still defined.
  EXPECT_EQ(none.peak, 1u);
  EXPECT_EQ(none.total, 0u);
  EXPECT_EQ(density_colour(1.0), (std::array<std::uint8_t, 3>{224, 58, 58}));
  EXPECT_EQ(density_colour(0.0), (std::array<std::uint8_t, 3>{24, 42, 74}));
  EXPECT_EQ(density_colour(0.4), (std::array<std::uint8_t, 3>{47, 182, 214}));
}

// numpy.polyfit of the pairs written to a file, constant term first.
std::vector<double> numpy_fit(const std::vector<double>& x, const std::vector<double>& y, int deg) {
  // One file per process: test runs of several builds may go side by side.
  const auto path = std::filesystem::temp_directory_path() /
                    ("tv_xy_fit_pairs_" + std::to_string(::getpid()) + ".txt");
  {
    // The stream lives in its own block so that it is flushed and closed before Python opens the
    // file. Seventeen digits let the doubles survive the trip through text unchanged.
    std::ofstream f(path);
    f.precision(17);
    for (std::size_t i = 0; i < x.size(); ++i) f << x[i] << ' ' << y[i] << '\n';
  }
  // polyfit returns the highest power first, so the list is reversed to match fit_polynomial.
  // Errors are silenced: a missing numpy prints nothing and the caller sees an empty vector.
  const std::string cmd = "/usr/bin/python3 -c \"import numpy as n; d=n.loadtxt('" + path.string() +
                          "'); print(' '.join(repr(float(v)) for v in n.polyfit(d[:,0], d[:,1], " +
                          std::to_string(deg) + ")[::-1]))\" 2>/dev/null";
  std::vector<double> out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::string text;
    while (fgets(buf, sizeof buf, p)) text += buf;
    pclose(p);
    std::istringstream in(text);
    for (double v; in >> v;) out.push_back(v);
  }
  std::filesystem::remove(path);
  return out;
}

TEST(XyMaths, FitAgreesWithNumpy) {
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "no python";
  // A fixed seed and unsigned arithmetic, which wraps by definition, give the same noise on each
  // run. Sixteen middle bits are scaled to -0.5 to 0.5.
  unsigned state = 12345;
  auto noise = [&] {
    state = state * 1103515245u + 12345u;
    return ((state >> 8) & 0xFFFF) / 65535.0 - 0.5;
  };
  struct Case {
    double x0, x1;
    int deg;
    double amp;
  };
  // The second case is the hard one numerically: 8000 to the sixth power is about 2.6e23, so the
  // powers of x differ hugely in size.
  for (const Case c : {Case{-3, 3, 3, 0.3}, Case{0, 8000, 6, 5.0}}) {
    SCOPED_TRACE(c.deg);
    std::vector<double> x, y;
    for (int i = 0; i < 3000; ++i) {
      const double xv = c.x0 + (c.x1 - c.x0) * i / 2999.0;
      // Scaling x to at most 1 in size keeps the y values in the tens even for x = 8000. The
      // sixth-power term is multiplied by a comparison, so it counts only in the degree 6 case.
      const double u = xv / std::max(std::fabs(c.x0), std::fabs(c.x1));
      x.push_back(xv);
      y.push_back(2.0 - u + 4.0 * u * u * u + 20.0 * u * u * u * u * u * u * (c.deg == 6) +
                  c.amp * noise());
    }
    const std::vector<double> want = numpy_fit(x, y, c.deg);
    if (want.empty()) GTEST_SKIP() << "numpy not available";
    const auto got = fit_polynomial(x, y, static_cast<std::uint64_t>(c.deg));
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(got->size(), want.size());
    // The fitted curves agree over the data (the coefficients of the large powers are tiny).
    for (int i = 0; i <= 20; ++i) {
      const double xv = c.x0 + (c.x1 - c.x0) * i / 20.0;
      EXPECT_NEAR(polynomial_value(*got, xv), polynomial_value(want, xv), 1e-6 * 30.0);
    }
    // The coefficients span many orders of magnitude, so the tolerance is relative, with a tiny
    // absolute part for values near zero.
    for (std::size_t k = 0; k < want.size(); ++k)
      EXPECT_NEAR((*got)[k], want[k], 1e-4 * std::fabs(want[k]) + 1e-12);
  }
}

}  // namespace
}  // namespace tv
