// The numeric table, bargraph, gauges and display-value bodies: the table's scrolling and clicks
// at two million rows, its copy and rate buttons, and the compare values of the display value.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <imgui_internal.h>

#include "base/lang.h"
#include "compute/cursor_readouts.h"
#include "compute/dsp.h"
#include "data/motec.h"
#include "instruments/cursor_readout.h"
#include "instruments/instrument_kind.h"
#include "platform/colour.h"
#include "platform/plot_theme.h"
#include "plot_model/plot_window.h"
#include "support/draw_readback.h"
#include "support/gui_harness.h"
#include "support/realdata.h"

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

// Eleven seconds at 1 Hz of one channel "p" in bar.
Dataset eleven_seconds() {
  Dataset ds;
  for (int i = 0; i <= 10; ++i) ds.time.push_back(i);
  Channel a;
  a.name = "p";
  a.values = {0, -5, 10, 2.5, 3, 4, 5, 6, 7, 8, 9};
  a.cal = ChannelCal{1.0, 0.0, "bar"};
  ds.channels.push_back(a);
  return ds;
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
// mode and with a reference time and compare traces: each curve's title, value and bar or
// needle where its layout puts them, everything inside the window, and the values kept.
TEST(ReadoutBodies, BarsGaugesAndValuesDrawEveryCase) {
  English en;
  test::GuiHarness h;
  if (!h.fonts_ok()) GTEST_SKIP() << "fonts missing";
  Dataset ds = eleven_seconds();
  Channel nan;
  nan.name = "nan";
  nan.values.assign(11, std::nan(""));
  ds.channels.push_back(nan);
  const CompareTrace traces[] = {{"L2", &ds, 0.0, 10.0, 0.0}};
  const CurveColor colours[5] = {{220, 40, 40, 255},
                                 {40, 220, 40, 255},
                                 {40, 40, 220, 255},
                                 {220, 220, 40, 255},
                                 {220, 40, 220, 255}};
  // At the cursor (3 s): p = 2.5; the shifted curve reads 1 s, -5; the others have no value.
  const char* titles[5] = {"p[bar]", "nan", "", "p[bar]", "p[bar]"};
  const char* bar_values[5] = {"2.500", "—", "—", "-5.000", "2.500"};
  const char* unit_values[5] = {"2.500bar", "—", "—", "-5.000bar", "2.500bar"};
  // The reference time (1 s) and the trace's value of the same channel.
  const char* second_lines[5] = {"Δ+7.500L2:2.500", "", "", "Δ-5.000L2:2.500", "Δ+7.500L2:2.500"};
  for (WindowKind kind : {WindowKind::Bars, WindowKind::Gauge, WindowKind::Value}) {
    SCOPED_TRACE(static_cast<int>(kind));
    PlotWindow w = new_plot_window(5, "w", {}, YLayout{});
    w.kind = kind;
    double cursor = 3.0;
    draw(h, w, ds, cursor);  // the hint
    for (std::size_t ch : {0u, 1u, 9u, 0u, 0u}) w.curves.push_back(new_plot_curve(ds, ch, {}));
    for (std::size_t i = 0; i < 5; ++i) w.curves[i].color = colours[i];
    w.curves[4].y_mode = CurveYMode::fixed(0, 300);
    w.curves[3].shift_x = 2.0;
    w.reference_time = 1.0;
    w.followed_period = XRange{2.0, 4.0};
    draw(h, w, ds, cursor, traces);
    EXPECT_GT(h.draw_data()->TotalVtxCount, 0);
    const ImGuiWindow* win = ImGui::FindWindowByName("Body");
    const ImDrawList& dl = *win->DrawList;
    const ImRect R = tallest(h);  // the body's area
    EXPECT_TRUE(test::drawn_within(dl, win->Rect()));
    const auto texts = test::painted_text_runs(dl);
    // The one run of `text` in colour `col` (an empty text is not drawn).
    auto run = [&](const std::string& text, ImU32 col) -> std::optional<test::PaintedText> {
      std::optional<test::PaintedText> found;
      int n = 0;
      for (const auto& t : texts)
        if (t.text == text && t.col == col) found = t, ++n;
      EXPECT_EQ(n, text.empty() ? 0 : 1) << text;
      return n == 1 ? found : std::nullopt;
    };
    for (std::size_t i = 0; i < 5; ++i) {
      SCOPED_TRACE(i);
      const Rgba c{colours[i][0], colours[i][1], colours[i][2], colours[i][3]};
      const bool has_value = i == 0 || i == 3 || i == 4;
      if (kind == WindowKind::Bars) {
        // Slot i of five; the bar from 0.18 to 0.82 of it, its scale from R.top + 24 to
        // R.bottom − 26; the title's top at R.top + 4, the value's bottom at R.bottom − 4.
        const float sw = R.GetWidth() / 5.0f, xi = R.Min.x + sw * static_cast<float>(i);
        const float mid = xi + sw / 2.0f, s_top = R.Min.y + 24.0f, s_bottom = R.Max.y - 26.0f;
        if (auto t = run(titles[i], to_u32(c))) {
          EXPECT_NEAR(t->box.GetCenter().x, mid, 1.5f);
          EXPECT_GE(t->box.Min.y, R.Min.y + 4.0f);
          EXPECT_LT(t->box.Min.y, R.Min.y + 10.0f);
        }
        if (auto t = run(bar_values[i], to_u32(c))) {
          EXPECT_NEAR(t->box.GetCenter().x, mid, 1.5f);
          EXPECT_LE(t->box.Max.y, R.Max.y - 4.0f + 0.5f);
          EXPECT_GT(t->box.Max.y, R.Max.y - (has_value ? 8.0f : 16.0f));  // a dash stands higher
        }
        // The value bar: from the base (0 inside the scale, else its bottom) to the value.
        const auto fill = test::bounds_of_colour(dl, to_u32(scale_colour(c, 0.85f)));
        ASSERT_EQ(fill.has_value(), has_value);
        if (!fill) continue;
        const double lo = i == 4 ? 0.0 : -5.0, hi = i == 4 ? 300.0 : 10.0;
        const double v = i == 3 ? -5.0 : 2.5, base = lo < 0.0 && hi > 0.0 ? 0.0 : lo;
        auto y_of = [&](double x) {
          return s_bottom - (s_bottom - s_top) * static_cast<float>((x - lo) / (hi - lo));
        };
        EXPECT_NEAR(fill->Min.x, xi + 0.18f * sw + 2.0f, 1.0f);
        EXPECT_NEAR(fill->Max.x, xi + 0.82f * sw - 2.0f, 1.0f);
        EXPECT_NEAR(fill->Min.y, std::min(y_of(v), y_of(base)), 1.0f);
        EXPECT_NEAR(fill->Max.y, std::max(y_of(v), y_of(base)), 1.0f);
      } else if (kind == WindowKind::Gauge) {
        // Five dials on three columns and two rows; the radius half the smaller cell side
        // less 20; the centre 6 % of the cell height below its middle.
        const float cw = R.GetWidth() / 3.0f, ch = R.GetHeight() / 2.0f;
        const float r = std::max(0.5f * std::min(cw, ch) - 20.0f, 18.0f);
        const ImRect cell(R.Min.x + cw * static_cast<float>(i % 3),
                          R.Min.y + ch * static_cast<float>(i / 3),
                          R.Min.x + cw * static_cast<float>(i % 3 + 1),
                          R.Min.y + ch * static_cast<float>(i / 3 + 1));
        const ImVec2 centre(cell.GetCenter().x, cell.GetCenter().y + 0.06f * ch);
        if (auto t = run(titles[i], to_u32(c))) {
          EXPECT_NEAR(t->box.GetCenter().x, centre.x, 1.5f);
          EXPECT_GE(t->box.Min.y, cell.Min.y + 3.0f);
          EXPECT_LT(t->box.Min.y, cell.Min.y + 9.0f);
        }
        if (auto t = run(unit_values[i], to_u32(c))) {
          EXPECT_NEAR(t->box.GetCenter().x, centre.x, 1.5f);
          EXPECT_NEAR(t->box.GetCenter().y, centre.y + 0.55f * r, 3.0f);
        }
        // The needle: its tip r − 12 from the centre at the angle of the value's fraction.
        std::optional<ImVec2> tip;
        for (const ImDrawVert& vx : dl.VtxBuffer) {
          if (vx.col != to_u32(theme_colors().accent) || !cell.Contains(vx.pos)) continue;
          const float d = std::hypot(vx.pos.x - centre.x, vx.pos.y - centre.y);
          if (!tip || d > std::hypot(tip->x - centre.x, tip->y - centre.y)) tip = vx.pos;
        }
        ASSERT_EQ(tip.has_value(), has_value);
        if (!tip) continue;
        const double p = i == 0 ? 0.5 : i == 3 ? 0.0 : 2.5 / 300.0;
        const double want = 7.0 * M_PI / 6.0 - 4.0 * M_PI / 3.0 * p;
        const double got = std::atan2(centre.y - tip->y, tip->x - centre.x);
        EXPECT_NEAR(std::remainder(got - want, 2.0 * M_PI), 0.0, 0.06);
        EXPECT_NEAR(std::hypot(tip->x - centre.x, tip->y - centre.y), r - 12.0f, 2.0f);
        if (i == 0) {
          // The range's ends beside the arc's ends, r + 11 from the centre: −5 and 10.
          const float dx = (r + 11.0f) * std::cos(static_cast<float>(M_PI) / 6.0f),
                      dy = (r + 11.0f) * 0.5f;
          for (const auto& [text, at] : {std::pair{"-5", ImVec2(centre.x - dx, centre.y + dy)},
                                         std::pair{"10", ImVec2(centre.x + dx, centre.y + dy)}}) {
            int n = 0;
            for (const auto& t : texts)
              n += t.text == text && t.col == to_u32(theme_colors().muted) &&
                   std::fabs(t.box.GetCenter().x - at.x) < 2.0f &&
                   std::fabs(t.box.GetCenter().y - at.y) < 2.0f;
            EXPECT_EQ(n, 1) << text;
          }
        }
      } else {
        // One band of R.height / 5 per curve: the title at its top left, the value right-
        // aligned 12 points from the right and centred on the band, the second line at its
        // bottom right.
        const float q = R.GetHeight() / 5.0f, top = R.Min.y + q * static_cast<float>(i);
        if (auto t = run(titles[i], to_u32(scale_colour(c, 0.8f)))) {
          EXPECT_NEAR(t->box.Min.x, R.Min.x + 10.0f, 2.0f);
          EXPECT_GE(t->box.Min.y, top + 0.16f * q);
          EXPECT_LT(t->box.Min.y, top + 0.16f * q + 6.0f);
        }
        if (auto t = run(unit_values[i], to_u32(c))) {
          EXPECT_NEAR(t->box.Max.x, R.Max.x - 12.0f, 3.0f);
          EXPECT_NEAR(t->box.GetCenter().y, top + q / 2.0f, 4.0f);
        }
        if (auto t = run(second_lines[i], to_u32(scale_colour(c, 0.65f)))) {
          EXPECT_NEAR(t->box.Max.x, R.Max.x - 12.0f, 3.0f);
          EXPECT_LE(t->box.Max.y, top + q - 4.0f + 0.5f);
          EXPECT_GT(t->box.Max.y, top + q - 9.0f);
        }
      }
    }
    draw(h, w, ds, cursor, traces, ImVec2(30, 30));
    EXPECT_TRUE(test::drawn_within(*win->DrawList, win->Rect()));
    w.touch_input = true;
    cursor = -50.0;
    draw(h, w, ds, cursor, traces);
    EXPECT_TRUE(test::drawn_within(*win->DrawList, win->Rect()));
    // Before the recording: every present curve shows its first sample.
    const auto first = test::painted_text_runs(*win->DrawList);
    for (std::size_t i : {0u, 3u, 4u}) {
      const std::string text = kind == WindowKind::Bars ? "0.000" : "0.000bar";
      const Rgba c{colours[i][0], colours[i][1], colours[i][2], colours[i][3]};
      EXPECT_EQ(std::count_if(first.begin(), first.end(),
                              [&](const auto& t) { return t.text == text && t.col == to_u32(c); }),
                1)
          << i;
    }
    EXPECT_EQ(w.curves.size(), 5u);
    EXPECT_EQ(cursor, -50.0);
  }
}

// The bars' marks of the period's extremes follow the period and the curve's values, also when
// the values change where they lie (the extremes are kept between frames).
TEST(ReadoutBodies, BarMarksFollowThePeriodAndTheValues) {
  test::GuiHarness h;
  if (!h.fonts_ok()) GTEST_SKIP() << "fonts missing";
  Dataset ds = eleven_seconds();
  PlotWindow w = new_plot_window(5, "w", {}, YLayout{});
  w.kind = WindowKind::Bars;
  w.curves.push_back(new_plot_curve(ds, 0, {}));
  w.curves[0].color = {220, 40, 40, 255};
  w.curves[0].y_mode = CurveYMode::fixed(-5, 10);
  const ImU32 mark = to_u32(scale_colour(Rgba{220, 40, 40, 255}, 0.6f));
  double cursor = 3.0;
  auto marks = [&](double t0, double t1) {
    w.followed_period = XRange{t0, t1};
    draw(h, w, ds, cursor);
    const auto b = test::bounds_of_colour(*ImGui::FindWindowByName("Body")->DrawList, mark);
    EXPECT_TRUE(b.has_value());
    return b ? std::pair{b->Min.y, b->Max.y} : std::pair{0.0f, 0.0f};
  };
  const auto early = marks(2.0, 4.0);  // 2.5 … 10
  const auto late = marks(6.0, 8.0);   // 5 … 7
  EXPECT_GT(late.first, early.first);
  EXPECT_LT(late.second, early.second);
  EXPECT_EQ(marks(2.0, 4.0), early);
  // The values change in place: the curve's values are refreshed, the marks follow.
  ds.channels[0].values[2] = 8.0;
  refresh_curve_values(w.curves[0], ds);
  EXPECT_GT(marks(2.0, 4.0).first, early.first);
}

// A constant channel, made up and from a real file: the dial spans v ± max(5 % of |v|, 0.5)
// and the bar stands as high as on that range set as a fixed scale.
TEST(ReadoutBodies, ConstantChannelScalesWidenAroundItsValue) {
  English en;
  test::GuiHarness h;
  struct Case {
    std::string what;
    Dataset ds;
    std::size_t channel = 0;
  };
  std::vector<Case> cases;
  Case made{"constant at 10"};
  for (int i = 0; i <= 50; ++i) made.ds.time.push_back(i * 0.1);
  Channel c;
  c.name = "c";
  c.values.assign(51, 10.0);
  made.ds.channels.push_back(c);
  cases.push_back(std::move(made));
  if (test::realdata_present()) {
    auto ds = read_motec_ld(test::realdata_dir("motec_ld/Sample1.ld"));
    ASSERT_TRUE(ds) << ds.error();
    const auto oil = exact_channel_index(*ds, "Gbox Oil Temp");
    ASSERT_TRUE(oil);
    cases.push_back({"Gbox Oil Temp of Sample1.ld", std::move(*ds), *oil});
  }
  const CurveColor auto_colour{200, 100, 50, 255}, fixed_colour{50, 200, 100, 255};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const PlotCurve probe = new_plot_curve(k.ds, k.channel, auto_colour);
    const auto values = curve_values(probe, k.ds);
    ASSERT_FALSE(values.empty());
    const double v = values.front();
    ASSERT_TRUE(std::all_of(values.begin(), values.end(), [v](double x) { return x == v; }));
    const double d = std::max(0.05 * std::fabs(v), 0.5), lo = v - d, hi = v + d;
    double cursor = k.ds.time[k.ds.time.size() / 2];

    PlotWindow dial = new_plot_window(1, "g", {}, YLayout{});
    dial.kind = WindowKind::Gauge;
    dial.curves.push_back(new_plot_curve(k.ds, k.channel, auto_colour));
    draw(h, dial, k.ds, cursor);
    const int decimals = gauge_end_decimals(lo, hi);
    const std::vector<std::string> texts = test::painted_texts(h.draw_data());
    for (double end : {lo, hi}) {
      const std::string want = fmt::format("{:.{}f}", end, decimals);
      EXPECT_NE(std::find(texts.begin(), texts.end(), want), texts.end())
          << want << " in " << ::testing::PrintToString(texts);
    }

    PlotWindow bars = new_plot_window(2, "b", {}, YLayout{});
    bars.kind = WindowKind::Bars;
    bars.curves.push_back(new_plot_curve(k.ds, k.channel, auto_colour));
    bars.curves.push_back(new_plot_curve(k.ds, k.channel, fixed_colour));
    bars.curves.back().y_mode = CurveYMode::fixed(lo, hi);
    draw(h, bars, k.ds, cursor);
    const auto fill = [&](CurveColor c) {
      const auto bar = test::bounds_of_colour(*ImGui::FindWindowByName("Body")->DrawList,
                                              to_u32(scale_colour(Rgba{c[0], c[1], c[2], c[3]}, 0.85f)));
      return bar ? bar->GetHeight() : 0.0f;
    };
    EXPECT_GT(fill(fixed_colour), 10.0f);
    EXPECT_NEAR(fill(auto_colour), fill(fixed_colour), 0.5f);
  }
}

}  // namespace
}  // namespace tv