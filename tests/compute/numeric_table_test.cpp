#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "compute/numeric_table.h"

namespace tv {
namespace {

std::vector<double> axis(double first, double last, double step) {
  std::vector<double> t;
  for (double x = first; x <= last + 1e-9; x += step) t.push_back(x);
  return t;
}

TEST(NumericTable, RowModelClampsTheRateAndCapsTheRows) {
  struct Case {
    double hz;
    double span;
    std::size_t rows;
    int decimals;
    double used_hz;
  };
  const Case cases[] = {
      {0.0, 10.0, 1, 2, 0.01},            // 0 Hz is used as 0.01 Hz
      {50000.0, 1.0, 10001, 4, 10000.0},  // above 10 kHz is used as 10 kHz
      {1.0, 10.0, 11, 2, 1.0},            // 0 … 10 s, 11 rows
      {100.0, 10.0, 1001, 2, 100.0},
      {1000.0, 10.0, 10001, 3, 1000.0},
      {10000.0, 3600.0, kTableMaxRows, 4, 10000.0},  // 36,000,001 rows cut to 2 M
      {std::nan(""), 10.0, 11, 2, 1.0},
  };
  for (const Case& c : cases) {
    const std::vector<double> t{0.0, c.span};
    const TableModel m = table_model(t, c.hz);
    EXPECT_EQ(m.row_count, c.rows) << c.hz;
    EXPECT_EQ(m.time_decimals, c.decimals) << c.hz;
    EXPECT_EQ(m.hz, c.used_hz) << c.hz;
  }
  // No usable master time: rows over 0 … 1 s.
  const std::vector<double> flat{5.0, 5.0};
  const TableModel m = table_model(flat, 1.0);
  EXPECT_EQ(m.t0, 0.0);
  EXPECT_EQ(m.row_count, 2u);
  EXPECT_EQ(table_model({}, 10.0).row_count, 11u);
}

TEST(NumericTable, CursorRowRoundsHalvesAwayAndClamps) {
  const std::vector<double> t{2.0, 12.0};
  const TableModel m = table_model(t, 1.0);  // rows at 2 … 12 s
  EXPECT_EQ(table_cursor_row(m, -100.0), 0u);
  EXPECT_EQ(table_cursor_row(m, 4.5), 3u);  // 2.5 rounds up
  EXPECT_EQ(table_cursor_row(m, 4.49), 2u);
  EXPECT_EQ(table_cursor_row(m, 1e9), 10u);
  EXPECT_EQ(table_cursor_row(m, std::nan("")), 0u);
}

// Two million rows of 22 points: the scroll position stays exact where a float would be off by
// whole points, and the last row is reached by the thumb, the follow and a click.
TEST(NumericTable, ScrollStaysExactAtTwoMillionRows) {
  TableScroll s{kTableMaxRows, 22.0, 400.0, 0.0};
  const std::size_t last = kTableMaxRows - 1;
  s.follow(last);
  EXPECT_EQ(s.offset, s.max_offset());
  const TableScroll::Visible v = s.visible();
  EXPECT_EQ(v.first + v.count, kTableMaxRows);
  EXPECT_EQ(s.row_at(399.0), last);

  // A row far down, 40 % down the view; the click at its top edge hits it, one point above
  // hits the row before.
  const std::size_t c = 1'999'000;
  s.follow(c);
  EXPECT_EQ(s.offset, 22.0 * static_cast<double>(c) - 160.0);
  EXPECT_EQ(s.row_at(160.0), c);
  EXPECT_EQ(s.row_at(159.0), c - 1);
  EXPECT_EQ(s.visible().first, c - 8);
  EXPECT_EQ(s.visible().top, -16.0);  // row c − 8 begins 16 points above the view

  s.set_from_thumb(1e9, 400.0, 12.0);
  EXPECT_EQ(s.offset, s.max_offset());
  s.set_from_thumb(-5.0, 400.0, 12.0);
  EXPECT_EQ(s.offset, 0.0);
  EXPECT_EQ(s.thumb(400.0, 12.0).length, 12.0);  // the minimum grab

  // Below the last row, and a table shorter than the view.
  TableScroll small{3, 22.0, 400.0, 50.0};
  small.clamp();
  EXPECT_EQ(small.offset, 0.0);
  EXPECT_EQ(small.row_at(300.0), 2u);
  EXPECT_EQ(small.visible().count, 3u);
}

TEST(NumericTable, NearestSampleShiftAndMissingValues) {
  const std::vector<double> times = axis(0.0, 1.0, 0.1);  // 10 Hz
  std::vector<double> values;
  for (std::size_t i = 0; i < times.size(); ++i) values.push_back(static_cast<double>(i));
  TableColumn c{"v", times, values, 0.0};
  EXPECT_EQ(table_value(c, 0.05), 0.0);  // a tie goes to the earlier sample
  EXPECT_EQ(table_value(c, 0.26), 3.0);
  EXPECT_EQ(table_value(c, 50.0), 10.0);
  c.shift = 0.5;
  EXPECT_EQ(table_value(c, 0.8), 3.0);
  const std::vector<double> few{1.0, 2.0};
  c.values = few;
  EXPECT_TRUE(std::isnan(table_value(c, 0.8)));  // the sample lies beyond the values
  c.times = {};
  EXPECT_TRUE(std::isnan(table_value(c, 0.0)));
  EXPECT_EQ(table_cell_text(2.0 / 3.0), "0.667");
  EXPECT_EQ(table_cell_text(std::nan("")), "NaN");
}

TEST(NumericTable, RateGroupsAndTheirLabels) {
  const std::vector<ChannelRate> close{{100.0, "speed"}, {100.8, "rpm"}, {0.5, "gear"}, {0, "x"}};
  const auto g1 = channel_rate_groups(close);
  ASSERT_EQ(g1.size(), 2u);
  EXPECT_EQ(rate_group_label(g1[0]), "0.50 Hz  \u00B7  gear");
  EXPECT_EQ(rate_group_label(g1[1]), "100 Hz  \u00B7  speed, rpm");
  const std::vector<ChannelRate> apart{{102.0, "rpm"}, {100.0, "speed"}};
  const auto g2 = channel_rate_groups(apart);
  ASSERT_EQ(g2.size(), 2u);
  EXPECT_EQ(g2[0].names, "speed");
  EXPECT_EQ(g2[1].names, "rpm");
  EXPECT_EQ(rate_group_label(RateGroup{99.99999999999997, "a"}), "99.99999999999997 Hz  \u00B7  a");

  // 42 characters stay, 43 are cut to 41 and "…" (characters, not bytes).
  const std::string n42 = "é" + std::string(41, 'a');
  const std::string n43 = "é" + std::string(42, 'a');
  EXPECT_EQ(rate_group_label(RateGroup{1.0, n42}), "1 Hz  \u00B7  " + n42);
  EXPECT_EQ(rate_group_label(RateGroup{1.0, n43}),
            "1 Hz  \u00B7  é" + std::string(40, 'a') + "\u2026");

  EXPECT_TRUE(rate_group_selected(100.4, 100.0));
  EXPECT_FALSE(rate_group_selected(100.6, 100.0));
}

TEST(NumericTable, CopyTextHeaderDecimalsAndValueCap) {
  const std::vector<double> t{0.0, 2.0};
  const std::vector<double> v{1.0, 2.0};
  const TableModel m = table_model(t, 1.0);
  const TableColumn cols[] = {{"a [bar]", t, v, 0.0}, {"", {}, {}, 0.0}};
  EXPECT_EQ(table_copy_text(m, cols),
            "t (s)\ta [bar]\t\n"
            "0.000\t1.000000\tNaN\n"
            "1.000\t1.000000\tNaN\n"
            "2.000\t2.000000\tNaN\n");

  // Four columns of a million rows: the header and 50,000 lines.
  const std::vector<double> big{0.0, 999'999.0};
  const TableModel mb = table_model(big, 1.0);
  ASSERT_EQ(mb.row_count, 1'000'000u);
  const TableColumn four[] = {{"a", big, v}, {"b", big, v}, {"c", big, v}, {"d", big, v}};
  const std::string text = table_copy_text(mb, four);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 50'001);
  EXPECT_NE(text.find("\n49999.000\t"), std::string::npos);
  EXPECT_EQ(text.find("\n50000.000\t"), std::string::npos);
}

}  // namespace
}  // namespace tv
