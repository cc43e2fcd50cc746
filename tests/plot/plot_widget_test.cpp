#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/plot_widget.h"
#include "support/gui_harness.h"

namespace tv {
namespace {

using test::GuiHarness;

// The harness with a borderless host window over the whole display.
class Ui {
 public:
  Ui() { h.io().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset; }
  void frame(const std::function<void()>& body) {
    h.set_frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(h.io().DisplaySize);
      ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                        ImGuiWindowFlags_NoSavedSettings);
      body();
      ImGui::End();
    });
    h.run();
  }
  void mouse(float x, float y, bool down = false, bool right = false) {
    h.io().MousePos = ImVec2(x, y);
    h.io().MouseDown[0] = down;
    h.io().MouseDown[1] = right;
  }
  ImGuiIO& io() { return h.io(); }
  // The host window's draw list of the last frame.
  const ImDrawList* draw_list() {
    ImDrawData* d = h.draw_data();
    ImGuiWindow* w = ImGui::FindWindowByName("host");
    for (int i = 0; d && w && i < d->CmdListsCount; ++i)
      if (d->CmdLists[i] == w->DrawList) return d->CmdLists[i];
    return nullptr;
  }
  GuiHarness h;
};

TEST(PlotGeometry, TicksFollowOneTwoFive) {
  struct Case {
    double lo, hi, n, step;
    int decimals;
  } cases[] = {
      {0.0, 10.0, 5.0, 2.0, 0},  {0.0, 1.0, 10.0, 0.1, 1},     {0.0, 7.0, 3.0, 5.0, 0},
      {-3.0, 3.0, 6.0, 1.0, 0},  {100.0, 100.05, 5.0, 0.01, 2}, {0.0, 2e6, 4.0, 5e5, 0},
  };
  for (const Case& c : cases) {
    const AxisTicks t = axis_ticks(c.lo, c.hi, c.n);
    EXPECT_DOUBLE_EQ(t.step, c.step) << c.lo << " " << c.hi;
    EXPECT_EQ(t.decimals, c.decimals) << c.lo << " " << c.hi;
    ASSERT_FALSE(t.major.empty());
    EXPECT_GE(t.major.front(), c.lo - 1e-9);
    EXPECT_LE(t.major.back(), c.hi + 1e-9);
  }
  EXPECT_EQ(format_tick(-1e-17, 2), "0.00");
  EXPECT_TRUE(axis_ticks(1.0, 1.0, 5).major.empty());
  EXPECT_TRUE(axis_ticks(0.0, NAN, 5).major.empty());
}

TEST(PlotGeometry, DashesRunOnAcrossVertices) {
  // An L of 9 + 9 points, dash 4 and gap 2: dashes 0-4, 6-10 (around the corner), 12-16.
  const ScreenPt line[] = {{0, 0}, {9, 0}, {9, 9}};
  std::vector<std::vector<ScreenPt>> dashes;
  dash_polyline(line, 4.0f, 2.0f, [&](std::span<const ScreenPt> d) { dashes.emplace_back(d.begin(), d.end()); });
  ASSERT_EQ(dashes.size(), 3u);
  EXPECT_EQ(dashes[0].front(), (ScreenPt{0, 0}));
  EXPECT_EQ(dashes[0].back(), (ScreenPt{4, 0}));
  ASSERT_EQ(dashes[1].size(), 3u);  // bends at the corner
  EXPECT_EQ(dashes[1][0], (ScreenPt{6, 0}));
  EXPECT_EQ(dashes[1][1], (ScreenPt{9, 0}));
  EXPECT_EQ(dashes[1][2], (ScreenPt{9, 1}));
  EXPECT_EQ(dashes[2].front(), (ScreenPt{9, 3}));
  EXPECT_EQ(dashes[2].back(), (ScreenPt{9, 7}));
}

TEST(PlotGeometry, PolylinesBreakAtNaNAndAtTheClipEdge) {
  const PlotTransform t{{0, 0, 100, 100}, {{0, 10}, {0, 10}}};
  std::vector<ScreenPt> scratch;
  std::vector<std::vector<ScreenPt>> out;
  auto collect = [&](std::span<const ScreenPt> p) { out.emplace_back(p.begin(), p.end()); };
  // NaN value and NaN time both break; a lone point between breaks draws nothing.
  const PlotXY a[] = {{0, 1}, {1, 2}, {2, NAN}, {3, 3}, {NAN, 4}, {5, 5}, {6, 6}};
  build_polylines(a, t, t.rect, scratch, collect);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].size(), 2u);
  EXPECT_EQ(out[1].size(), 2u);
  // Leaving the rectangle and coming back makes two clipped pieces ending on its edge.
  out.clear();
  const PlotXY b[] = {{1, 5}, {5, 50}, {9, 5}};
  build_polylines(b, t, t.rect, scratch, collect);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_NEAR(out[0].back().y, 0.0f, 1e-3);
  EXPECT_NEAR(out[1].front().y, 0.0f, 1e-3);
  // Far outside (huge values) gives nothing and no overflow.
  out.clear();
  const PlotXY c[] = {{1, 1e300}, {2, -1e300}, {3, 1e300}};
  build_polylines(c, t, t.rect, scratch, collect);
  for (const auto& p : out)
    for (const ScreenPt& s : p) EXPECT_TRUE(s.y >= -1e-3f && s.y <= 100.001f);
}

TEST(PlotGeometry, ColumnSpansCoverTheLineInEachPixelColumn) {
  // One screen point per unit on both axes; screen y = 100 - y.
  const PlotTransform t{{0, 0, 100, 100}, {{0, 100}, {0, 100}}};
  std::vector<ColumnSpan> out;
  // Several points in one column, then a segment into the next.
  const PlotXY a[] = {{10.2, 10}, {10.5, 30}, {10.8, 20}, {11.5, 20}};
  ASSERT_TRUE(build_column_spans(a, t, t.rect, out));
  EXPECT_EQ(out, (std::vector<ColumnSpan>{{10.2f, 11, 70, 90}, {11, 11.5f, 80, 80}}));
  // A segment over several columns gives each its own part of it.
  const PlotXY b[] = {{20, 0}, {23, 30}};
  ASSERT_TRUE(build_column_spans(b, t, t.rect, out));
  EXPECT_EQ(out, (std::vector<ColumnSpan>{{20, 21, 90, 100}, {21, 22, 80, 90}, {22, 23, 70, 80}, {23, 23, 70, 70}}));
  // NaN values and times break the line: nothing joins the pieces across the gap.
  const PlotXY c[] = {{30, 10}, {30.5, 20}, {31, NAN}, {32, 50}, {32.5, 60}, {NAN, 1}, {34, 1}};
  ASSERT_TRUE(build_column_spans(c, t, t.rect, out));
  EXPECT_EQ(out, (std::vector<ColumnSpan>{{30, 30.5f, 80, 90}, {32, 32.5f, 40, 50}, {34, 34, 99, 99}}));
  // Spans are clipped: Y to the rectangle, columns outside it dropped, huge values harmless.
  const PlotXY d[] = {{98.5, 50}, {99.5, 1e300}, {150, -1e300}};
  ASSERT_TRUE(build_column_spans(d, t, t.rect, out));
  ASSERT_FALSE(out.empty());
  for (const ColumnSpan& s : out) {
    EXPECT_TRUE(s.x0 >= 0 && s.x1 <= 100 && s.x0 <= s.x1);
    EXPECT_TRUE(s.lo >= 0 && s.hi <= 100 && s.lo <= s.hi);
  }
  EXPECT_EQ(out.front(), (ColumnSpan{98.5f, 99, 0, 50}));
  // X going backwards (an X-Y curve) is refused, also across a break.
  const PlotXY e[] = {{5, 1}, {6, 2}, {4, 3}};
  const PlotXY f[] = {{5, 1}, {6, 2}, {6, NAN}, {4, 3}, {5, 3}};
  EXPECT_FALSE(build_column_spans(e, t, t.rect, out));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(build_column_spans(f, t, t.rect, out));
}

TEST(PlotGeometry, ColumnRunsKeepFirstLowestHighestAndLast) {
  // Column 10: first, then the highest before the lowest, then the last; column 11 one point;
  // column 12 a falling run (the lowest is the last, the highest the first).
  const ScreenPt a[] = {{10.1f, 5}, {10.2f, 9}, {10.3f, 7}, {10.5f, 1}, {10.9f, 4},
                        {11.5f, 3}, {12.0f, 8}, {12.5f, 6}, {12.9f, 2}};
  std::vector<ScreenPt> out;
  merge_column_runs(a, out);
  EXPECT_EQ(
      out,
      (std::vector<ScreenPt>{
          {10.1f, 5}, {10.2f, 9}, {10.5f, 1}, {10.9f, 4}, {11.5f, 3}, {12.0f, 8}, {12.9f, 2}}));
  // A dense zigzag: fewer points, each column's extremes and both ends kept, in order.
  std::vector<ScreenPt> zig;
  for (int i = 0; i < 5000; ++i)
    zig.push_back({static_cast<float>(i) * 0.013f, static_cast<float>((i * 7919) % 97)});
  merge_column_runs(zig, out);
  EXPECT_LT(out.size(), zig.size() / 10);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.front(), zig.front());
  EXPECT_EQ(out.back(), zig.back());
  auto extremes = [](const std::vector<ScreenPt>& p) {
    std::map<int, std::pair<float, float>> m;
    for (const ScreenPt& q : p) {
      auto [it, fresh] = m.try_emplace(static_cast<int>(std::floor(q.x)), q.y, q.y);
      it->second = {std::min(it->second.first, q.y), std::max(it->second.second, q.y)};
    }
    return m;
  };
  EXPECT_EQ(extremes(out), extremes(zig));
  std::size_t j = 0;  // a subsequence of the input
  for (const ScreenPt& q : zig)
    if (j < out.size() && q == out[j]) ++j;
  EXPECT_EQ(j, out.size());
}

class PlotWidget : public ::testing::Test {
 protected:
  Ui ui;
  PlotOptions opt;
  PlotResponse resp;
  std::vector<PlotXY> ramp{{0, 0}, {10, 5}, {20, 10}};
  std::optional<PlotRange> fixed_y;  // else Y fits the visible points

  PlotWidget() {
    opt.default_bounds = {{0, 100}, {-1, 1}};
    opt.show_y_axis = false;
  }

  void draw(const char* id = "p", float w = 400, float h = 200) {
    ui.frame([&] { one(id, w, h); });
  }
  void one(const char* id, float w, float h) {
    begin_plot(id, w, h, opt);
    if (fixed_y) plot_set_y(fixed_y->min, fixed_y->max);
    plot_line("ramp", ramp, {});
    resp = end_plot();
  }
  ScreenPt centre() const {
    const ScreenRect& r = resp.transform.rect;
    return {(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2};
  }
};

TEST_F(PlotWidget, AutoBoundsFitTheItemsAndTransformsRoundTrip) {
  draw();
  const PlotBounds b = resp.transform.bounds;
  EXPECT_NEAR(b.x.min, -1.0, 1e-9);  // 5 % margins
  EXPECT_NEAR(b.x.max, 21.0, 1e-9);
  EXPECT_NEAR(b.y.min, -0.5, 1e-9);
  EXPECT_NEAR(b.y.max, 10.5, 1e-9);
  const PlotTransform& t = resp.transform;
  EXPECT_FLOAT_EQ(t.screen_x(b.x.min), t.rect.x0);
  EXPECT_FLOAT_EQ(t.screen_y(b.y.min), t.rect.y1);  // y grows upwards
  const PlotXY p = t.to_plot(t.to_screen({7.25, 3.5}));
  EXPECT_NEAR(p.x, 7.25, 1e-4);
  EXPECT_NEAR(p.y, 3.5, 1e-4);
  EXPECT_EQ(resp.frame.width(), 400.0f);
  EXPECT_LT(t.rect.y1, resp.frame.y1);  // the X axis takes the bottom
}

TEST_F(PlotWidget, PrimaryDragPansXOnly) {
  fixed_y = PlotRange{-2, 2};
  draw();
  const PlotBounds before = resp.transform.bounds;
  const double per_point = resp.transform.x_per_point();
  const ScreenPt c = centre();
  ui.mouse(c.x, c.y);
  draw();
  ui.mouse(c.x, c.y, true);
  draw();
  for (int i = 1; i <= 10; ++i) {
    ui.mouse(c.x + 10.0f * i, c.y + 5.0f * i, true);
    draw();
    EXPECT_TRUE(resp.dragged);
  }
  ui.mouse(c.x + 100.0f, c.y + 50.0f, false);
  draw();
  EXPECT_FALSE(resp.clicked);
  const PlotBounds after = resp.transform.bounds;
  EXPECT_NEAR(after.x.min, before.x.min - 100.0 * per_point, 1e-6);
  EXPECT_NEAR(after.x.span(), before.x.span(), 1e-9);
  EXPECT_EQ(after.y, before.y);
}

TEST_F(PlotWidget, ClickWithoutMovementIsAClick) {
  draw();
  const ScreenPt c = centre();
  ui.mouse(c.x, c.y);
  draw();
  ui.mouse(c.x, c.y, true);
  draw();
  EXPECT_FALSE(resp.clicked);
  ui.mouse(c.x, c.y, false);
  draw();
  EXPECT_TRUE(resp.clicked);
  ASSERT_TRUE(resp.pointer);
  EXPECT_NEAR(resp.pointer->x, 10.0, 0.1);
}

TEST_F(PlotWidget, WheelZoomKeepsThePointAndScrollPans) {
  opt.wheel_scroll = false;
  draw();
  const ScreenPt at{resp.transform.rect.x0 + 100.0f, centre().y};
  ui.mouse(at.x, at.y);
  draw();
  const PlotBounds before = resp.transform.bounds;
  const double under = resp.transform.plot_x(at.x);
  ui.io().MouseWheel = 2.0f;
  draw();
  EXPECT_TRUE(resp.bounds_changed_by_user);
  EXPECT_NEAR(resp.transform.bounds.x.span(), before.x.span() * std::exp(-0.2), 1e-9);
  EXPECT_NEAR(resp.transform.plot_x(at.x), under, 1e-9);
  EXPECT_LT(resp.transform.bounds.y.span(), before.y.span());

  // Zoom switched off, scroll on: the wheel moves X by a tenth of the span per notch.
  opt.wheel_zoom = false;
  opt.wheel_scroll = true;
  const PlotBounds b2 = resp.transform.bounds;
  ui.io().MouseWheel = 1.0f;
  draw();
  EXPECT_NEAR(resp.transform.bounds.x.min, b2.x.min - 0.1 * b2.x.span(), 1e-9);
  EXPECT_EQ(resp.transform.bounds.y, b2.y);
}

TEST_F(PlotWidget, DoubleClickRestoresAutoBoundsAfterAnExplicitSet) {
  ui.frame([&] {
    begin_plot("p", 400, 200, opt);
    plot_set_x(40, 50);
    plot_line("ramp", ramp, {});
    resp = end_plot();
  });
  EXPECT_EQ(resp.transform.bounds.x, (PlotRange{40, 50}));
  draw();  // no set: the range is remembered, not fitted again
  EXPECT_EQ(resp.transform.bounds.x, (PlotRange{40, 50}));
  const ScreenPt c = centre();
  for (bool down : {false, true, false, true, false}) {
    ui.mouse(c.x, c.y, down);
    draw();
  }
  EXPECT_NEAR(resp.transform.bounds.x.min, -1.0, 1e-9);
}

TEST_F(PlotWidget, BoxZoomWithTheSecondaryButton) {
  opt.zoom_y = false;
  fixed_y = PlotRange{-2, 2};
  draw();
  const PlotTransform t = resp.transform;
  const ScreenPt a{t.rect.x0 + 200, t.rect.y0 + 20}, b{t.rect.x0 + 100, t.rect.y0 + 80};
  ui.mouse(a.x, a.y, false, false);
  draw();
  ui.mouse(a.x, a.y, false, true);
  draw();
  EXPECT_TRUE(resp.secondary_drag_started);
  ui.mouse(b.x, b.y, false, true);
  draw();
  EXPECT_TRUE(resp.secondary_dragging);
  ui.mouse(b.x, b.y, false, false);
  draw();
  EXPECT_TRUE(resp.secondary_drag_stopped);
  EXPECT_NEAR(resp.transform.bounds.x.min, t.plot_x(b.x), 1e-9);  // right to left works too
  EXPECT_NEAR(resp.transform.bounds.x.max, t.plot_x(a.x), 1e-9);
  EXPECT_EQ(resp.transform.bounds.y, t.bounds.y);
}

TEST_F(PlotWidget, LinkedXFollowsTheLastChangeAndYStaysOwn) {
  opt.link_x_group = "g";
  PlotResponse ra, rb;
  std::vector<PlotXY> other{{0, 100}, {50, 300}};
  auto both = [&] {
    ui.frame([&] {
      begin_plot("a", 400, 200, opt);
      plot_line("ramp", ramp, {});
      ra = end_plot();
      begin_plot("b", 400, 200, opt);
      plot_line("other", other, {});
      rb = end_plot();
    });
  };
  both();
  both();
  // b's auto X published last on the first frame; a follows it.
  EXPECT_EQ(ra.transform.bounds.x, rb.transform.bounds.x);
  EXPECT_NE(ra.transform.bounds.y, rb.transform.bounds.y);
  // Pan a: b takes a's range in the same frame, since it is drawn after a.
  const ScreenRect r = ra.transform.rect;
  const ScreenPt c{(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2};
  ui.mouse(c.x, c.y);
  both();
  ui.mouse(c.x, c.y, true);
  both();
  ui.mouse(c.x + 40, c.y, true);
  both();
  ui.mouse(c.x + 40, c.y, false);
  both();
  EXPECT_EQ(ra.transform.bounds.x, rb.transform.bounds.x);
  const PlotBounds by = rb.transform.bounds;
  // b set explicitly after that: a follows at its next begin.
  ui.frame([&] {
    begin_plot("a", 400, 200, opt);
    ra = end_plot();
    begin_plot("b", 400, 200, opt);
    plot_set_x(3, 4);
    rb = end_plot();
  });
  both();
  EXPECT_EQ(ra.transform.bounds.x, (PlotRange{3, 4}));
  EXPECT_EQ(rb.transform.bounds.y, by.y);
}

TEST_F(PlotWidget, LinkedCursorShowsInTheOtherPlot) {
  opt.cursor_group = "c";
  opt.linked_cursor_color = 0xFF00FF00;
  PlotResponse ra, rb;
  auto both = [&] {
    ui.frame([&] {
      begin_plot("a", 400, 100, opt);
      plot_set_x(0, 10);
      ra = end_plot();
      begin_plot("b", 400, 100, opt);
      plot_set_x(0, 10);
      rb = end_plot();
    });
  };
  both();
  ui.mouse(ra.transform.screen_x(2.5), (ra.transform.rect.y0 + ra.transform.rect.y1) / 2);
  both();
  ASSERT_TRUE(ra.pointer);
  EXPECT_FALSE(rb.pointer);
  // A vertical line in the cursor colour at x = 2.5 of plot b.
  const float want = rb.transform.screen_x(2.5);
  bool found = false;
  const ImDrawList* dl = ui.draw_list();
  for (const ImDrawVert& v : dl->VtxBuffer)
    if (v.col == 0xFF00FF00 && std::fabs(v.pos.x - want) < 1.5f && v.pos.y > rb.transform.rect.y0 - 1)
      found = true;
  EXPECT_TRUE(found);
}

TEST_F(PlotWidget, ItemsAreClippedToThePlotRectangle) {
  opt.show_x_axis = false;
  std::vector<PlotXY> wild{{-1e9, -1e9}, {50, 0}, {1e9, 1e9}, {60, NAN}, {70, 0.5}};
  ui.frame([&] {
    begin_plot("p", 400, 200, opt);
    plot_set_x(0, 100);
    plot_set_y(-1, 1);
    plot_line("wild", wild, {0xFF0000FF, 2.0f});
    plot_hline("h", 0.25, {0xFF00FFFF, 1.0f, 6.0f});
    plot_points("pts", wild, {0xFFFF0000, PlotMarker::Diamond, 3.0f, true});
    resp = end_plot();
  });
  const ScreenRect r = resp.transform.rect;
  const ImDrawList* dl = ui.draw_list();
  int line_vertices = 0, dash_vertices = 0;
  for (const ImDrawVert& v : dl->VtxBuffer) {
    if (v.col == 0xFF0000FF || (v.col & 0x00FFFFFF) == 0x000000FF) {
      ++line_vertices;
      // Clipped geometry stays within a few points of the rectangle (line width and fringe).
      EXPECT_GT(v.pos.x, r.x0 - 8);
      EXPECT_LT(v.pos.x, r.x1 + 8);
      EXPECT_GT(v.pos.y, r.y0 - 8);
      EXPECT_LT(v.pos.y, r.y1 + 8);
    }
    if ((v.col & 0x00FFFFFF) == 0x0000FFFF) ++dash_vertices;
  }
  EXPECT_GT(line_vertices, 0);
  // A dashed line across 400 points with 6 on, 6 off is about 34 dashes: many more vertices
  // than one solid segment.
  EXPECT_GT(dash_vertices, 30 * 4);
  // And every draw command of the items carries the plot rectangle as its clip.
  bool clip_found = false;
  for (const ImDrawCmd& cmd : dl->CmdBuffer)
    if (cmd.ClipRect.x == r.x0 && cmd.ClipRect.y == r.y0 && cmd.ClipRect.z == r.x1 && cmd.ClipRect.w == r.y1)
      clip_found = true;
  EXPECT_TRUE(clip_found);
}

// The vertices of one colour (any alpha) and the largest edge of the triangles made of them,
// read as the renderer reads the draw list.
struct ColourGeometry {
  int vertices = 0;
  float largest_edge = 0.0f;
};
ColourGeometry geometry_of(const ImDrawList* dl, ImU32 rgb) {
  ColourGeometry g;
  auto mine = [&](const ImDrawVert& v) { return (v.col & 0x00FFFFFF) == (rgb & 0x00FFFFFF); };
  for (const ImDrawVert& v : dl->VtxBuffer) g.vertices += mine(v);
  for (const ImDrawCmd& cmd : dl->CmdBuffer)
    for (unsigned k = 0; k + 2 < cmd.ElemCount; k += 3) {
      const ImDrawVert* v[3];
      for (unsigned e = 0; e < 3; ++e)
        v[e] = &dl->VtxBuffer[static_cast<int>(
            cmd.VtxOffset + dl->IdxBuffer[static_cast<int>(cmd.IdxOffset + k + e)])];
      if (!mine(*v[0]) && !mine(*v[1]) && !mine(*v[2])) continue;
      for (unsigned e = 0; e < 3; ++e) {
        const ImVec2 &p = v[e]->pos, &q = v[(e + 1) % 3]->pos;
        g.largest_edge = std::max(g.largest_edge, std::hypot(p.x - q.x, p.y - q.y));
      }
    }
  return g;
}

TEST_F(PlotWidget, LongLinesAndDenseCloudsStayWithinSixteenBitIndices) {
  // A spiral of 60,000 points under a point apart, 8 points between its turns, drawn 2 wide:
  // far more than 65,536 vertices in one line. Then 70,000 markers on distinct pixels.
  std::vector<PlotXY> spiral, cloud;
  for (int i = 0; i < 60000; ++i) {
    const double f = i / 60000.0, a = f * 40 * 2 * M_PI, r = 0.05 + 0.9 * f;
    spiral.push_back({r * std::cos(a), r * std::sin(a)});
  }
  for (int i = 0; i < 70000; ++i) cloud.push_back({-1 + (i % 350) / 175.0, -1 + (i / 350) / 100.0});
  for (bool points : {false, true}) {
    SCOPED_TRACE(points);
    const ImU32 col = points ? 0xFF00FF00 : 0xFF0000FF;
    ui.frame([&] {
      begin_plot("big", 1100, 760, opt);
      plot_set_x(-1, 1);
      plot_set_y(-1, 1);
      if (points)
        plot_points_ref("cloud", cloud, {col, PlotMarker::Square, 1.5f, true});
      else
        plot_line_ref("spiral", spiral, {col, 2.0f});
      resp = end_plot();
    });
    const ImDrawList* dl = ui.draw_list();
    ASSERT_NE(dl, nullptr);
    const ColourGeometry g = geometry_of(dl, col);
    EXPECT_GT(g.vertices, 70000);
    // Wrapped indices would join vertices of turns far apart (16,000 points back: 80 points or
    // more); the longest true edges are the line's runs along one pixel column.
    EXPECT_LT(g.largest_edge, 60.0f);
    // The end of the line is drawn too.
    const ScreenPt end = resp.transform.to_screen(points ? cloud.back() : spiral.back());
    bool near_end = false;
    for (const ImDrawVert& v : dl->VtxBuffer)
      if ((v.col & 0x00FFFFFF) == (col & 0x00FFFFFF) &&
          std::hypot(v.pos.x - end.x, v.pos.y - end.y) < 4.0f)
        near_end = true;
    EXPECT_TRUE(near_end);
  }
}

TEST_F(PlotWidget, MarkersAreDrawnOncePerPixel) {
  // One unit per point on X; count the vertices of the marker colour.
  auto vertices_for = [&](const std::vector<PlotXY>& pts) {
    ui.frame([&] {
      begin_plot("m", 400, 200, opt);
      plot_set_x(0, plot_frame().transform.rect.width());
      plot_set_y(0, 1);
      plot_points("m", pts, {0xFFFF00FF, PlotMarker::Circle, 2.0f, true});
      resp = end_plot();
    });
    int n = 0;
    for (const ImDrawVert& v : ui.draw_list()->VtxBuffer) n += (v.col & 0x00FFFFFF) == 0x00FF00FF;
    return n;
  };
  const int one = vertices_for({{100, 0.5}});
  ASSERT_GT(one, 0);
  std::vector<PlotXY> repeated, apart;
  for (int i = 0; i < 10000; ++i) repeated.push_back({100.0 + i % 25, 0.5});
  for (int i = 0; i < 20; ++i) apart.push_back({100.0 + i, 0.5});
  EXPECT_EQ(vertices_for(repeated), 25 * one);
  EXPECT_EQ(vertices_for(apart), 20 * one);
}

TEST_F(PlotWidget, HoverLabelUsesTheNearestPoint) {
  std::string seen;
  opt.label_formatter = [&](std::string_view name, PlotXY p) {
    seen = std::string(name) + "@" + std::to_string(static_cast<int>(p.x));
    return seen;
  };
  draw();
  const ScreenPt s = resp.transform.to_screen({10, 5});
  ui.mouse(s.x + 3, s.y - 2);
  draw();
  EXPECT_EQ(seen, "ramp@10");
}

}  // namespace
}  // namespace tv
