#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "platform/clipboard.h"
#include "plot/minmax_window.h"
#include "plot_model/ranges.h"
#include "time_menu_support.h"

namespace tv {
namespace {

using test::English;
using test::TimeMenuHost;

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out(1);
  for (char c : s) {
    if (c == sep)
      out.emplace_back();
    else
      out.back() += c;
  }
  return out;
}

TEST(MinMax, RowsAreCachedByTheExactRangeAndChoice) {
  TimeMenuHost m;
  m.w.x_range = {0.1, 0.35};
  const auto& rows = minmax_rows(m.w, m.ds, m.domain);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].label, "speed [km/h]");
  EXPECT_EQ(rows[0].count, 3u);  // 0.1, 0.2, 0.3
  // A change that keeps the key shows nothing new.
  m.w.curves[0].hidden = true;
  EXPECT_EQ(minmax_rows(m.w, m.ds, m.domain).size(), 2u);
  // The smallest change of the range computes again.
  m.w.x_range.second = std::nextafter(0.35, 1.0);
  EXPECT_EQ(minmax_rows(m.w, m.ds, m.domain).size(), 1u);
  // All spans the domain and every sample.
  m.w.curves[0].hidden = false;
  m.w.minmax_all = true;
  EXPECT_EQ(minmax_span(m.w, m.domain), m.domain);
  EXPECT_EQ(minmax_rows(m.w, m.ds, m.domain)[0].count, 10u);
}

TEST(MinMax, CopyGivesAHeaderAndOneLinePerRowWithNineFields) {
  English en;
  TimeMenuHost m;
  m.w.minmax_window_open = true;
  m.w.minmax_all = true;
  m.h.run(3);
  const std::string title = "Max & Min###maxmin_wnd7";
  ASSERT_TRUE(m.h.window_rect(title.c_str()));
  set_clipboard_text("");
  m.h.click(m.h.center_of(title.c_str(), "Copy##copy"));
  const std::string text = clipboard_text();
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  std::vector<std::string> lines = split(text, '\n');
  lines.pop_back();  // after the last line feed
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Channel\tMin\tMin X\tMax\tMax X\tAvg\tAvg |x|\tσ\tN");
  for (const std::string& l : lines) EXPECT_EQ(split(l, '\t').size(), 9u) << l;
  EXPECT_EQ(lines[1],
            "speed [km/h]\t0.000000\t0.900\t9.000000\t0.200\t4.500000\t4.500000\t2.872281\t10");
}

TEST(MinMax, ATimeCellMovesTheCursorAndTheChoiceIsWrittenBack) {
  English en;
  TimeMenuHost m;
  m.w.minmax_window_open = true;
  m.h.run(3);
  const std::string title = "Max & Min###maxmin_wnd7";
  // The time cells are the only clickable widgets of the grid: Min X, Max X of each row.
  ImGuiWindow* grid = test::window_named_like("maxmin_wnd7/mm_scroll");
  ASSERT_NE(grid, nullptr);
  std::vector<ImRect> cells;
  for (const auto& item : test::recorded_items())
    if (grid->Rect().Contains(item.rect) && item.rect.GetHeight() < 30.0f && item.id != grid->ID)
      cells.push_back(item.rect);
  std::sort(cells.begin(), cells.end(), [](const ImRect& a, const ImRect& b) {
    return a.Min.y != b.Min.y ? a.Min.y < b.Min.y : a.Min.x < b.Min.x;
  });
  ASSERT_EQ(cells.size(), 4u);
  m.h.click(cells[1].GetCenter());  // speed's Max X
  EXPECT_DOUBLE_EQ(m.cursor, 0.2);
  m.h.click(m.h.center_of(title.c_str(), "All##all"));
  EXPECT_TRUE(m.w.minmax_all);
  m.h.click(m.h.center_of(title.c_str(), "Visible range##visible"));
  EXPECT_FALSE(m.w.minmax_all);
}

TEST(MinMax, EmptyTableStillHasItsHeaderInBothLanguages) {
  {
    English en;
    EXPECT_EQ(minmax_tsv({}), "Channel\tMin\tMin X\tMax\tMax X\tAvg\tAvg |x|\tσ\tN\n");
  }
  const unsigned char saved = UI_LANG;
  UI_LANG = 0;
  EXPECT_EQ(minmax_tsv({}), "Canal\tMin\tMin X\tMax\tMax X\tMoy\tMoy |x|\tσ\tN\n");
  UI_LANG = saved;
}

void expect_same_rows(const std::vector<MinMaxRow>& got, const std::vector<MinMaxRow>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].label, want[i].label);
    EXPECT_EQ(got[i].min, want[i].min);
    EXPECT_EQ(got[i].t_min, want[i].t_min);
    EXPECT_EQ(got[i].max, want[i].max);
    EXPECT_EQ(got[i].t_max, want[i].t_max);
    EXPECT_EQ(got[i].mean, want[i].mean);
    EXPECT_EQ(got[i].mean_abs, want[i].mean_abs);
    EXPECT_EQ(got[i].std_dev, want[i].std_dev);
    EXPECT_EQ(got[i].count, want[i].count);
  }
}

// A long range's rows are made on a worker: the frame that asks for them shows the last rows
// (none at first) and "Preparing…", and the rows that land are exactly those of the scan; a
// range left before its rows landed never shows them.
TEST(MinMax, ALongRangesRowsAreMadeOnAWorkerAndTheLastRowsStayMeanwhile) {
  Dataset ds;
  constexpr std::size_t n = 300'000;
  std::vector<double> speed(n), rpm(n);
  for (std::size_t i = 0; i < n; ++i) {
    ds.time.push_back(static_cast<double>(i) * 0.01);
    speed[i] = 40.0 + 30.0 * std::sin(static_cast<double>(i) * 1e-3);
    rpm[i] =
        i % 977 == 0 ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(i % 7000);
  }
  ds.channels.push_back(test::make_channel("speed", speed));
  ds.channels.push_back(test::make_channel("rpm", rpm));
  PlotWindow w = new_plot_window(1, "T", {}, YLayout{});
  w.curves.push_back(new_plot_curve(ds, 0, {255, 0, 0, 255}));
  w.curves.push_back(new_plot_curve(ds, 1, {0, 255, 0, 255}));
  w.curves[1].shift_x = 0.5;
  const XRange domain{0.0, ds.time.back()};
  const auto frames_until_landed = [&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (minmax_waiting(w) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      minmax_rows(w, ds, domain);
    }
    ASSERT_FALSE(minmax_waiting(w)) << "the rows' worker had not finished in time";
  };

  w.x_range = {0.0, 2000.0};  // 200 001 samples of each curve
  EXPECT_TRUE(minmax_rows(w, ds, domain).empty());
  EXPECT_TRUE(minmax_waiting(w));
  frames_until_landed();
  const std::vector<MinMaxRow> first = minmax_rows(w, ds, domain);
  expect_same_rows(first, collect_minmax_rows(w, ds, w.x_range, false));
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].count, 200'001u);

  // Two new ranges in a row: the first range's rows stay until the last one's land.
  w.x_range = {100.0, 2500.0};
  expect_same_rows(minmax_rows(w, ds, domain), first);
  EXPECT_TRUE(minmax_waiting(w));
  w.x_range = {200.0, 2900.0};
  expect_same_rows(minmax_rows(w, ds, domain), first);
  frames_until_landed();
  expect_same_rows(minmax_rows(w, ds, domain), collect_minmax_rows(w, ds, w.x_range, false));

  // "All" and a short range: the whole series on the worker, a few samples at once.
  w.minmax_all = true;
  minmax_rows(w, ds, domain);
  frames_until_landed();
  expect_same_rows(minmax_rows(w, ds, domain), collect_minmax_rows(w, ds, domain, true));
  EXPECT_EQ(minmax_rows(w, ds, domain)[0].count, n);
  w.minmax_all = false;
  w.x_range = {10.0, 20.0};
  expect_same_rows(minmax_rows(w, ds, domain), collect_minmax_rows(w, ds, w.x_range, false));
  EXPECT_FALSE(minmax_waiting(w));
}

}  // namespace
}  // namespace tv
