// Theme palettes, plot background patterns, colour ramp, gauge arc and icon buttons.
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "base/lang.h"
#include "platform/plot_theme.h"
#include "platform/theme.h"
#include "support/gui_harness.h"

namespace tv {
namespace {

TEST(ThemeColors, RecordsByThemeByteAndDarkFallback) {
  EXPECT_EQ(theme_colors(0).background, rgb_hex(0x101319));
  EXPECT_EQ(theme_colors(1).palette[0], rgb_hex(0x1F62C4));
  EXPECT_EQ(theme_colors(2).grid_major, rgb_hex(0x1F6B3E));
  EXPECT_EQ(theme_colors(3).accent, rgb_hex(0xB03A00));
  EXPECT_EQ(theme_colors(4).palette[7], rgb_hex(0x664574));
  // Compares addresses: an unknown byte must return the Dark record itself, not merely equal
  // colours.
  EXPECT_EQ(&theme_colors(7), &theme_colors(0));
  for (unsigned t = 0; t < 5; ++t) {
    const ThemeColors& c = theme_colors(t);
    for (const Rgba& p : c.palette) EXPECT_EQ(p.a, 255);
    EXPECT_EQ(c.secondary.a, 255);
  }
  EXPECT_TRUE(is_dark_theme(Theme::Oscilloscope));
  EXPECT_FALSE(is_dark_theme(Theme::Draft));
}

// Scaling multiplies all four channels. In the first case 0x4d = 77 gives 42.35, so 42 = 0x2a, and
// 0x8d = 141 gives 77.55, so 78 = 0x4e.
TEST(ThemeColors, ScalingRoundsEveryByteIncludingAlpha) {
  // #4d8dff × 0.55 = #2a4e8c, alpha 255 → 140 (half up).
  EXPECT_EQ(scale_colour(rgb_hex(0x4d8dff), 0.55f), rgb_hex(0x2a4e8c, 140));
  // 255 × 2 = 510 is held at 255 instead of wrapping round in the byte.
  EXPECT_EQ(scale_colour(rgb_hex(0xffffff), 2.0f), rgb_hex(0xffffff));
  EXPECT_EQ(scale_colour(rgb_hex(0x808080), 0.0f), (Rgba{0, 0, 0, 0}));
  // Same value as the first case, which pins the Dark selection fill to a colour whose alpha is
  // scaled along with its channels.
  EXPECT_EQ(theme_visuals(Theme::Dark).selection_fill, rgb_hex(0x2a4e8c, 140));
}

// Matches on the whole colour, alpha included, so a scaled variant of a grid colour is not counted
// as the original. Each comparison adds 0 or 1.
int count_colour(const std::vector<Segment>& s, Rgba c) {
  int n = 0;
  for (const auto& x : s) n += x.colour == c;
  return n;
}

TEST(PlotBackground, OscilloscopeGraticuleNeeds24Pixels) {
  // Either side below 24 suppresses the pattern, while exactly 24 × 24 below still draws every
  // line.
  EXPECT_TRUE(plot_background_pattern(2, 0, 0, 23, 100).empty());
  EXPECT_TRUE(plot_background_pattern(2, 0, 0, 100, 23).empty());
  const auto s = plot_background_pattern(2, 10, 20, 10 + 24, 20 + 24);
  const ThemeColors& c = theme_colors(2);
  // Ten columns and eight rows need 9 and 7 inner lines; the plot's outer edges get none.
  EXPECT_EQ(count_colour(s, c.grid_minor), 9 + 7);
  // Two centre lines, 51 ticks on the horizontal one (x0 … x1 in w/50) and 41 on the vertical.
  EXPECT_EQ(count_colour(s, c.grid_major), 2 + 51 + 41);
  const auto big = plot_background_pattern(2, 0, 0, 1000, 800);
  // The segment order is part of the expectation: index 0 is the first vertical at 1000 / 10 =
  // 100, the 9 verticals fill 0 to 8, and index 9 is the first horizontal.
  ASSERT_EQ(big.size(), 9u + 7 + 2 + 51 + 41);
  EXPECT_FLOAT_EQ(big[0].a.x, 100.0f);
  EXPECT_FLOAT_EQ(big[9].a.y, 100.0f);  // first horizontal division: 800 / 8
  EXPECT_FLOAT_EQ(big.back().a.y, 800.0f);  // the last tick lands on the bottom edge
}

TEST(PlotBackground, LabGraphPaperColoursByLineNumber) {
  EXPECT_TRUE(plot_background_pattern(3, 0, 0, 19, 100).empty());
  const ThemeColors& c = theme_colors(3);
  // A 20 × 20 area is the smallest that draws here, as 19 gives nothing. With a line every 5
  // pixels and both edges included, the verticals stand at 100, 105, 110, 115 and 120.
  const auto s = plot_background_pattern(3, 100, 50, 120, 70);
  std::vector<Segment> vertical;
  for (const auto& x : s)
    if (x.a.x == x.b.x) vertical.push_back(x);
  ASSERT_EQ(vertical.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(vertical[i].a.x, 100.0f + 5 * i);
  // Three strengths alternate by line number: multiples of 10 use the major colour at 0.75, the
  // other multiples of 5 the full minor colour, and the rest the minor colour at 0.55.
  EXPECT_EQ(vertical[0].colour, scale_colour(c.grid_major, 0.75f));
  EXPECT_EQ(vertical[1].colour, scale_colour(c.grid_minor, 0.55f));
  // Line 5 is a minor line, line 10 a major one.
  const auto wide = plot_background_pattern(3, 0, 0, 60, 20);
  // Verticals come first in the list, and a width of 60 gives 60 / 5 + 1 = 13 of them, so indices
  // 5 and 10 are also the line numbers.
  EXPECT_EQ(wide[5].colour, c.grid_minor);
  EXPECT_EQ(wide[10].colour, scale_colour(c.grid_major, 0.75f));
}

TEST(PlotBackground, DraftRuledPageAndMargin) {
  const ThemeColors& c = theme_colors(4);
  EXPECT_TRUE(plot_background_pattern(4, 0, 0, 200, 43).empty());
  // Rules are 22 apart and start one step below the top, so a height of 44 holds two, at 122 and
  // 144. The margin line follows them as the last segment.
  const auto s = plot_background_pattern(4, 0, 100, 200, 144);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_FLOAT_EQ(s[0].a.y, 122.0f);
  EXPECT_FLOAT_EQ(s[1].a.y, 144.0f);
  EXPECT_EQ(s[0].colour, c.grid_minor);
  EXPECT_FLOAT_EQ(s[2].a.x, 38.0f);
  EXPECT_EQ(s[2].colour, scale_colour(c.accent, 0.35f));
  // At a width of 37 the margin at x = 38 would fall outside, so it is dropped. The rules stay at
  // 22, 44, 66 and 88.
  const auto narrow = plot_background_pattern(4, 0, 0, 37, 100);
  EXPECT_EQ(narrow.size(), 4u);  // rules only
  for (const auto& x : narrow) EXPECT_EQ(x.colour, c.grid_minor);
}

TEST(PlotBackground, PlainThemesAndUnknownByteDrawNoPattern) {
  // Themes 0 and 1 are plain by design of their pattern, whereas 7 and 200 name no theme and take
  // the same empty result.
  for (unsigned t : {0u, 1u, 7u, 200u}) EXPECT_TRUE(plot_background_pattern(t, 0, 0, 500, 500).empty()) << t;
}

TEST(PlotBackground, PaintsFillAndLinesIntoTheDrawList) {
  test::GuiHarness h;
  UI_THEME = 7;  // paints like Dark
  int vtx_plain = 0, vtx_lab = 0;
  ImU32 first_colour = 0;
  h.set_frame([&] {
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    // Counts are taken as differences from the buffer's size before each call, so vertices already
    // in this list do not disturb them.
    const int before = dl->VtxBuffer.Size;
    paint_plot_background(dl, {10, 10}, {110, 110});
    first_colour = dl->VtxBuffer[before].col;
    vtx_plain = dl->VtxBuffer.Size - before;
    UI_THEME = 3;
    const int mid = dl->VtxBuffer.Size;
    paint_plot_background(dl, {10, 10}, {110, 110});
    vtx_lab = dl->VtxBuffer.Size - mid;
    // Puts back the value the callback expects on entry, so another run of it would again paint
    // the plain background first.
    UI_THEME = 7;
  });
  h.run();
  // The theme byte is global and outlives the harness, so later tests would otherwise start with
  // 7.
  UI_THEME = 0;
  EXPECT_EQ(first_colour, to_u32(theme_colors(0).background));
  EXPECT_EQ(vtx_plain, 4);                  // one rectangle
  // 100 / 5 + 1 = 21 lines each way, hence 4 + 4 × 42 = 172 vertices in total.
  EXPECT_EQ(vtx_lab, 4 + 4 * (21 + 21));    // plus 21 + 21 lines of 4 vertices
}

TEST(ColourRamp, StopsMidpointsAndClamping) {
  struct Case {
    float t;
    Rgba want;
  };
  const float nan = std::nanf("");
  // 0.55 lies halfway between the stops at 0.4 and 0.7: red (47 + 245) / 2 = 146, green (182 +
  // 166) / 2 = 174, blue 124.5, which comes out as 124. Values below 0 and NaN take the first
  // stop, values above 1 the last, and alpha stays 190.
  for (const Case& c : {Case{0.4f, {47, 182, 214, 190}}, Case{0.55f, {146, 174, 124, 190}},
                        Case{0.0f, {24, 42, 74, 190}}, Case{-3.0f, {24, 42, 74, 190}},
                        Case{1.0f, {224, 58, 58, 190}}, Case{9.0f, {224, 58, 58, 190}},
                        Case{0.7f, {245, 166, 35, 190}}, Case{nan, {24, 42, 74, 190}}})
    EXPECT_EQ(fade_colour(c.t), c.want) << c.t;
}

TEST(GaugeArc, FortyStepsOver240Degrees) {
  // Both end indices are included, so 0 to 40 gives 41 points. Each step turns 240 / 40 = 6°
  // clockwise from 210°, which puts point 20 at 90°, straight up.
  const auto pts = gauge_arc_points({100, 100}, 50, 0, 40);
  ASSERT_EQ(pts.size(), 41u);
  // Screen y grows downwards, so it is negated to get the usual angle. atan2 answers within ±180°,
  // which is why 210° is expected as -150°.
  auto angle = [](PlotPoint p) { return std::atan2(-(p.y - 100), p.x - 100) * 180 / std::numbers::pi; };
  EXPECT_NEAR(angle(pts[0]), -150.0, 1e-3);  // 210°
  EXPECT_NEAR(pts[20].x, 100.0f, 1e-3);
  EXPECT_NEAR(pts[20].y, 50.0f, 1e-3);  // the top
  EXPECT_NEAR(angle(pts[40]), -30.0, 1e-3);
  // A first index past the last gives no points, and equal indices give exactly one.
  EXPECT_TRUE(gauge_arc_points({0, 0}, 1, 5, 4).empty());
  EXPECT_EQ(gauge_arc_points({0, 0}, 1, 7, 7).size(), 1u);
}

TEST(ToolkitTheme, DarkToLabChangesPlotAreaAndBase) {
  // Has to exist before the style is touched, since ImGui::GetStyle needs a current context.
  test::GuiHarness h;
  apply_theme(nullptr, Theme::Dark);
  EXPECT_TRUE(current_visuals().dark_mode);
  EXPECT_EQ(from_u32(ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[ImGuiCol_FrameBg])),
            rgb_hex(0x101319));
  apply_theme(nullptr, Theme::Lab);
  EXPECT_FALSE(current_visuals().dark_mode);
  // Under Lab the frame background is fully transparent, whereas Dark above fills it with the plot
  // background colour.
  EXPECT_EQ(ImGui::GetStyle().Colors[ImGuiCol_FrameBg].w, 0.0f);
  EXPECT_EQ(current_visuals().window_shadow.colour.a, 0x28);
  EXPECT_EQ(ImGui::GetStyle().WindowRounding, 8.0f);
  EXPECT_EQ(from_u32(ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[ImGuiCol_WindowBg])),
            theme_ui_palette(Theme::Lab)[2]);
  EXPECT_EQ(theme_ui_palette(Theme::Draft)[9], rgb_hex(0xf9f5ea));
}

TEST(IconButtons, SideFollowsWidgetHeightWithin16To22) {
  test::GuiHarness h;
  // Pairs of widget height and expected side: 18 is kept, 30 is cut to 22 and 12 is raised to 16.
  for (auto [frame_height, side] : {std::pair{18.0f, 18.0f}, {30.0f, 22.0f}, {12.0f, 16.0f}}) {
    bool clicked = false;
    h.set_frame([&, fh = frame_height] {
      ImGui::SetNextWindowPos(ImVec2(50, 50));
      ImGui::Begin("Icons");
      // ImGui's frame height is the font size plus twice the vertical padding, so this padding
      // yields exactly fh whatever the font size.
      const float pad = (fh - ImGui::GetFontSize()) / 2;
      ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, pad));
      // Accumulates with |= because a button reports its click in a single frame; a plain
      // assignment would lose it if another frame followed.
      clicked |= close_icon_button("##close");
      ImGui::SameLine();
      maximize_icon_button("##max");
      ImGui::PopStyleVar();
      ImGui::End();
    });
    h.run(2);
    auto r = h.rect_of("Icons", "##close");
    ASSERT_TRUE(r) << frame_height;
    EXPECT_FLOAT_EQ(r->GetWidth(), side) << frame_height;
    EXPECT_FLOAT_EQ(r->GetHeight(), side) << frame_height;
    h.click(r->GetCenter());
    EXPECT_TRUE(clicked) << frame_height;
  }
}

TEST(IconButtons, InnerRectAndStrokeOfState) {
  test::GuiHarness h;
  // Lives outside the callback, which overwrites it each frame, so the checks below read the state
  // of the last frame drawn.
  IconButton b;
  h.set_frame([&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::Begin("W");
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, (20 - ImGui::GetFontSize()) / 2));
    b = icon_button_rect("##b");
    ImGui::PopStyleVar();
    ImGui::End();
  });
  h.run(2);
  EXPECT_FLOAT_EQ(b.inner_min.x - b.min.x, 6.0f);  // 0.3 × 20 on each side
  EXPECT_FLOAT_EQ(b.max.y - b.inner_max.y, 6.0f);
  EXPECT_EQ(b.stroke, to_u32(theme_visuals(Theme::Dark).inactive.fg_stroke));
  // Moving the pointer to the button's centre must change the stroke from the inactive colour to
  // the hovered one without any click.
  h.move_to(ImVec2((b.min.x + b.max.x) / 2, (b.min.y + b.max.y) / 2), 2);
  EXPECT_TRUE(b.hovered);
  EXPECT_EQ(b.stroke, to_u32(theme_visuals(Theme::Dark).hovered.fg_stroke));
}

TEST(Shadows, AClosedPopupLeavesNoShadowBehind) {
  test::GuiHarness h;
  bool open = true;
  h.set_frame([&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(h.io().DisplaySize);  // full-screen: casts no shadow
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    // Opens the popup by itself while the flag is set, so no input is needed. The IsPopupOpen test
    // avoids reopening it each frame.
    if (open && !ImGui::IsPopupOpen("menu")) ImGui::OpenPopup("menu");
    ImGui::SetNextWindowPos(ImVec2(300, 200));
    if (ImGui::BeginPopup("menu")) {
      ImGui::Text("an entry");
      // CloseCurrentPopup works only between BeginPopup and EndPopup, so the closing frame still
      // builds the popup's contents.
      if (!open) ImGui::CloseCurrentPopup();
      ImGui::EndPopup();
    }
    ImGui::End();
  });
  const auto shadow_vertices = [] { return ImGui::GetBackgroundDrawList()->VtxBuffer.Size; };
  h.run(3);
  // Proves that the popup does cast a shadow into this list; without it the zero expected at the
  // end would prove nothing.
  EXPECT_GT(shadow_vertices(), 0);
  open = false;
  h.run();  // the frame that closes it still draws it
  h.run();  // the first frame without it: no input, no redraw of it
  EXPECT_EQ(shadow_vertices(), 0);
}

}  // namespace
}  // namespace tv
