// The numeric table, bargraph, gauges and display-value bodies: the table's scrolling and clicks
// at two million rows, its copy and rate buttons, and the compare values of the display value.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <imgui_internal.h>

#include "base/lang.h"
#include "compute/dsp.h"
#include "instruments/cursor_readout.h"
#include "instruments/instrument_kind.h"
#include "plot_model/plot_window.h"
#include "support/gui_harness.h"

namespace tv {
namespace {

struct English {
  unsigned char before = UI_LANG.exchange(1);
  ~English() { UI_LANG = before; }
};

void draw(test::GuiHarness& h, PlotWindow& w, const Dataset& ds, double& cursor,
          std::span<const CompareTrace> traces = {}, ImVec2 size = ImVec2(600, 400)) {
  h.set_frame([&, traces, size] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(size);
    ImGui::Begin("Body", nullptr, ImGuiWindowFlags_NoSavedSettings);
    instrument_kind(w.kind).body(BodyContext{w, ds, cursor, traces, w.laps});
    ImGui::End();
  });
  h.run(2);
}

// The tallest widget of the last frame: the table's click area.
ImRect tallest(const test::GuiHarness&) {
  ImRect best;
  for (const auto& it : test::recorded_items())
    if (it.rect.GetHeight() > best.GetHeight()) best = it.rect;
  return best;
}

ImGuiWindow* popup() {
  return GImGui->OpenPopupStack.empty() ? nullptr : GImGui->OpenPopupStack.back().Window;
}

Dataset hour_at(double hz_channel) {
  Dataset ds;
  ds.time = {0.0, 3600.0};
  Channel speed;
  speed.name = "speed";
  speed.values = {1.0, 2.0};
  ds.channels.push_back(speed);
  Channel fast;
  fast.name = "rpm";
  std::vector<double> t;
  for (int i = 0; i <= 200; ++i) t.push_back(i / hz_channel);
  fast.time = t;
  fast.values.assign(t.size(), 7.0);
  ds.channels.push_back(fast);
  return ds;
}

TEST(ReadoutBodies, TableFollowsAndClicksExactlyAtTwoMillionRows) {
  English en;
  test::GuiHarness h;
  const Dataset ds = hour_at(64.0);
  PlotWindow w = new_plot_window(3, "t", {new_plot_curve(ds, 0, {255, 0, 0, 255})}, YLayout{});
  w.kind = WindowKind::Table;
  w.table_hz = 10000.0;  // 36 M rows over the hour, cut to 2 M (the first 200 s)
  double cursor = 1e9;   // past the end: the last row, scrolled into view
  draw(h, w, ds, cursor);
  const ImRect area = tallest(h);
  ASSERT_GT(area.GetHeight(), 100.0f);
  h.click(ImVec2(area.GetCenter().x, area.Max.y - 2.0f));
  EXPECT_EQ(cursor, 1e-4 * 1'999'999.0);  // the last row's time, exactly
  // The cells share the table's clip rectangle: a few draw commands, not one per cell.
  bool seen = false;
  for (const ImGuiWindow* win : GImGui->Windows)
    if (std::string(win->Name).find("tbl##3") != std::string::npos) {
      seen = true;
      EXPECT_LE(win->DrawList->CmdBuffer.Size, 4) << win->Name;
    }
  EXPECT_TRUE(seen);

  // A row in the middle of the range: follow puts it 40 % down; a click there selects it.
  cursor = 123.4567;  // row 1,234,567
  h.run(2);
  const float pitch = 18.0f + ImGui::GetStyle().ItemSpacing.y;
  const float y = tallest(h).Min.y + std::floor(0.4f * area.GetHeight()) + pitch / 2.0f;
  h.click(ImVec2(area.GetCenter().x, y));
  EXPECT_NEAR(cursor, 123.4567, 1e-9);

  // Follow off (from the menu): the cursor moves, the rows stay.
  h.click(area.GetCenter(), 1);
  ASSERT_TRUE(popup());
  h.click(h.center_of(popup()->Name, "Follow cursor"));
  h.click(ImVec2(-100, -100));  // closes the menu
  cursor = 10.0;
  h.run(2);
  h.click(ImVec2(area.GetCenter().x, y));
  EXPECT_NEAR(cursor, 123.4567, 1e-9);
}

TEST(ReadoutBodies, TableMenuRateGroupsAndCopy) {
  English en;
  test::GuiHarness h;
  const Dataset ds = hour_at(64.0);
  PlotWindow w = new_plot_window(4, "t", {}, YLayout{});
  w.kind = WindowKind::Table;
  w.curves.push_back(new_plot_curve(ds, 1, {0, 255, 0, 255}));
  w.curves.push_back(new_plot_curve(ds, 7, {0, 0, 255, 255}));  // missing channel
  double cursor = 0.0;
  draw(h, w, ds, cursor);
  h.click(tallest(h).GetCenter(), 1);
  ASSERT_TRUE(popup());
  const std::string name = popup()->Name;
  const int first = 0;
  const ImGuiID row = ImHashData(&first, sizeof first, popup()->ID);
  const auto group = h.rect_of(ImHashStr("64 Hz  \u00B7  rpm", 0, row));
  ASSERT_TRUE(group);
  h.click(group->GetCenter());
  EXPECT_EQ(w.table_hz, 64.0);
  h.click(h.center_of(name.c_str(), "Copy (clipboard)"));
  EXPECT_FALSE(popup());  // the copy closes the menu
  ASSERT_TRUE(ImGui::GetClipboardText());
  const std::string text = ImGui::GetClipboardText();
  // 64 Hz over the hour, two columns: 100,000 of the 230,401 rows.
  EXPECT_EQ(text.substr(0, 30), "t (s)\trpm\t\n0.000\t7.000000\tNaN\n");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 100'001);
}

TEST(ReadoutBodies, CompareValuesAreCalibratedThenFiltered) {
  Dataset cur;
  cur.time = {0, 1, 2, 3, 4};
  Channel v;
  v.name = "v";
  v.values = {0, 1, 2, 3, 4};
  cur.channels.push_back(v);
  Dataset lap = cur;
  lap.channels[0].values = {50, 50, 50, 50, 60};  // m/s
  lap.channels[0].cal = ChannelCal{3.6, 0.0, "km/h"};
  lap.channels[0].filter = Filter::moving_average(3000.0);
  Dataset other;
  other.time = cur.time;
  Channel w;
  w.name = "w";
  w.values.assign(5, 1.0);
  other.channels.push_back(w);
  const CompareTrace traces[] = {{"A", &lap, 1.0, 4.0, 0.0}, {"B", &other, 0.0, 4.0, 0.0}};
  const PlotCurve c = new_plot_curve(cur, 0, {});
  const auto shown = shown_values(lap.channels[0], lap.time);
  ASSERT_TRUE(shown);
  const auto values = readout_compare_values(c, cur, traces, 2.0);  // trace time 3
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].label, "A");
  EXPECT_DOUBLE_EQ(values[0].value, (*shown)[3]);
  EXPECT_GT(values[0].value, 179.0);  // km/h, not the raw m/s

  PlotCurve missing = c;
  missing.channel_index = 9;
  EXPECT_TRUE(readout_compare_values(missing, cur, traces, 2.0).empty());
}

// Every body with present, missing, NaN-only and fixed-scale curves, narrow and wide, in touch
// mode and with a reference time and compare traces: draws, never crashes, and keeps its
// values.
TEST(ReadoutBodies, BarsGaugesAndValuesDrawEveryCase) {
  English en;
  test::GuiHarness h;
  Dataset ds;
  for (int i = 0; i <= 10; ++i) ds.time.push_back(i);
  Channel a;
  a.name = "p";
  a.values = {0, -5, 10, 2.5, 3, 4, 5, 6, 7, 8, 9};
  a.cal = ChannelCal{1.0, 0.0, "bar"};
  ds.channels.push_back(a);
  Channel nan;
  nan.name = "nan";
  nan.values.assign(11, std::nan(""));
  ds.channels.push_back(nan);
  const CompareTrace traces[] = {{"L2", &ds, 0.0, 10.0, 0.0}};
  for (WindowKind kind : {WindowKind::Bars, WindowKind::Gauge, WindowKind::Value}) {
    SCOPED_TRACE(static_cast<int>(kind));
    PlotWindow w = new_plot_window(5, "w", {}, YLayout{});
    w.kind = kind;
    double cursor = 3.0;
    draw(h, w, ds, cursor);  // the hint
    for (std::size_t ch : {0u, 1u, 9u, 0u, 0u}) w.curves.push_back(new_plot_curve(ds, ch, {}));
    w.curves[4].y_mode = CurveYMode::fixed(0, 300);
    w.curves[3].shift_x = 2.0;
    w.reference_time = 1.0;
    w.followed_period = XRange{2.0, 4.0};
    draw(h, w, ds, cursor, traces);
    EXPECT_GT(h.draw_data()->TotalVtxCount, 0);
    draw(h, w, ds, cursor, traces, ImVec2(30, 30));
    w.touch_input = true;
    cursor = -50.0;
    draw(h, w, ds, cursor, traces);
    EXPECT_EQ(w.curves.size(), 5u);
    EXPECT_EQ(cursor, -50.0);
  }
}

}  // namespace
}  // namespace tv
