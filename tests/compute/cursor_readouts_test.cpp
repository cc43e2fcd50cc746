/*
 * Checks the numbers behind bars, gauges and value displays without drawing anything. A data range
 * first becomes a scale, then a bar slot or a gauge cell places that scale within the given width
 * and height, and the text helpers format the values. The tests share no state, so each one builds
 * its own inputs. Most expected values are exact because the inputs divide evenly; tolerances
 * appear where fractions or angles round.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "compute/cursor_readouts.h"

namespace tv {
namespace {

TEST(CursorReadouts, ScaleOfABarOrDial) {
  const CurveYMode aut{};
  // An automatic scale around a constant value is padded by 5 % of it, but by no less than 0.5:
  // 100 gives 95 to 105, while 3 gives 2.5 to 3.5.
  EXPECT_EQ(readout_scale(aut, 10.0, 10.0), (std::pair{9.5, 10.5}));  // constant channel
  EXPECT_EQ(readout_scale(aut, 100.0, 100.0), (std::pair{95.0, 105.0}));
  EXPECT_EQ(readout_scale(aut, 3.0, 1.0), (std::pair{2.5, 3.5}));  // lo ≥ hi
  // A NaN bound falls back to 0 to 1, so later divisions by the span still have a usable range.
  EXPECT_EQ(readout_scale(aut, std::nan(""), 1.0), (std::pair{0.0, 1.0}));
  EXPECT_EQ(readout_scale(CurveYMode::fixed(0, 300), -5.0, 5.0), (std::pair{0.0, 300.0}));
}

TEST(CursorReadouts, BarGeometryZeroLineAndPeriod) {
  // Four curves across 400 points: slots of 100, bars of 64.
  const BarSlot s = bar_slot(1, 4, 0.0, 0.0, 400.0, 250.0);
  // 400 points over four curves give slots of 100, so curve 1 starts at 100.
  EXPECT_EQ(s.slot_left, 100.0);
  EXPECT_NEAR(s.bar_right - s.bar_left, 64.0, 1e-9);
  EXPECT_EQ(s.scale_top, 24.0);
  EXPECT_EQ(s.scale_bottom, 224.0);
  // −50 … 150: zero a quarter up, −20 hangs below it; a value above hi fills the bar.
  EXPECT_EQ(bar_base(-50, 150), 0.0);
  // The scale is 224 − 24 = 200 points high and zero lies 50/200 of the way up, which is 50 points
  // above the bottom.
  EXPECT_DOUBLE_EQ(s.y_of(0.0, -50, 150), 224.0 - 50.0);
  EXPECT_GT(s.y_of(-20.0, -50, 150), s.y_of(0.0, -50, 150));
  EXPECT_EQ(s.y_of(1e6, -50, 150), 24.0);
  EXPECT_EQ(bar_base(20, 120), 20.0);

  const std::vector<double> t{0, 1, 2, 3, 4};
  // The selected period counts only when the flag is set and its ends differ; otherwise the whole
  // time range is used, or 0 to 1 without any samples.
  EXPECT_EQ(bars_period(t, true, std::pair{1.0, 3.0}), (std::pair{1.0, 3.0}));
  EXPECT_EQ(bars_period(t, false, std::pair{1.0, 3.0}), (std::pair{0.0, 4.0}));
  EXPECT_EQ(bars_period(t, true, std::pair{3.0, 3.0}), (std::pair{0.0, 4.0}));
  EXPECT_EQ(bars_period({}, true, std::nullopt), (std::pair{0.0, 1.0}));

  // Inclusive bounds, NaN skipped, never past the values.
  const std::vector<double> v{9, std::nan(""), -1, 5};
  EXPECT_EQ(period_extremes(t, v, 1.0, 3.0), (std::pair{-1.0, 5.0}));
  EXPECT_EQ(period_extremes(t, v, 0.0, 0.0), (std::pair{9.0, 9.0}));
  EXPECT_FALSE(period_extremes(t, v, 1.0, 1.0));
  // Time 4 is inside the period, but the four values end at time 3, so there is nothing to
  // measure.
  EXPECT_FALSE(period_extremes(t, v, 4.0, 9.0));
}

TEST(CursorReadouts, GaugeGridAnglesAndDecimals) {
  const GaugeGrid one = gauge_grid(1, 300.0, 200.0);
  const GaugeGrid::Cell c = one.cell(0, 10.0, 20.0);
  EXPECT_EQ(c.cx, 160.0);
  EXPECT_EQ(c.cy, 20.0 + 100.0 + 12.0);
  EXPECT_EQ(one.radius, 80.0);
  EXPECT_EQ(gauge_grid(1, 50.0, 50.0).radius, 18.0);

  const GaugeGrid five = gauge_grid(5, 300.0, 200.0);
  // Five gauges need ceil(√5) = 3 columns and 2 rows; index 4 is then row 1, column 1.
  EXPECT_EQ(five.cols, 3u);
  EXPECT_EQ(five.rows, 2u);
  EXPECT_EQ(five.cell(4, 0, 0).left, 100.0);
  EXPECT_EQ(five.cell(4, 0, 0).top, 100.0);
  for (std::size_t n : {4u, 9u, 10u, 16u, 17u}) {
    const GaugeGrid g = gauge_grid(n, 100, 100);
    EXPECT_EQ(g.cols, static_cast<std::size_t>(std::ceil(std::sqrt(double(n))))) << n;
  }

  // Angles run clockwise from 210° through 90° to −30°, a sweep of 240°.
  EXPECT_NEAR(gauge_angle(0.0), 210.0 * std::numbers::pi / 180.0, 1e-12);
  EXPECT_NEAR(gauge_angle(0.5), std::numbers::pi / 2.0, 1e-12);
  EXPECT_NEAR(gauge_angle(1.0), -std::numbers::pi / 6.0, 1e-12);

  EXPECT_EQ(gauge_end_decimals(0, 400), 0);
  EXPECT_EQ(gauge_end_decimals(0, 2), 1);
  EXPECT_EQ(gauge_end_decimals(0, 0.004), 3);
  EXPECT_EQ(gauge_end_decimals(0, 1e-12), 6);

  auto step = [](int j) { return j * 10; };
  // Both ends of the index range are included, and a first index above the last yields nothing.
  EXPECT_EQ(gauge_arc_collect(3, 3, step), (std::vector<int>{30}));
  EXPECT_TRUE(gauge_arc_collect(4, 3, step).empty());
  EXPECT_EQ(gauge_arc_collect(-1, 1, step), (std::vector<int>{-10, 0, 10}));
}

TEST(CursorReadouts, DisplayValueBandsAndTexts) {
  const ValueBands one = value_bands(1, 300.0);
  EXPECT_EQ(one.band, 300.0);
  EXPECT_EQ(one.value_size, 64.0);
  EXPECT_EQ(one.title_size, 16.0);
  EXPECT_EQ(one.line_size, 15.0);
  const ValueBands ten = value_bands(10, 200.0);
  EXPECT_EQ(ten.band, 20.0);
  EXPECT_EQ(ten.value_size, 16.0);
  EXPECT_EQ(ten.title_size, 11.0);
  EXPECT_EQ(ten.line_size, 10.0);

  EXPECT_EQ(value_with_unit(2.5, "bar"), "2.500 bar");
  EXPECT_EQ(value_with_unit(2.5, ""), "2.500");
  EXPECT_EQ(value_with_unit(2.5, "bar  "), "2.500 bar");
  EXPECT_EQ(value_with_unit(std::nan(""), "bar"), "\u2014");

  const CompareValue two[] = {{"A", 1.0}, {"B", std::nan("")}, {"C", -2.0}};
  // The difference is 5 − 3.75 with an explicit sign, and B is left out because its value is NaN.
  EXPECT_EQ(value_second_line(5.0, 3.75, two), "\u0394+1.250   A : 1.000   C : -2.000");
  EXPECT_EQ(value_second_line(std::nan(""), 3.75, {}), "");
  EXPECT_EQ(value_second_line(1.0, std::nullopt, {}), "");
  EXPECT_EQ(value_second_line(1.0, 2.0, {}), "\u0394-1.000");
}

}  // namespace
}  // namespace tv
