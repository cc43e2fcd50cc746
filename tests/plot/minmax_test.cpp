#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/clipboard.h"
#include "plot/minmax_window.h"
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
  EXPECT_EQ(lines[1], "speed [km/h]\t0.000000\t0.900\t9.000000\t0.200\t4.500000\t4.500000\t2.872281\t10");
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

}  // namespace
}  // namespace tv
