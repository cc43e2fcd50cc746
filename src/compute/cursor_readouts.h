// What the bargraph, gauges and display-value windows show of their channels at the cursor,
// computed without drawing: the scale of a bar or dial, the period of the bars' min/max marks
// and their extremes, the grid of dials and their angles, the band sizes of the big digits and
// the texts they print.
#pragma once

#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/enums.h"

namespace tv {

// The scale of a bar or dial: the curve's fixed pair when its Y mode is Fixed, else its value
// range; kept when finite and increasing, [lo − d, lo + d] with d = max(5 % of |lo|, 0.5) when
// lo ≥ hi, else [0, 1].
std::pair<double, double> readout_scale(const CurveYMode& mode, double value_min, double value_max);

// ---- Bargraph

// The period of the min/max marks: [first, last] of the master time when it increases, else
// [0, 1]; the followed range instead when `follow` is set and it increases.
std::pair<double, double> bars_period(std::span<const double> master_time, bool follow,
                                      const std::optional<std::pair<double, double>>& followed);

// The smallest and largest finite value of the samples with a ≤ time ≤ b (indices never past
// the values); none without a finite value.
std::optional<std::pair<double, double>> period_extremes(std::span<const double> times,
                                                         std::span<const double> values, double a,
                                                         double b);

// The bar geometry of slot i of n across [left, right], scale from top + 24 to bottom − 26.
struct BarSlot {
  double slot_left = 0.0, slot_w = 0.0;
  double bar_left = 0.0, bar_right = 0.0;
  double scale_top = 0.0, scale_bottom = 0.0;
  // The height of a value: clamp((v − lo) / (hi − lo), 0, 1) of the scale, from its bottom.
  double y_of(double v, double lo, double hi) const;
};
BarSlot bar_slot(std::size_t i, std::size_t n, double left, double top, double right,
                 double bottom);

// The base the value bar grows from: 0 when the scale crosses zero, else its bottom.
double bar_base(double lo, double hi);

// ---- Gauges

// The angle (radians, counter-clockwise from +x) of a fraction p of a dial: 7π/6 − 4π/3 × p.
double gauge_angle(double p);

// The dials' grid in an area: ⌈√n⌉ columns, ⌈n / columns⌉ rows, one radius for all.
struct GaugeGrid {
  std::size_t cols = 1, rows = 1;
  double cell_w = 0.0, cell_h = 0.0;
  double radius = 18.0;  // max(0.5 × min(cell) − 20, 18)
  struct Cell {
    double left = 0.0, top = 0.0;  // the cell's top-left corner
    double cx = 0.0, cy = 0.0;     // the dial's centre, 6 % of the cell height below its middle
  };
  Cell cell(std::size_t i, double area_left, double area_top) const;
};
GaugeGrid gauge_grid(std::size_t n, double width, double height);

// The decimals of a dial's end values: 0 when (hi − lo) / 4 ≥ 1, else min(−⌊log10 step⌋, 6).
int gauge_end_decimals(double lo, double hi);

// The points of the steps first … last (inclusive) from the body's arc-point function; empty
// when first > last.
template <class PointOf>
auto gauge_arc_collect(int first, int last, PointOf&& point_of)
    -> std::vector<decltype(point_of(0))> {
  std::vector<decltype(point_of(0))> out;
  if (first > last) return out;
  out.reserve(static_cast<std::size_t>(static_cast<long long>(last) - first + 1));
  for (long long j = first; j <= last; ++j) out.push_back(point_of(static_cast<int>(j)));
  return out;
}

// ---- Display value

// The bands and font sizes of n curves in a height: q = height / n, S = clamp(q / 2, 16, 64),
// title clamp(0.34 S, 11, 16), second line clamp(0.32 S, 10, 15).
struct ValueBands {
  double band = 0.0;
  double value_size = 16.0, title_size = 11.0, line_size = 10.0;
};
ValueBands value_bands(std::size_t n, double height);

// "2.500 bar": three decimals, a blank and the unit, trailing white space removed; "—" when
// the value is not finite.
std::string value_with_unit(double v, std::string_view unit);

// The second line of a band: "Δ+1.250" when the reference value is given and both are finite,
// then "label : 12.345" for every compare value that is finite, separated by three blanks.
struct CompareValue {
  std::string label;
  double value = 0.0;
};
std::string value_second_line(double v, std::optional<double> ref_value,
                              std::span<const CompareValue> compares);

}  // namespace tv
