// Value ranges, statistics and point helpers of the plots.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "plot_model/plot_window.h"

namespace tv {

using ValueRange = std::pair<double, double>;

// The range a curve or window shows for values from lo to hi: as it is when lo < hi; a flat one
// (lo = hi) widened to v ± max(|v| × 5 %, 0.5); (0, 1) when not finite.
ValueRange shown_value_range(double lo, double hi);

// The curve's own range by its Y mode over [x_min, x_max].
ValueRange curve_value_range(const PlotCurve& curve, const Dataset& ds, double x_min, double x_max);

// The range shared by the shown curves of a window over the visible X range.
ValueRange shared_visible_range(const PlotWindow& w, const Dataset& ds, double x_min, double x_max);

// One range per curve, hidden curves included.
std::vector<ValueRange> curve_y_ranges(const PlotWindow& w, const Dataset& ds, double x_min,
                                       double x_max);

// One flag per curve: true while what the window shows of it waits for its worker (its copy
// of the values, or with `slots` a range taken from its values before any is known): such a
// curve is not drawn yet.
std::vector<bool> curves_waiting(const PlotWindow& w, bool slots);

// One (lo, hi) per area in 0 … 1, area 0 on top.
std::vector<ValueRange> area_bands(std::span<const float> area_heights);

// The channel name, plus " [unit]" when the calibration has a unit that is not blank; empty
// when the channel index is past the end.
std::string curve_label(const PlotCurve& curve, const Dataset& ds);

// Statistics of the finite values over the range (the whole series with `all`); none when
// there is no finite value.
std::optional<MinMaxRow> minmax_row(const PlotCurve& curve, const Dataset& ds, XRange range,
                                    bool all);
std::vector<MinMaxRow> collect_minmax_rows(const PlotWindow& w, const Dataset& ds, XRange range,
                                           bool all);

// What a Max & Min row is made from, read where it is: the curve's samples [first, last) (the
// shown values held alive), its label, colour and shift. A worker holding the dataset's lease
// makes the rows of a long range from these.
struct MinMaxSource {
  std::string label;
  CurveColor colour{};
  double shift = 0.0;
  std::span<const double> t, v;
  std::size_t first = 0, last = 0;
  std::shared_ptr<const std::vector<double>> hold;
};
MinMaxSource minmax_source(const PlotCurve& curve, const Dataset& ds, XRange range, bool all);
// The sources of the curves that are not hidden, in curve order.
std::vector<MinMaxSource> minmax_sources(const PlotWindow& w, const Dataset& ds, XRange range,
                                         bool all);
std::optional<MinMaxRow> minmax_row_of(const MinMaxSource& s);

// The sample time nearest to t on the shown curve with the most values.
double snap_to_sample(std::span<const PlotCurve> curves, const Dataset& ds, double t);

// Index range [first, last) into parallel series; cut to the series' length.
struct IndexRange {
  std::size_t first = 0, last = 0;
};

// PSD points: x = frequency, y = power, or 10 log10(max(power, 1e-30)) in dB.
std::vector<PlotXY> psd_plot_points(std::span<const double> freqs, std::span<const double> powers,
                                    IndexRange range, bool db);

// X/Y overlay points: pairs with both members finite; x normalised to 0 … 1 over `x_norm` when
// given, y mapped from `y_range` into `y_slot`.
std::vector<PlotXY> normalise_overlay(std::span<const double> xs, std::span<const double> ys,
                                      IndexRange range, std::optional<ValueRange> x_norm,
                                      ValueRange y_range, ValueRange y_slot);

}  // namespace tv
