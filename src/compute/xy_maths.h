// The maths of the X/Y window that draws nothing: pairing a Y series with the X series, the
// bands and value ranges of the curves, the sample under the cursor, and the least-squares
// polynomial fit with its equation text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "settings/enums.h"

namespace tv {

// Y values paired with X's samples. Curves sharing X's time axis (the same times) are paired by
// index and the result is empty (use Y as it stands); on another time axis Y is resampled onto
// X's times (linear, NaN outside Y's span), so that a 100 Hz channel against a 10 Hz one pairs
// samples of the same instant.
std::optional<std::vector<double>> xy_resampled_y(std::span<const double> x_times,
                                                  std::span<const double> y_times,
                                                  std::span<const double> y_values);

// The band (low, high) of each of n curves, fractions of the plot height from its bottom.
// `man` holds each curve's (man_top, man_bottom), used by the Manual layout; the curve shown
// alone (when set) gets (0.02, 0.98).
using Band = std::pair<double, double>;
std::vector<Band> xy_bands(YLayout::Kind layout, std::span<const std::pair<float, float>> man,
                           std::optional<std::size_t> single);

// A usable value range from a stored (min, max): kept when finite and increasing, widened by
// max(5 % of |min|, 0.5) on both sides when flat, (0, 1) otherwise.
std::pair<double, double> xy_value_range(double min, double max);

// The sample of an ascending time axis nearest to t (ties to the earlier); the first before the
// start, the last after the end; none for an empty axis.
std::optional<std::size_t> nearest_sample(std::span<const double> times, double t);

// The counts of the pairs (x_j, y_j) over a grid of cols × rows cells spanning the two ranges,
// row-major from the bottom-left cell; pairs with a non-finite value are left out.
struct XyGrid {
  std::size_t cols = 0, rows = 0;
  std::vector<std::uint64_t> counts;
  std::uint64_t total = 0;
  std::uint64_t peak = 1;  // the largest count, at least 1
  std::pair<double, double> x_range, y_range;
  // The cell (column, row) of a point, clamped into the grid.
  std::pair<std::size_t, std::size_t> cell_of(double x, double y) const;
};
XyGrid xy_grid(std::span<const double> x, std::span<const double> y, std::size_t cols,
               std::size_t rows, std::pair<double, double> x_range,
               std::pair<double, double> y_range);

// What a density grid was counted from: the two series (where they live, how long, their
// values' generations), the grid's size and its ranges (compared bitwise).
struct XyGridKey {
  const double* x_data = nullptr;
  const double* y_data = nullptr;
  std::size_t x_size = 0, y_size = 0;
  std::uint64_t x_generation = 0, y_generation = 0;
  std::size_t cols = 0, rows = 0;
  std::pair<double, double> x_range, y_range;
  bool operator==(const XyGridKey& o) const;
};

// The grid of the last key asked for, counted again only when the key differs.
struct XyGridCache {
  std::optional<XyGridKey> key;
  XyGrid grid;
  std::uint64_t counts_made = 0;  // how many times a grid was counted
  const XyGrid& get(std::span<const double> x, std::span<const double> y, const XyGridKey& k);
};

// The colour of a density v in [0, 1]: dark blue, cyan, amber, red.
std::array<std::uint8_t, 3> density_colour(double v);

// The sampling step of a fit over n pairs: max(1, ⌊n / 20000⌋).
std::size_t fit_stride(std::size_t n);

// The least-squares polynomial of the given degree (clamped to 1 … 6, 0 taken as 1) through the
// finite pairs (x_j, y_j), j = 0, s, 2s, … below the shorter length, s = fit_stride. The
// coefficients c0 … cd, constant first; none with no more pairs than the degree or when the
// solver fails. Minimum-norm when the pairs cannot decide (all x equal).
std::optional<std::vector<double>> fit_polynomial(std::span<const double> x,
                                                  std::span<const double> y, std::uint64_t degree);

// Σ c_k·x^k by Horner's rule.
double polynomial_value(std::span<const double> c, double x);

// "y = +1.5·x^2 -0.25·x +3": the non-zero terms from the highest power down, signed, each
// coefficient in the shortest text that reads back as the same number, so that the equation
// copied elsewhere gives the fit's values (over an rpm-sized X the terms of a degree-6 fit
// cancel over many decades); "y = 0" when every coefficient is zero.
std::string format_fit_equation(std::span<const double> c);

}  // namespace tv
