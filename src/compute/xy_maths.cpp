/*
 * Pure calculations behind an X/Y plot: pairing series, placing curves, finding samples, counting
 * densities and fitting polynomials. Nearly everything here is a stateless function over spans;
 * XyGridCache alone keeps state, holding the last grid and the key it was counted for. Density
 * data runs from a cache miss through xy_grid, which asks cell_of for the cell of each finite
 * pair. For a fit, fit_stride thins the pairs and fit_polynomial returns coefficients with the
 * constant first, the order that polynomial_value and format_fit_equation both read.
 */
#include "compute/xy_maths.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include <fmt/format.h>
#include <Eigen/Dense>

#include "compute/resample.h"

namespace tv {

std::optional<std::vector<double>> xy_resampled_y(std::span<const double> x_times,
                                                  std::span<const double> y_times,
                                                  std::span<const double> y_values) {
  // Comparing the storage first spares the element scan, and also accepts a shared axis holding
  // NaN, which std::equal would call different.
  if (x_times.data() == y_times.data() && x_times.size() == y_times.size()) return std::nullopt;
  if (x_times.size() == y_times.size() &&
      std::equal(x_times.begin(), x_times.end(), y_times.begin()))
    return std::nullopt;
  return resample_linear(y_times, y_values, x_times);
}

std::vector<Band> xy_bands(YLayout::Kind layout, std::span<const std::pair<float, float>> man,
                           std::optional<std::size_t> single) {
  const std::size_t n = man.size();
  std::vector<Band> out(n, Band{0.02, 0.98});
  const double nd = static_cast<double>(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (layout == YLayout::Kind::Lanes) {
      // Curve 0 takes the top lane: with n = 2 it gets (0.53, 0.98) and curve 1 gets (0.03, 0.48).
      const double base = static_cast<double>(n - 1 - i) / nd;
      out[i] = {base + 0.06 / nd, base + 0.96 / nd};
    } else if (layout == YLayout::Kind::Manual) {
      double t = static_cast<double>(man[i].first), b = static_cast<double>(man[i].second);
      // Stopping t at 0.98 keeps the lower bound t + 0.02 of the next clamp from passing its upper
      // bound 1.0.
      t = std::isfinite(t) ? std::clamp(t, 0.0, 0.98) : 0.0;
      b = std::isfinite(b) ? std::clamp(b, t + 0.02, 1.0) : 1.0;
      // The stored fractions run down from the top, so they are flipped and swapped: (0.25, 0.5)
      // becomes the band (0.5, 0.75).
      out[i] = {1.0 - b, 1.0 - t};
    }
  }
  if (single && *single < n) out[*single] = {0.02, 0.98};
  return out;
}

std::pair<double, double> xy_value_range(double min, double max) {
  if (!std::isfinite(min) || !std::isfinite(max)) return {0.0, 1.0};
  if (min < max) return {min, max};
  // A finite reversed pair gets here too and is centred on min, ignoring max. The 0.5 floor gives
  // (0, 0) a width: it becomes (-0.5, 0.5), while (100, 100) becomes (95, 105).
  const double d = std::max(0.05 * std::fabs(min), 0.5);
  return {min - d, min + d};
}

std::optional<std::size_t> nearest_sample(std::span<const double> times, double t) {
  if (times.empty()) return std::nullopt;
  // Every comparison with NaN is false, so the search would otherwise answer with the first
  // sample.
  if (std::isnan(t)) return std::nullopt;
  const auto it = std::lower_bound(times.begin(), times.end(), t);
  if (it == times.begin()) return 0;
  if (it == times.end()) return times.size() - 1;
  const std::size_t j = static_cast<std::size_t>(it - times.begin());
  return (times[j] - t < t - times[j - 1]) ? j : j - 1;
}

std::pair<std::size_t, std::size_t> XyGrid::cell_of(double x, double y) const {
  // The tiny floor avoids dividing by zero when a range is empty or reversed.
  const double dx = std::max(x_range.second - x_range.first, 0x1p-52);
  const double dy = std::max(y_range.second - y_range.first, 0x1p-52);
  auto index = [](double f, std::size_t n) {
    const double v = std::trunc(f * static_cast<double>(n));
    // Written as a negation so that NaN lands in cell 0 along with negative values.
    if (!(v > 0.0)) return std::size_t{0};
    // The cap comes before the cast because converting a double too large for the integer type is
    // undefined. The upper edge joins the last cell: over 0 to 10 with 5 columns, x = 10 gives v =
    // 5, hence column 4. n must be at least 1 or n - 1 wraps.
    return std::min(static_cast<std::size_t>(std::min(v, 1e15)), n - 1);
  };
  return {index((x - x_range.first) / dx, cols), index((y - y_range.first) / dy, rows)};
}

XyGrid xy_grid(std::span<const double> x, std::span<const double> y, std::size_t cols,
               std::size_t rows, std::pair<double, double> x_range,
               std::pair<double, double> y_range) {
  XyGrid g;
  g.cols = std::max<std::size_t>(cols, 1);
  g.rows = std::max<std::size_t>(rows, 1);
  g.x_range = x_range;
  g.y_range = y_range;
  g.counts.assign(g.cols * g.rows, 0);
  const std::size_t n = std::min(x.size(), y.size());
  for (std::size_t j = 0; j < n; ++j) {
    if (!std::isfinite(x[j]) || !std::isfinite(y[j])) continue;
    // Finite points outside the ranges are counted too, in the border cells.
    const auto [c, r] = g.cell_of(x[j], y[j]);
    const std::uint64_t v = ++g.counts[r * g.cols + c];
    g.peak = std::max(g.peak, v);
    ++g.total;
  }
  return g;
}

std::array<std::uint8_t, 3> density_colour(double v) {
  struct Stop {
    double at;
    double r, g, b;
  };
  static constexpr Stop kStops[] = {
      {0.0, 24, 42, 74}, {0.4, 47, 182, 214}, {0.7, 245, 166, 35}, {1.0, 224, 58, 58}};
  v = std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
  std::size_t i = 0;
  while (i + 2 < std::size(kStops) && v > kStops[i + 1].at) ++i;
  // The search stops at the second-to-last stop, so i + 1 exists. For v = 0.2, f is 0.5 between
  // the first two stops and the result is (35, 112, 144).
  const Stop& a = kStops[i];
  const Stop& b = kStops[i + 1];
  const double f = (v - a.at) / std::max(b.at - a.at, 1e-6);
  auto mix = [f](double p, double q) {
    return static_cast<std::uint8_t>(std::trunc(p + (q - p) * f));
  };
  return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
}

// Fewer than 40000 pairs are ever visited: 39999 are all used, 40000 are halved to 20000.
std::size_t fit_stride(std::size_t n) { return std::max<std::size_t>(1, n / 20000); }

std::optional<std::vector<double>> fit_polynomial(std::span<const double> x,
                                                  std::span<const double> y, std::uint64_t degree) {
  const int d = static_cast<int>(std::clamp<std::uint64_t>(degree, 1, 6));
  const std::size_t n = std::min(x.size(), y.size());
  const std::size_t s = fit_stride(n);
  std::vector<double> px, py;
  for (std::size_t j = 0; j < n; j += s)
    if (std::isfinite(x[j]) && std::isfinite(y[j])) {
      px.push_back(x[j]);
      py.push_back(y[j]);
    }
  const std::size_t m = px.size();
  if (m <= static_cast<std::size_t>(d)) return std::nullopt;
  // The plain powers of x, each column scaled to unit length before the decomposition: over an
  // rpm-sized X the powers span twenty decades and the small singular values of the raw matrix
  // fall under the cut, which leaves coefficients that fit nothing. The scaling is undone on the
  // solution, which is the same least-squares solution whenever the columns are independent.
  Eigen::MatrixXd a(static_cast<Eigen::Index>(m), d + 1);
  Eigen::VectorXd b(static_cast<Eigen::Index>(m));
  for (std::size_t r = 0; r < m; ++r) {
    double p = 1.0;
    for (int k = 0; k <= d; ++k) {
      a(static_cast<Eigen::Index>(r), k) = p;
      p *= px[r];
    }
    b(static_cast<Eigen::Index>(r)) = py[r];
  }
  Eigen::VectorXd scale(d + 1);
  for (int k = 0; k <= d; ++k) {
    const double norm = a.col(k).norm();
    // A zero or overflowed norm cannot be divided by, so that column stays unscaled.
    scale(k) = (std::isfinite(norm) && norm > 0.0) ? norm : 1.0;
    a.col(k) /= scale(k);
  }
  if (!a.allFinite() || !b.allFinite()) return std::nullopt;
  Eigen::JacobiSVD<Eigen::MatrixXd> svd(a, Eigen::ComputeThinU | Eigen::ComputeThinV);
  if (svd.info() != Eigen::Success) return std::nullopt;
  const Eigen::VectorXd& sv = svd.singularValues();
  const Eigen::VectorXd utb = svd.matrixU().transpose() * b;
  Eigen::VectorXd w = Eigen::VectorXd::Zero(sv.size());
  // Dropping directions with negligible singular values yields the minimum-norm answer for the
  // scaled columns. With degree 1, all x = 2 and all y = 6, the result is c0 = 3, c1 = 1.5.
  for (Eigen::Index i = 0; i < sv.size(); ++i)
    if (sv(i) > 1e-12) w(i) = utb(i) / sv(i);
  const Eigen::VectorXd c = svd.matrixV() * w;
  std::vector<double> out(static_cast<std::size_t>(d + 1));
  for (int k = 0; k <= d; ++k) out[static_cast<std::size_t>(k)] = c(k) / scale(k);
  for (double v : out)
    if (!std::isfinite(v)) return std::nullopt;
  return out;
}

double polynomial_value(std::span<const double> c, double x) {
  double p = 0.0;
  // The test precedes the decrement, so the unsigned index stops after 0. For {3, -0.25, 1.5} at x
  // = 2, p goes 1.5, 2.75, 8.5.
  for (std::size_t k = c.size(); k-- > 0;) p = p * x + c[k];
  return p;
}

std::string format_fit_equation(std::span<const double> c) {
  std::string out = "y =";
  bool any = false;
  for (std::size_t k = c.size(); k-- > 0;) {
    if (c[k] == 0.0) continue;
    any = true;
    out += fmt::format(" {:+}", c[k]);
    if (k >= 2)
      out += fmt::format("·x^{}", k);
    else if (k == 1)
      out += "·x";
  }
  if (!any) out += " 0";
  return out;
}

bool XyGridKey::operator==(const XyGridKey& o) const {
  // Bitwise comparison lets a NaN bound equal itself; with == such a key would never match and the
  // grid would be recounted on each call.
  auto same = [](double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
  };
  return x_data == o.x_data && y_data == o.y_data && x_size == o.x_size && y_size == o.y_size &&
         x_generation == o.x_generation && y_generation == o.y_generation && cols == o.cols &&
         rows == o.rows && same(x_range.first, o.x_range.first) &&
         same(x_range.second, o.x_range.second) && same(y_range.first, o.y_range.first) &&
         same(y_range.second, o.y_range.second);
}

const XyGrid& XyGridCache::get(std::span<const double> x, std::span<const double> y,
                               const XyGridKey& k) {
  // Only the key is compared, so it must describe x and y, and its generations must change when
  // values are edited in place. The returned reference is to the cache's own grid, which the next
  // miss overwrites.
  if (key && *key == k) return grid;
  grid = xy_grid(x, y, k.cols, k.rows, k.x_range, k.y_range);
  key = k;
  ++counts_made;
  return grid;
}

}  // namespace tv
