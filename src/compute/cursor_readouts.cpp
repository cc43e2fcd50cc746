/*
 * Turns channel values and window sizes into the numbers and texts that the bar, dial and digit
 * displays need. The functions keep no state: callers pass the layout structs from one step to the
 * next, for instance a slot whose scale then places values, or a grid that then yields its cells.
 * Degenerate input such as zero channels, an empty period or a non-finite value mostly gets a
 * fallback instead of an error.
 */
#include "compute/cursor_readouts.h"

#include <algorithm>
#include <numbers>

#include <fmt/format.h>

#include "compute/xy_maths.h"

namespace tv {

std::pair<double, double> readout_scale(const CurveYMode& mode, double value_min,
                                        double value_max) {
  if (mode.kind == CurveYMode::Kind::Fixed) return xy_value_range(mode.min, mode.max);
  return xy_value_range(value_min, value_max);
}

std::pair<double, double> bars_period(std::span<const double> master_time, bool follow,
                                      const std::optional<std::pair<double, double>>& followed) {
  std::pair<double, double> p{0.0, 1.0};
  if (!master_time.empty() && master_time.front() < master_time.back())
    p = {master_time.front(), master_time.back()};
  // The followed range is tested last so that it overrides the master time; an empty, reversed or
  // NaN range fails the comparison and leaves the earlier choice.
  if (follow && followed && followed->first < followed->second) p = *followed;
  return p;
}

std::optional<std::pair<double, double>> period_extremes(std::span<const double> times,
                                                         std::span<const double> values, double a,
                                                         double b) {
  const std::size_t n = std::min(times.size(), values.size());
  const auto begin = times.begin(), end = times.begin() + static_cast<std::ptrdiff_t>(n);
  // Both searches are binary, so the times must be ascending. lower_bound keeps a sample exactly
  // at a and upper_bound one exactly at b; with a > b the loop below does not run.
  const auto i0 = static_cast<std::size_t>(std::lower_bound(begin, end, a) - begin);
  const auto i1 = static_cast<std::size_t>(std::upper_bound(begin, end, b) - begin);
  double lo = INFINITY, hi = -INFINITY;
  for (std::size_t i = i0; i < i1; ++i) {
    const double v = values[i];
    if (!std::isfinite(v)) continue;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  // Without a finite value lo is still +infinity and hi -infinity, so this test fails.
  if (!(lo <= hi)) return std::nullopt;
  return std::pair{lo, hi};
}

double BarSlot::y_of(double v, double lo, double hi) const {
  const double h = scale_bottom - scale_top;
  double f = (v - lo) / (hi - lo);
  // On a scale of zero length, v equal to lo gives 0/0, which is drawn at the bottom, while a
  // larger v gives infinity and is clamped to the top.
  f = std::isnan(f) ? 0.0 : std::clamp(f, 0.0, 1.0);
  // Y grows downwards, so a larger value gives a smaller result: 2.5 on a 0 to 10 scale between y
  // = 24 and y = 224 lands at 174.
  return scale_bottom - h * f;
}

BarSlot bar_slot(std::size_t i, std::size_t n, double left, double top, double right,
                 double bottom) {
  BarSlot s;
  s.slot_w = (right - left) / static_cast<double>(std::max<std::size_t>(n, 1));
  s.slot_left = left + static_cast<double>(i) * s.slot_w;
  // The bar takes the middle 64 % of its slot: in a slot 100 wide starting at 0 it runs from 18 to
  // 82.
  s.bar_left = s.slot_left + 0.18 * s.slot_w;
  s.bar_right = s.slot_left + 0.82 * s.slot_w;
  s.scale_top = top + 24.0;
  s.scale_bottom = bottom - 26.0;
  return s;
}

double bar_base(double lo, double hi) { return (lo < 0.0 && 0.0 < hi) ? 0.0 : lo; }

double gauge_angle(double p) {
  // The fraction 0 points to 210 degrees, 0.5 straight up and 1 to -30 degrees, a clockwise sweep
  // of 240 degrees. p is not clamped here.
  return 7.0 * std::numbers::pi / 6.0 - 4.0 * std::numbers::pi / 3.0 * p;
}

GaugeGrid gauge_grid(std::size_t n, double width, double height) {
  GaugeGrid g;
  n = std::max<std::size_t>(n, 1);
  g.cols = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(n))));
  while (g.cols * g.cols < n) ++g.cols;  // guard against rounding of the root
  while (g.cols > 1 && (g.cols - 1) * (g.cols - 1) >= n) --g.cols;
  // Integer division rounded up: 5 dials get 3 columns and 2 rows.
  g.rows = (n + g.cols - 1) / g.cols;
  g.cell_w = width / static_cast<double>(g.cols);
  g.cell_h = height / static_cast<double>(g.rows);
  // The lower limit of 18 applies even when the cell is too small to hold such a dial.
  g.radius = std::max(0.5 * std::min(g.cell_w, g.cell_h) - 20.0, 18.0);
  return g;
}

GaugeGrid::Cell GaugeGrid::cell(std::size_t i, double area_left, double area_top) const {
  Cell c;
  // Cells fill row by row: with 3 columns, index 4 is column 1 of row 1.
  c.left = area_left + static_cast<double>(i % cols) * cell_w;
  c.top = area_top + static_cast<double>(i / cols) * cell_h;
  c.cx = c.left + cell_w / 2.0;
  c.cy = c.top + cell_h / 2.0 + 0.06 * cell_h;
  return c;
}

int gauge_end_decimals(double lo, double hi) {
  const double s = (hi - lo) / 4.0;
  // Written as a negation so that a NaN step also ends here; a zero or negative step takes the
  // next return and never reaches the logarithm.
  if (!(s < 1.0)) return 0;
  if (!(s > 0.0)) return 6;
  // A scale from 0 to 1 has a step of 0.25, whose logarithm of about -0.6 floors to -1, giving 1
  // decimal.
  return static_cast<int>(std::min(-std::floor(std::log10(s)), 6.0));
}

ValueBands value_bands(std::size_t n, double height) {
  ValueBands b;
  b.band = height / static_cast<double>(std::max<std::size_t>(n, 1));
  // The limits decide the sizes for small bands: 4 curves in a height of 200 give a band of 50 and
  // digits of 25, while the title (8.5) and second line (8) are raised to 11 and 10.
  b.value_size = std::clamp(b.band / 2.0, 16.0, 64.0);
  b.title_size = std::clamp(0.34 * b.value_size, 11.0, 16.0);
  b.line_size = std::clamp(0.32 * b.value_size, 10.0, 15.0);
  return b;
}

std::string value_with_unit(double v, std::string_view unit) {
  if (!std::isfinite(v)) return "\u2014";
  std::string s = fmt::format("{:.3f} {}", v, unit);
  // An empty unit leaves the blank from the format at the end, which is removed here along with
  // white space ending the unit itself.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' ||
                        s.back() == '\r' || s.back() == '\v' || s.back() == '\f'))
    s.pop_back();
  return s;
}

std::string value_second_line(double v, std::optional<double> ref_value,
                              std::span<const CompareValue> compares) {
  std::vector<std::string> parts;
  if (ref_value && std::isfinite(v) && std::isfinite(*ref_value))
    parts.push_back(fmt::format("\u0394{:+.3f}", v - *ref_value));
  for (const CompareValue& c : compares)
    if (std::isfinite(c.value)) parts.push_back(fmt::format("{} : {:.3f}", c.label, c.value));
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Joining afterwards puts separators only between parts that exist, so a missing difference
    // leaves no leading blanks, and no parts at all give an empty string.
    if (i) out += "   ";
    out += parts[i];
  }
  return out;
}

}  // namespace tv
