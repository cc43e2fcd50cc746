// The X/Y window drawn headless: curve lists, readout, fit and its table, box and key zoom,
// hover scrubbing, and the marker options.
#include <gtest/gtest.h>

#include <SDL_scancode.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/lang.h"
#include "editors/marker_options.h"
#include "instruments/instrument_kind.h"
#include "instruments/xy_plot.h"
#include "platform/clipboard.h"
#include "platform/plot_theme.h"
#include "support/draw_readback.h"
#include "support/gui_harness.h"

namespace tv {
void xy_plot_ui(const BodyContext& ctx);

namespace {

using test::GuiHarness;

// "speed" = t·10 at 10 Hz on the master axis; "lat" = 2·speed + 1 on the same axis; "fast" at
// 100 Hz on its own axis with the same law, so that pairing by index would be wrong.
Dataset recording() {
  Dataset ds;
  Channel speed, lat, fast;
  speed.name = "speed";
  speed.cal = ChannelCal{1.0, 0.0, " km/h "};
  lat.name = "lat";
  fast.name = "fast";
  for (int i = 0; i <= 100; ++i) {
    const double t = i * 0.1;
    ds.time.push_back(t);
    speed.values.push_back(t * 10.0);
    lat.values.push_back(2.0 * t * 10.0 + 1.0);
  }
  for (int i = 0; i <= 1000; ++i) {
    const double t = i * 0.01;
    if (!fast.time) fast.time.emplace();
    fast.time->push_back(t);
    fast.values.push_back(2.0 * t * 10.0 + 1.0);
  }
  ds.channels = {speed, lat, fast};
  return ds;
}

struct XyHost {
  XyHost() {
    UI_LANG.store(1);
    w = new_plot_window(1, "xy", {}, YLayout{YLayout::Kind::Overlay});
    w.kind = WindowKind::Xy;
    h.set_frame([this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(1000, 700));
      ImGui::Begin("host", nullptr,
                   ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
      xy_plot_ui(BodyContext{w, ds, cursor, {}, {}});
      ImGui::End();
      if (table) {
        ImGui::SetNextWindowPos(ImVec2(600, 500));
        ImGui::SetNextWindowSize(ImVec2(580, 290));
        ImGui::Begin("table", nullptr, ImGuiWindowFlags_NoSavedSettings);
        best_fit_table_ui(w, ds, clip);
        ImGui::End();
      }
    });
  }
  void add(std::size_t channel) {
    w.curves.push_back(new_plot_curve(ds, channel, {200, 100, 50, 255}));
  }

  GuiHarness h;
  Dataset ds = recording();
  PlotWindow w;
  double cursor = 0.0;
  bool table = false;
  std::string clip;
};

TEST(XyPlot, FirstYBecomesXAndOneCurveIsTheEmptyState) {
  XyHost x;
  x.add(0);
  x.h.run(2);
  EXPECT_TRUE(x.w.xy_x_curves.empty());
  EXPECT_EQ(x.w.curves.size(), 1u);
  x.add(1);
  x.h.run(1);
  ASSERT_EQ(x.w.xy_x_curves.size(), 1u);
  EXPECT_EQ(x.w.xy_x_curves[0].channel_index, 0u);
  ASSERT_EQ(x.w.curves.size(), 1u);
  EXPECT_EQ(x.w.curves[0].channel_index, 1u);
}

// The coefficients of a copied "y = +a·x^2 +b·x +c" (constant term first), read back as a
// spreadsheet would; empty when the text is not such an equation.
std::vector<double> equation_coefficients(const std::string& text) {
  std::vector<double> c;
  if (text.rfind("y = ", 0) != 0) return {};
  const char* p = text.c_str() + 4;
  while (*p && *p != '\n' && *p != '\t') {
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    if (end == p) return {};
    p = end;
    std::size_t power = 0;
    if (std::string_view(p).starts_with("·x")) {
      p += std::strlen("·x");
      power = 1;
      if (*p == '^') power = std::strtoul(p + 1, &end, 10), p = end;
    }
    if (c.size() <= power) c.resize(power + 1, 0.0);
    c[power] = v;
    while (*p == ' ') ++p;
  }
  return c;
}

// "rpm" from 1000 to 8000 and an "oil" temperature that follows it with a wobble, 70 s at 10 Hz.
Dataset rpm_and_oil() {
  Dataset ds;
  Channel rpm, oil;
  rpm.name = "rpm";
  oil.name = "oil";
  for (int i = 0; i <= 700; ++i) {
    ds.time.push_back(i * 0.1);
    const double r = 1000.0 + 10.0 * i;
    rpm.values.push_back(r);
    oil.values.push_back(20.0 + 15.0 * std::sin(r / 1500.0) + 0.4 * std::cos(i * 0.37));
  }
  ds.channels = {rpm, oil};
  return ds;
}

// Over an rpm-sized X the terms of a fit cancel over many decades: the copied equation has to
// give the fit's own values, to a millionth of the Y range, at every degree.
TEST(XyPlot, CopiedEquationReproducesTheFit) {
  XyHost x;
  Dataset& ds = x.ds;
  ds = rpm_and_oil();
  x.add(0);
  x.add(1);
  x.table = true;
  for (std::uint64_t degree = 1; degree <= 6; ++degree) {
    SCOPED_TRACE(degree);
    x.w.curves.back().best_fit = degree;
    x.clip.clear();
    x.h.run(3);
    x.h.click(x.h.center_of("table", "Copy"));
    const std::size_t eq = x.clip.find("y = ");
    ASSERT_NE(eq, std::string::npos) << x.clip;
    const std::vector<double> copied = equation_coefficients(x.clip.substr(eq));
    const auto fit = fit_polynomial(ds.channels[0].values, ds.channels[1].values, degree);
    ASSERT_TRUE(fit);
    ASSERT_EQ(copied.size(), fit->size()) << x.clip;
    double lo = INFINITY, hi = -INFINITY, worst = 0.0;
    for (double r = 1000.0; r <= 8000.0; r += 35.0) {
      const double want = polynomial_value(*fit, r);
      lo = std::min(lo, want), hi = std::max(hi, want);
      double got = 0.0;  // the plain sum of the terms, as a spreadsheet formula would do
      for (std::size_t k = 0; k < copied.size(); ++k) got += copied[k] * std::pow(r, k);
      worst = std::max(worst, std::fabs(got - want));
    }
    EXPECT_LE(worst, 1e-6 * (hi - lo)) << x.clip;
  }
}

// The coefficients window at its first size: a degree-6 equation wraps between its terms
// instead of running past the right edge, under the window's title, in both languages.
TEST(XyPlot, CoefficientsWindowWrapsTheEquation) {
  for (unsigned char lang : {0, 1}) {
    SCOPED_TRACE(static_cast<int>(lang));
    XyHost x;
    UI_LANG = lang;
    x.ds = rpm_and_oil();
    x.add(0);
    x.add(1);
    x.w.curves.back().best_fit = 6;
    x.w.fit_window_open = true;
    x.h.run(4);
    ImGuiWindow* win = ImGui::FindWindowByName("###bestfit1");
    ASSERT_TRUE(win && win->WasActive);
    const std::vector<test::PaintedText> runs = test::painted_text_runs(*win->DrawList);
    // The title (its "fi" pair of glyphs overlapping, it reads as two runs).
    EXPECT_TRUE(std::any_of(runs.begin(), runs.end(), [](const test::PaintedText& t) {
      return t.text.rfind("BestFit—coef", 0) == 0;
    }));
    // Whole lines of whole terms, each inside the window: every line but the first starts with
    // a sign, none ends inside a number.
    std::size_t lines = 0;
    for (const test::PaintedText& t : runs) {
      EXPECT_LE(t.box.Max.x, t.clip.z + 0.5f) << t.text;
      EXPECT_LE(t.box.Max.x, win->Rect().Max.x) << t.text;
      if (t.text.rfind("y=", 0) == 0)
        lines = 1;
      else if (lines > 0 && (t.text[0] == '+' || t.text[0] == '-'))
        ++lines;
      else if (lines > 0)
        break;
    }
    EXPECT_GE(lines, 2u);
    for (const test::PaintedText& t : runs) EXPECT_NE(t.text.back(), '.') << t.text;
  }
  UI_LANG = 1;
}

TEST(XyPlot, FitTableAndCopyOnEitherTimeAxis) {
  // "lat" shares X's time axis; "fast" is resampled onto it, so both fit y = 2x + 1.
  for (std::size_t y : {1u, 2u}) {
    SCOPED_TRACE(y);
    XyHost x;
    x.add(0);
    x.add(y);
    x.w.curves.back().best_fit = 1;
    x.table = true;
    x.h.run(3);
    x.h.click(x.h.center_of("table", "Copy"));
    const std::string label = x.ds.channels[y].name;
    const std::string head = label + "\t1\ty = ";
    ASSERT_EQ(x.clip.substr(0, head.size()), head) << x.clip;
    EXPECT_EQ(x.clip.back(), '\n');
    const std::vector<double> c = equation_coefficients(x.clip.substr(head.size() - 4));
    ASSERT_EQ(c.size(), 2u) << x.clip;
    EXPECT_NEAR(c[0], 1.0, 1e-9);
    EXPECT_NEAR(c[1], 2.0, 1e-9);
    // Switched off: the row goes, the message comes.
    x.w.curves.back().best_fit.reset();
    x.clip.clear();
    x.h.run(2);
    x.h.click(x.h.center_of("table", "Copy"));
    EXPECT_TRUE(x.clip.empty());
  }
}

TEST(XyPlot, ReadoutClickSelectsAndClears) {
  XyHost x;
  x.add(0);
  x.add(1);
  x.h.run(2);
  // The second readout line (the first Y curve), right-aligned at the plot's top right.
  const ImVec2 line(970, 8 + 6 + 17 + 8);
  x.h.click(line);
  EXPECT_EQ(x.w.selected_curve, std::optional<std::size_t>(0));
  x.h.click(line);
  EXPECT_FALSE(x.w.selected_curve.has_value());
}

TEST(XyPlot, BoxZoomUndoAndHoverScrub) {
  XyHost x;
  x.add(0);
  x.add(1);
  x.cursor = -1.0;
  x.h.run(2);
  // The line runs corner to corner; the middle of the plot lies on it.
  x.h.move_to(ImVec2(531, 320), 2);
  EXPECT_NE(x.cursor, -1.0);
  EXPECT_NEAR(x.cursor * 10.0, std::round(x.cursor * 10.0), 1e-9);  // a sample time
  x.h.drag(ImVec2(300, 200), ImVec2(306, 260), 1);
  EXPECT_TRUE(x.w.xy_zoom_undo.empty()) << "a box of 8 px or less";
  x.h.drag(ImVec2(300, 200), ImVec2(500, 400), 1);
  ASSERT_EQ(x.w.xy_zoom_undo.size(), 1u);
  const XyView before = x.w.xy_zoom_undo.back();
  x.h.run(1);
  x.h.move_to(ImVec2(531, 320), 1);
  x.h.press_key(SDL_SCANCODE_Z, {.ctrl = true});
  x.h.run(1);
  EXPECT_TRUE(x.w.xy_zoom_undo.empty());
  ASSERT_EQ(x.w.xy_zoom_redo.size(), 1u);
  EXPECT_LT(x.w.xy_zoom_redo.back().x_max - x.w.xy_zoom_redo.back().x_min,
            before.x_max - before.x_min);
}

// The vertices of the host's last frame whose alpha is `alpha`.
std::size_t vertices_with_alpha(unsigned alpha) {
  const ImDrawList* dl = ImGui::FindWindowByName("host")->DrawList;
  return static_cast<std::size_t>(
      std::count_if(dl->VtxBuffer.begin(), dl->VtxBuffer.end(),
                    [&](const ImDrawVert& v) { return v.col >> 24 == alpha; }));
}

TEST(XyPlot, GridModesDrawAndHandBackTheGraph) {
  const ImRect kInside(120, 60, 900, 600);  // well inside the plot, away from axes and readout
  XyHost x;
  if (!x.h.fonts_ok()) GTEST_SKIP() << "fonts missing";
  x.add(0);
  x.add(1);
  x.h.run(1);  // the first curve becomes X
  ASSERT_EQ(x.w.curves.size(), 1u);
  x.w.curves[0].hidden = true;  // the Y curve: no matter in the grid modes
  x.cursor = 1.0;               // the pair (10, 21)
  const ImU32 line = IM_COL32(200, 100, 50, 255);
  const ImU32 accent = to_u32(theme_colors().accent);
  for (XyMode m : {XyMode::Smooth, XyMode::Percent, XyMode::Graph}) {
    SCOPED_TRACE(static_cast<int>(m));
    x.w.xy_mode = m;
    x.h.run(2);
    ASSERT_NE(x.h.draw_data(), nullptr);
    EXPECT_GT(x.h.draw_data()->TotalVtxCount, 0);
    const ImDrawList& dl = *ImGui::FindWindowByName("host")->DrawList;
    std::vector<test::PaintedText> cells, cursor_share;
    for (const auto& t : test::painted_text_runs(dl)) {
      if (t.col == IM_COL32(200, 210, 224, 255)) cells.push_back(t);
      if (t.col == accent && t.text.starts_with("(") && t.text.ends_with("%)"))
        cursor_share.push_back(t);
    }
    // The plot holds no items in the grid modes, and the hidden curve draws no line in the graph.
    EXPECT_EQ(test::vertices_of_colour(dl, line, kInside), 0u);
    if (m == XyMode::Graph) {
      EXPECT_EQ(vertices_with_alpha(190), 0u);
      EXPECT_TRUE(cells.empty());
      EXPECT_TRUE(cursor_share.empty());
      continue;
    }
    // The cursor's pair: a ring of radius 6 with its cell's share 10 points right of and above it.
    const auto ring = test::bounds_of_colour(dl, IM_COL32(255, 255, 255, 255));
    ASSERT_TRUE(ring);
    EXPECT_NEAR(ring->GetWidth(), 14.0f, 2.0f);  // 6 and half the 2-point outline, each side
    ASSERT_EQ(cursor_share.size(), 1u);
    EXPECT_NEAR(cursor_share[0].box.Min.x, ring->GetCenter().x + 10.0f, 2.0f);
    EXPECT_NEAR(cursor_share[0].box.Max.y, ring->GetCenter().y - 10.0f, 3.0f);
    const std::string share = cursor_share[0].text.substr(1, cursor_share[0].text.size() - 3);
    if (m == XyMode::Smooth) {
      // Density cells at alpha 190 along the line, the fullest in the top colour; no cell text.
      EXPECT_GT(vertices_with_alpha(190), 4u * 36);  // a cell in every row at least
      EXPECT_TRUE(test::bounds_of_colour(dl, IM_COL32(224, 58, 58, 190)));
      EXPECT_TRUE(cells.empty());
    } else {
      // Each filled cell's share: together every pair, the cursor's cell among them; the line
      // crosses every column of the 12 × 9 grid.
      EXPECT_EQ(vertices_with_alpha(190), 0u);
      EXPECT_GE(cells.size(), 12u);
      double sum = 0.0;
      for (const auto& c : cells) sum += std::stod(c.text);
      EXPECT_NEAR(sum, 100.0, 0.05 * static_cast<double>(cells.size()));
      EXPECT_TRUE(std::any_of(cells.begin(), cells.end(), [&](const auto& c) {
        return c.text == share;
      })) << share;
    }
  }
  // Back in the graph the curve is drawn and the hover scrubs again.
  x.w.curves[0].hidden = false;
  x.h.run(1);
  EXPECT_GT(test::vertices_of_colour(*ImGui::FindWindowByName("host")->DrawList, line, kInside),
            20u);
  x.h.move_to(ImVec2(531, 320), 2);
  EXPECT_NE(x.cursor, 1.0);
}

// The density grid is counted once per key: frames, a moving cursor and a change of view mode
// to the same grid size reuse it; new values, another mode's grid or a new range count it anew.
TEST(XyPlot, DensityGridCountedOncePerKey) {
  XyHost x;
  x.add(0);
  x.add(1);
  x.w.xy_mode = XyMode::Smooth;
  x.h.run(3);
  EXPECT_EQ(xy_grid_counts_made(x.w), 1u);
  x.cursor = 7.0;
  x.h.run(3);
  EXPECT_EQ(xy_grid_counts_made(x.w), 1u) << "the cursor is no part of the key";
  const struct {
    const char* what;
    std::function<void(XyHost&)> change;
  } cases[] = {
      {"new Y values", [](XyHost& h) { ++h.w.curves[0].values_generation; }},
      {"Percent's coarser grid", [](XyHost& h) { h.w.xy_mode = XyMode::Percent; }},
      {"a wider X range", [](XyHost& h) { h.w.xy_x_curves[0].value_max += 5.0; }},
  };
  std::uint64_t expect = 1;
  for (const auto& c : cases) {
    c.change(x);
    x.h.run(3);
    EXPECT_EQ(xy_grid_counts_made(x.w), ++expect) << c.what;
  }
}

TEST(XyPlot, GridCellTextsAndCursorShare) {
  // Two constant channels: every pair in one cell.
  for (XyMode mode : {XyMode::Percent, XyMode::Smooth}) {
    SCOPED_TRACE(static_cast<int>(mode));
    XyHost x;
    if (!x.h.fonts_ok()) GTEST_SKIP() << "fonts missing";
    Channel a, b;
    a.name = "a";
    b.name = "b";
    a.values.assign(x.ds.time.size(), 0.5);
    b.values.assign(x.ds.time.size(), 0.3);
    x.ds.channels.push_back(a);
    x.ds.channels.push_back(b);
    x.add(3);
    x.add(4);
    x.w.xy_mode = mode;
    x.cursor = 2.0;
    x.h.run(2);
    const std::vector<std::string> texts = test::painted_texts(x.h.draw_data());
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "100.0"), mode == XyMode::Percent ? 1 : 0);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "(100.0%)"), 1);
  }
}

// A constant X and a constant Y have their ranges widened around their values: the one cell
// holding every pair is in the middle of the grid, not in a corner.
TEST(XyPlot, ConstantChannelsLandInTheMiddleCell) {
  XyHost x;
  if (!x.h.fonts_ok()) GTEST_SKIP() << "fonts missing";
  Channel a, b;
  a.name = "a";
  b.name = "b";
  a.values.assign(x.ds.time.size(), 10.0);
  b.values.assign(x.ds.time.size(), -20.0);
  x.ds.channels.push_back(a);
  x.ds.channels.push_back(b);
  x.add(3);
  x.add(4);
  x.w.xy_mode = XyMode::Percent;
  x.h.run(2);
  std::vector<test::PaintedText> cells;
  for (const test::PaintedText& r : test::painted_text_runs(x.h.draw_data()))
    if (r.text == "100.0") cells.push_back(r);
  ASSERT_EQ(cells.size(), 1u);
  // The host is 1000 × 700; 12 × 9 cells, the pairs in column 6 and row 4.
  EXPECT_GT(cells[0].box.Min.x, 400.0f);
  EXPECT_LT(cells[0].box.Min.x, 650.0f);
  EXPECT_GT(cells[0].box.Min.y, 200.0f);
  EXPECT_LT(cells[0].box.Min.y, 500.0f);
}

// Horizontal lines of one colour: the vertices of that colour grouped by their y (within 4
// points), each group's centre and its extent in x.
struct Stroke {
  float at = 0.0f, from = 0.0f, to = 0.0f;
};
std::vector<Stroke> horizontal_strokes(const ImDrawData* d, ImU32 col) {
  std::vector<ImVec2> pts;
  for (int l = 0; d && l < d->CmdListsCount; ++l)
    for (const ImDrawVert& v : d->CmdLists[l]->VtxBuffer)
      if (v.col == col) pts.push_back(v.pos);
  std::sort(pts.begin(), pts.end(), [](ImVec2 a, ImVec2 b) { return a.y < b.y; });
  std::vector<Stroke> out;
  for (std::size_t i = 0; i < pts.size();) {
    std::size_t j = i;
    float lo = pts[i].x, hi = pts[i].x;
    while (j + 1 < pts.size() && pts[j + 1].y - pts[j].y < 4.0f) {
      ++j;
      lo = std::min(lo, pts[j].x), hi = std::max(hi, pts[j].x);
    }
    if (pts[j].y - pts[i].y < 4.0f) out.push_back({(pts[i].y + pts[j].y) / 2, lo, hi});
    i = j + 1;
  }
  return out;
}

TEST(XyPlot, LaneSeparatorsAndMarginAxes) {
  // Three Y curves in their own colours; the host's content starts at (8, 8).
  const ImU32 cols[3] = {IM_COL32(250, 10, 10, 255), IM_COL32(10, 250, 10, 255),
                         IM_COL32(10, 10, 250, 255)};
  // The Lab theme draws no grid, whose lines share the separators' colour.
  const unsigned char theme = UI_THEME.exchange(static_cast<unsigned char>(Theme::Lab));
  for (YLayout::Kind kind : {YLayout::Kind::Lanes, YLayout::Kind::Overlay}) {
    SCOPED_TRACE(static_cast<int>(kind));
    XyHost x;
    x.add(0);
    for (std::size_t c : {1u, 2u, 1u}) x.add(c);
    for (int i = 0; i < 3; ++i)
      x.w.curves[i + 1].color = {static_cast<std::uint8_t>(cols[i] & 0xFF),
                                 static_cast<std::uint8_t>((cols[i] >> 8) & 0xFF),
                                 static_cast<std::uint8_t>((cols[i] >> 16) & 0xFF), 255};
    x.w.y_layout = YLayout{kind};
    x.h.run(2);
    const ImDrawData* d = x.h.draw_data();
    const bool lanes = kind == YLayout::Kind::Lanes;
    // Lanes: separators at the band edges 1/3 and 2/3 of the view -0.02 … 1.02 whose top is
    // the plot's top. Overlay: none.
    std::vector<float> seps;
    for (const Stroke& t : horizontal_strokes(d, to_u32(theme_colors().grid_major)))
      if (t.to - t.from > 300.0f) seps.push_back(t.at);
    if (!lanes) {
      EXPECT_TRUE(seps.empty());
    } else {
      EXPECT_EQ(seps.size(), 2u);
    }
    if (lanes && seps.size() == 2) {
      const float h = (seps[1] - seps[0]) * 3.0f * 1.04f;
      const float bottom = seps[1] + (1.0f / 3.0f + 0.02f) / 1.04f * h;
      EXPECT_NEAR(bottom - h, 8.0f, 0.5f);
    }
    // The margin: 58 points in lanes (every axis on its right edge), 3 × 52 + 6 = 162 in overlay
    // (one axis per curve, evenly spaced); the margin's edge line one point inside it.
    const float margin = lanes ? 58.0f : 162.0f, edge = 8.0f + margin + 1.0f;
    float edge_top = 1e9f, edge_bottom = -1e9f;
    for (int l = 0; l < d->CmdListsCount; ++l)
      for (const ImDrawVert& v : d->CmdLists[l]->VtxBuffer)
        if (v.col == to_u32(theme_colors().muted) && std::fabs(v.pos.x - edge) < 2.0f)
          edge_top = std::min(edge_top, v.pos.y), edge_bottom = std::max(edge_bottom, v.pos.y);
    const bool edge_line = edge_bottom - edge_top > 300.0f;
    EXPECT_TRUE(edge_line);
    for (int i = 0; i < 3; ++i) {
      float right = -1.0f;  // the ticks' right end: the curve's axis
      for (int l = 0; l < d->CmdListsCount; ++l)
        for (const ImDrawVert& v : d->CmdLists[l]->VtxBuffer)
          if (v.col == cols[i] && v.pos.x < edge + 1.2f) right = std::max(right, v.pos.x);
      const float axis = lanes ? edge : 8.0f + (margin - 4.0f) / 3.0f * static_cast<float>(i + 1);
      EXPECT_NEAR(right, axis, 0.6f) << i;  // the toolkit's lines reach half a point past their end
    }
  }
  UI_THEME.store(theme);
}

TEST(XyPlot, MarkerOptionsGreyedWhilePointsAreOff) {
  UI_LANG.store(1);
  for (bool enabled : {false, true}) {
    GuiHarness h;
    MarkerShape shape = MarkerShape::Circle;
    float radius = 2.0f;
    bool filled = true;
    h.set_frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::Begin("m", nullptr, ImGuiWindowFlags_NoSavedSettings);
      point_marker_options(enabled, shape, radius, filled);
      ImGui::End();
    });
    h.run(2);
    h.click(h.center_of("m", "■ Square"));
    h.click(h.center_of("m", "Filled"));
    EXPECT_EQ(shape, enabled ? MarkerShape::Square : MarkerShape::Circle);
    EXPECT_EQ(filled, !enabled);
  }
}

// The settings menu of the X/Y window drawn in a plain window: its submenus open on a click.
struct XyMenuHost {
  XyMenuHost() {
    UI_LANG.store(1);
    w = new_plot_window(1, "xy", {}, YLayout{YLayout::Kind::Overlay});
    w.kind = WindowKind::Xy;
    w.xy_x_curves.push_back(new_plot_curve(ds, 0, {250, 20, 20, 255}));
    w.curves.push_back(new_plot_curve(ds, 1, {20, 250, 20, 255}));
    h.set_frame([this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::Begin("m", nullptr, ImGuiWindowFlags_NoSavedSettings);
      xy_settings_ui(w, ds, XyView{0.0, 1.0, -0.02, 1.02}, {0.0, 100.0});
      ImGui::End();
    });
    h.run(2);
  }
  // The id of a widget in the submenu open at `depth`, under an integer id when given.
  ImGuiID menu_id(int depth, const std::string& label, std::optional<int> pushed = {}) const {
    const std::string name = fmt::format("##Menu_{:02d}", depth);
    ImGuiWindow* win = ImGui::FindWindowByName(name.c_str());
    if (!win) return 0;
    ImGuiID seed = win->ID;
    if (pushed) seed = ImHashData(&*pushed, sizeof(int), seed);
    return ImHashStr(label.c_str(), 0, seed);  // labels hold slashes: no path split
  }
  std::optional<ImRect> menu_button(const std::string& label) const {
    ImGuiWindow* win = ImGui::FindWindowByName("m");
    return win ? h.rect_of(ImHashStr(label.c_str(), 0, win->ID)) : std::nullopt;
  }
  ImVec2 open_at(const std::string& label) const {
    const auto r = menu_button(label);
    return r ? r->GetCenter() : ImVec2(-10000, -10000);
  }
  // Whether a vertex of colour `col` lies inside `r` in the last frame.
  bool painted_in(const ImRect& r, ImU32 col) {
    const ImDrawData* d = h.draw_data();
    for (int l = 0; d && l < d->CmdListsCount; ++l)
      for (const ImDrawVert& v : d->CmdLists[l]->VtxBuffer)
        if (v.col == col && r.Contains(v.pos)) return true;
    return false;
  }
  std::vector<std::string> texts() { return test::painted_texts(h.draw_data()); }
  // Whether the texts painted, run after run, hold `text` (spaces left out; a slanted glyph may
  // split a run in two).
  bool shows(const std::string& text) {
    std::string all;
    for (const std::string& t : texts()) all += t;
    return all.find(text) != std::string::npos;
  }

  GuiHarness h;
  Dataset ds = recording();
  PlotWindow w;
};

TEST(XyPlot, SettingsMenusEntriesColoursAndNotes) {
  XyMenuHost x;
  if (!x.h.fonts_ok()) GTEST_SKIP() << "fonts missing";
  // The X axis entry in the X curve's colour; its menu: "Channel →", then the colour row.
  const std::string x_entry = "X axis — speed [km/h]";
  const auto x_rect = x.menu_button(x_entry);
  ASSERT_TRUE(x_rect);
  EXPECT_TRUE(x.painted_in(*x_rect, IM_COL32(250, 20, 20, 255)));
  x.h.click(x_rect->GetCenter());
  x.h.run(1);
  const auto chan = x.h.rect_of(x.menu_id(0, "Channel →"));
  const auto colour = x.h.rect_of(ImHashStr("##ColorButton", 0, x.menu_id(0, "##color")));
  ASSERT_TRUE(chan && colour);
  EXPECT_LT(chan->Max.y, colour->Min.y);
  EXPECT_TRUE(x.painted_in(*colour, IM_COL32(250, 20, 20, 255)));

  // The Y list: "● lat" in the curve's colour, a separator, then "Add a Y channel…".
  x.h.click(x.open_at("Y channels"));
  x.h.run(1);
  const auto y_rect = x.h.rect_of(x.menu_id(0, "● lat", 0));
  const auto add = x.h.rect_of(x.menu_id(0, "Add a Y channel…"));
  ASSERT_TRUE(y_rect && add);
  EXPECT_TRUE(x.painted_in(*y_rect, IM_COL32(20, 250, 20, 255)));
  const ImRect gap(ImVec2(add->Min.x, y_rect->Max.y), ImVec2(add->Max.x, add->Min.y));
  EXPECT_TRUE(x.painted_in(gap, ImGui::GetColorU32(ImGuiCol_Separator)));

  // A new Y curve takes palette entry (Y count + X count) mod 8: with two X curves, 3 then 4.
  x.w.xy_x_curves.push_back(x.w.xy_x_curves.front());
  for (std::size_t entry : {3u, 4u}) {
    x.h.click(ImVec2(1100, 750));  // closes the menus
    x.h.click(x.open_at("Y channels"));
    const auto add_now = x.h.rect_of(x.menu_id(0, "Add a Y channel…"));
    ASSERT_TRUE(add_now);
    x.h.move_to(add_now->GetCenter(), 4);  // a submenu of a menu opens on hover
    ImGuiWindow* list = nullptr;
    for (ImGuiWindow* win : ImGui::GetCurrentContext()->Windows)
      if (std::string(win->Name).find("##chan_picker_list") != std::string::npos && win->Active)
        list = win;
    ASSERT_NE(list, nullptr);
    x.h.click(ImVec2(list->InnerRect.Min.x + 10, list->InnerRect.Min.y + 6));
    const Rgba c = theme_colors().palette[entry];
    ASSERT_EQ(x.w.curves.size(), entry - 1);
    EXPECT_EQ(x.w.curves.back().color, (CurveColor{c.r, c.g, c.b, c.a}));
  }
  x.h.click(ImVec2(1100, 750));

  // Mode: its note under the three modes.
  x.h.click(x.open_at("Mode"));
  x.h.run(1);
  EXPECT_TRUE(x.shows("Smooth/Percent:firstX/Ypaironly"));
  // Points: the hover text of the scatter switch.
  x.h.click(x.open_at("Points"));
  x.h.run(1);
  x.h.move_to(x.h.rect_of(x.menu_id(0, "Scatter (points)"))->GetCenter(), 3);
  EXPECT_TRUE(x.shows("Drawsthe(x,y)pairsasunconnectedpoints"));
  // Zoom: the three commands with their keys, and the note.
  x.h.click(x.open_at("Zoom"));
  x.h.run(1);
  for (const char* item : {"Zoom max  (Home)", "Zoom undo  (Ctrl+Z)", "Zoom redo  (Ctrl+Y)"})
    EXPECT_TRUE(x.h.rect_of(x.menu_id(0, item))) << item;
  EXPECT_TRUE(x.shows("Box:right-drag—+/−:zoom"));
}

TEST(XyPlot, ZoomEntriesInFrench) {
  XyMenuHost x;
  UI_LANG.store(0);
  x.h.run(1);
  x.h.click(x.open_at("Zoom"));
  x.h.run(1);
  for (const char* item :
       {"Tout afficher  (Début)", "Annuler le zoom  (Ctrl+Z)", "Rétablir le zoom  (Ctrl+Y)"})
    EXPECT_TRUE(x.h.rect_of(x.menu_id(0, item))) << item;
  x.h.click(x.open_at("Canaux Y"));
  x.h.run(1);
  EXPECT_TRUE(x.h.rect_of(x.menu_id(0, "Ajouter un canal Y…")));
  UI_LANG.store(1);
}

// The grid modes title their Y axis with the Y channel, and no tick label leaves the plot's
// frame (the top tick sits on the frame's top edge in Smooth mode).
TEST(XyPlot, GridModesTitleTheYAxisAndKeepTheirTickLabels) {
  for (XyMode mode : {XyMode::Smooth, XyMode::Percent}) {
    SCOPED_TRACE(static_cast<int>(mode));
    XyHost x;
    if (!x.h.fonts_ok()) GTEST_SKIP() << "fonts missing";
    x.add(0);
    x.add(1);
    x.w.xy_mode = mode;
    x.h.run(3);
    const std::vector<std::string> texts = test::painted_texts(x.h.draw_data());
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "lat"), 1);
    const ImU32 axis = to_u32(theme_colors().muted);
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    float top = 1e9f;
    const ImDrawData* d = x.h.draw_data();
    for (int l = 0; l < d->CmdListsCount; ++l)
      for (const ImDrawVert& v : d->CmdLists[l]->VtxBuffer)
        if (v.col == axis && (v.uv.x != white.x || v.uv.y != white.y)) top = std::min(top, v.pos.y);
    EXPECT_GE(top, 8.0f);  // the host's content, and the plot's frame, start at y = 8
  }
}

}  // namespace
}  // namespace tv
