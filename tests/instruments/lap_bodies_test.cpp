// The lap report and lap trend bodies: what a click asks for, the whole-file row, the hints.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/lang.h"
#include "instruments/instrument_kind.h"
#include "platform/plot_theme.h"
#include "plot_model/plot_window.h"
#include "support/gui_harness.h"
#include "support/draw_readback.h"

namespace tv {

// Both bodies are declared here with the same signature because the tests hand them to
// draw_in_window as plain function pointers.
void lap_report_ui(const BodyContext& ctx);
void lap_trend_ui(const BodyContext& ctx);

namespace {

// One sample per whole second, 0 to 100, each value equal to its time. A sample's index is
// therefore also its time and its value, and a lap's maximum is the value at its last sample.
Dataset ramp() {
  Dataset ds;
  for (int i = 0; i <= 100; ++i) ds.time.push_back(i);
  Channel c;
  c.name = "speed";
  for (int i = 0; i <= 100; ++i) c.values.push_back(i);
  ds.channels.push_back(c);
  return ds;
}

// Sets the interface language for one test and puts the previous one back on scope exit, also when
// an ASSERT returns early. The tests search for English wording, so the guard comes first in each.
struct English {
  unsigned char before = UI_LANG.exchange(1);
  ~English() { UI_LANG = before; }
};

// Installs a frame that draws the body in a fixed 800 by 400 window, then runs it. The body works
// on the caller's own window, so what a click requests can be read from w afterwards.
void draw_in_window(test::GuiHarness& h, PlotWindow& w, const Dataset& ds,
                    void (*body)(const BodyContext&), std::string* log = nullptr) {
  double cursor = 0.0;
  h.set_frame([&, body, log] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(800, 400));
    ImGui::Begin("Body", nullptr, ImGuiWindowFlags_NoSavedSettings);
    if (log) ImGui::LogToBuffer();
    body(BodyContext{w, ds, cursor, {}, w.laps});
    if (log) {
      *log = GImGui->LogBuffer.c_str();
      // The text is copied before this call because finishing the log empties its buffer.
      ImGui::LogFinish();
    }
    ImGui::End();
  });
  // Each frame overwrites the log, so it ends up holding the second frame's text alone.
  h.run(2);
}

TEST(LapBodies, ReportRowClickZoomsToItsLap) {
  English en;
  test::GuiHarness h;
  const Dataset ds = ramp();
  PlotWindow w = new_plot_window(3, "r", {new_plot_curve(ds, 0, CurveColor{})}, YLayout{});
  w.kind = WindowKind::LapReport;
  w.laps = {{1, 0, 40}, {2, 40, 100}};
  draw_in_window(h, w, ds, lap_report_ui);
  // The rows are 18 high and span the window; the last one drawn is the second lap's.
  std::vector<ImRect> lines;
  for (const auto& it : test::recorded_items())
    if (it.rect.GetHeight() == 18.0f && it.rect.GetWidth() >= 400.0f) lines.push_back(it.rect);
  // Stops here when rows are missing, since the next line indexes from the end of the list.
  ASSERT_GE(lines.size(), 2u);
  const ImRect row2 = lines[lines.size() - 1];
  h.click(row2.GetCenter());
  ASSERT_TRUE(w.zoom_all_request);
  EXPECT_EQ(*w.zoom_all_request, (XRange{40, 100}));
}

TEST(LapBodies, ReportWithoutLapsCoversTheFileAndWithoutDataShowsAHint) {
  English en;
  test::GuiHarness h;
  Dataset ds = ramp();
  PlotWindow w = new_plot_window(4, "r", {}, YLayout{});
  w.kind = WindowKind::LapReport;
  std::string log;
  draw_in_window(h, w, ds, lap_report_ui, &log);
  EXPECT_NE(log.find("the report covers the whole file"), std::string::npos) << log;
  // A single time stamp spans no range, and the body then shows its hint in place of the report.
  ds.time = {5.0};
  draw_in_window(h, w, ds, lap_report_ui, &log);
  EXPECT_NE(log.find("No data."), std::string::npos) << log;
}

TEST(LapBodies, TrendHintsThenClickOnALap) {
  English en;
  test::GuiHarness h;
  const Dataset ds = ramp();
  PlotWindow w = new_plot_window(5, "t", {}, YLayout{});
  w.kind = WindowKind::Trend;
  std::string log;
  draw_in_window(h, w, ds, lap_trend_ui, &log);
  EXPECT_NE(log.find("Drop channels here"), std::string::npos) << log;
  w.curves.push_back(new_plot_curve(ds, 0, CurveColor{}));
  // With a curve present, one lap alone still brings up the hint to define laps; the chart needs
  // the second lap added below.
  w.laps = {{1, 0, 40}};
  draw_in_window(h, w, ds, lap_trend_ui, &log);
  EXPECT_NE(log.find("Define laps"), std::string::npos) << log;
  w.laps = {{1, 0, 40}, {2, 40, 100}};
  draw_in_window(h, w, ds, lap_trend_ui);
  const auto area = h.rect_of("Body", "trend_area");
  ASSERT_TRUE(area);
  // Three quarters of the plot width is the second lap's slot.
  const float x0 = area->Min.x + 14.0f, x1 = area->Max.x - 14.0f;
  h.click(ImVec2(x0 + (x1 - x0) * 0.75f, area->GetCenter().y));
  ASSERT_TRUE(w.zoom_all_request);
  EXPECT_EQ(*w.zoom_all_request, (XRange{40, 100}));
}

// The read-out lines sit on backings painted after the points and lines of the trend.
TEST(LapBodies, TrendReadoutOnABackingAboveThePoints) {
  English en;
  test::GuiHarness h;
  const Dataset ds = ramp();
  PlotWindow w = new_plot_window(5, "t", {}, YLayout{});
  w.kind = WindowKind::Trend;
  w.curves.push_back(new_plot_curve(ds, 0, CurveColor{200, 50, 50, 255}));
  w.laps = {{1, 0, 30}, {2, 30, 60}, {3, 60, 100}};
  draw_in_window(h, w, ds, lap_trend_ui);
  // The curve has a colour of its own so that its vertices can be told from the rest by exact
  // match.
  const ImU32 curve = IM_COL32(200, 50, 50, 255), backing = to_u32(readout_backing_colour());
  // Untextured shapes take their texture coordinate from this white pixel, while glyphs point
  // elsewhere in the atlas. Comparing it keeps text in the curve's colour from counting as a
  // stroke.
  const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
  const ImVector<ImDrawVert>& v = ImGui::FindWindowByName("Body")->DrawList->VtxBuffer;
  int last_stroke = -1, first_backing = -1, backings = 0;
  // Vertices are appended as shapes are added, so a higher index means a shape added later.
  for (int i = 0; i < v.Size; ++i) {
    if (v[i].col == curve && v[i].uv.x == white.x && v[i].uv.y == white.y) last_stroke = i;
    if (v[i].col == backing) {
      if (first_backing < 0) first_backing = i;
      ++backings;
    }
  }
  ASSERT_GE(last_stroke, 0);
  // Without any backing, first_backing stays -1 and this fails too.
  EXPECT_GT(first_backing, last_stroke);
  EXPECT_GE(backings, 8);  // two rounded rectangles: the lap line and the value line
}

// A lap without a finite sample reads "NaN", as the other read-outs print it.
TEST(LapBodies, TrendReadsNaNForALapWithoutValues) {
  English en;
  test::GuiHarness h;
  Dataset ds = ramp();
  // Samples 40 to 100 lose their values, which is the whole second lap; the first lap ends at 39
  // and keeps all of its own.
  for (int i = 40; i <= 100; ++i) ds.channels[0].values[i] = NAN;
  PlotWindow w =
      new_plot_window(6, "t", {new_plot_curve(ds, 0, CurveColor{200, 200, 200, 255})}, YLayout{});
  w.kind = WindowKind::Trend;
  w.trend_stat = TrendStat::Max;
  w.laps = {{1, 0, 39}, {2, 40, 100}};
  draw_in_window(h, w, ds, lap_trend_ui);  // not hovered: the last lap is read
  // Reads the current draw data at each call, so the same helper serves before and after the mouse
  // moves.
  const auto painted = [&h] {
    return ::testing::PrintToString(test::painted_texts(h.draw_data()));
  };
  // The printed list puts quotes around each text, so the quotes here demand a whole text, not a
  // part of one.
  EXPECT_NE(painted().find("\"speedmax=NaN\""), std::string::npos) << painted();
  // The first lap, hovered, reads its maximum.
  const auto area = h.rect_of("Body", "trend_area");
  ASSERT_TRUE(area);
  // Two laps halve the plot width left between the 14-point margins (28 in all), so a quarter of
  // it is the middle of the first lap's slot.
  h.move_to(ImVec2(area->Min.x + 14.0f + (area->GetWidth() - 28.0f) * 0.25f, area->GetCenter().y),
            2);
  EXPECT_NE(painted().find("\"speedmax=39.000\""), std::string::npos) << painted();
}

}  // namespace
}  // namespace tv
