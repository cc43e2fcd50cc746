// The G-G diagram and the 3D-planes time view in headless frames.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <SDL_scancode.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "instruments/gg_diagram.h"
#include "instruments/instrument_bodies.h"
#include "instruments/instrument_kind.h"
#include "instruments/xyz_plot.h"
#include "platform/plot_theme.h"
#include "plot_model/plot_window.h"
#include "support/draw_readback.h"
#include "support/gui_harness.h"

namespace tv {
void gg_diagram_ui(const BodyContext& ctx);
void xyz_plot_ui(const BodyContext& ctx);

namespace {

Dataset two_channels() {
  Dataset ds;
  for (int i = 0; i <= 10; ++i) ds.time.push_back(i);
  for (const char* name : {"acc_y", "acc_x"}) {
    Channel c;
    c.name = name;
    c.values.assign(ds.time.size(), 3.0);
    ds.channels.push_back(c);
  }
  return ds;
}

// A 600 × 400 body window at the origin without padding, so that the body's area is the window.
void in_body(const std::function<void()>& draw) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(600, 400));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::Begin("Body", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  draw();
  ImGui::End();
  ImGui::PopStyleVar();
}

bool any_popup_open() { return !GImGui->OpenPopupStack.empty(); }

TEST(GgDiagramUi, OneCurveShowsOnlyTheHintAndNoMenu) {
  test::GuiHarness h;
  const Dataset ds = two_channels();
  PlotWindow w = new_plot_window(1, "gg", {new_plot_curve(ds, 0, {255, 0, 0, 255})}, YLayout{});
  w.kind = WindowKind::Gg;
  double cursor = 5.0;
  h.set_frame([&] { in_body([&] { gg_diagram_ui(BodyContext{w, ds, cursor, {}, w.laps}); }); });
  h.run(2);
  h.click(ImVec2(300, 200), 1);
  EXPECT_FALSE(any_popup_open());

  // With two curves the right click opens the settings menu; the cursor is never moved.
  w.curves.push_back(new_plot_curve(ds, 1, {0, 255, 0, 255}));
  h.run(2);
  h.click(ImVec2(300, 200), 1);
  EXPECT_TRUE(any_popup_open());
  EXPECT_EQ(cursor, 5.0);
}

// The body window's vertices of the last frame.
std::vector<std::pair<float, float>> body_vertices() {
  std::vector<std::pair<float, float>> out;
  if (ImGuiWindow* w = ImGui::FindWindowByName("Body"))
    for (const ImDrawVert& v : w->DrawList->VtxBuffer) out.emplace_back(v.pos.x, v.pos.y);
  return out;
}

TEST(GgDiagramUi, CloudFollowsAValueChangeThatKeepsMaximumAndLength) {
  test::GuiHarness h;
  Dataset ds;
  for (int i = 0; i <= 10; ++i) ds.time.push_back(i);
  for (const char* name : {"acc_y", "acc_x"}) {
    Channel c;
    c.name = name;
    for (int i = 0; i <= 10; ++i) c.values.push_back(i % 4);
    ds.channels.push_back(c);
  }
  PlotWindow w = new_plot_window(1, "gg",
                                 {new_plot_curve(ds, 0, {255, 0, 0, 255}),
                                  new_plot_curve(ds, 1, {0, 255, 0, 255})},
                                 YLayout{});
  w.kind = WindowKind::Gg;
  double cursor = 9.0;  // the trail and the marker stay clear of the change at 1 s
  h.set_frame([&] { in_body([&] { gg_diagram_ui(BodyContext{w, ds, cursor, {}, w.laps}); }); });
  h.run(2);
  const auto before = body_vertices();
  h.run(1);
  EXPECT_EQ(body_vertices(), before);  // nothing changed, the same picture
  ds.channels[0].values[1] = 2.0;      // maximum 3 and length 11 as before
  refresh_curve_values(w.curves[0], ds);
  h.run(1);
  EXPECT_NE(body_vertices(), before);
}

// The max-scale field keeps a typed value inside the range a saved layout is brought into, so
// that what was typed is what the next start shows.
TEST(GgDiagramUi, ATypedMaximumStaysInsideTheSavedRange) {
  test::GuiHarness h;
  double gg_max = 0.0;
  h.set_frame([&] {
    in_body([&] {
      gg_scale_row(1, gg_max, 2.0);
      ImGui::Button("elsewhere");
    });
  });
  h.run(2);
  struct Case {
    const char* typed;
    double want;
  };
  for (const Case& c :
       {Case{"5e9", WindowSettings::gg_max_limits.hi}, Case{"3", 3.0}, Case{"-1", 0.0}}) {
    SCOPED_TRACE(c.typed);
    ImVec2 field(-1, -1);
    for (const auto& it : test::recorded_items())
      if (it.id != 0 && it.rect.GetWidth() > 70 && it.rect.GetWidth() < 80 && field.x < 0)
        field = it.rect.GetCenter();
    h.click(field);
    h.press_key(SDL_SCANCODE_END);
    for (int i = 0; i < 12; ++i) h.press_key(SDL_SCANCODE_BACKSPACE);
    h.type_text(c.typed);
    h.click(h.center_of("Body", "elsewhere"));
    h.run(2);
    EXPECT_EQ(gg_max, c.want);
  }
}

TEST(TimePlot3dUi, ClickNearTheFrontCurveMovesTheCursor) {
  test::GuiHarness h;
  const Dataset ds = two_channels();
  PlotWindow w = new_plot_window(1, "t", {new_plot_curve(ds, 0, {255, 0, 0, 255})}, YLayout{});
  w.fx3d = true;
  w.fx3d_yaw = 0.0f;  // seen straight on: x = 300 + 208 X, y = 200 − 208 Z
  w.fx3d_pitch = 0.0f;
  w.curves[0].value_min = 2.0;  // the constant 3 at mid-height
  w.curves[0].value_max = 4.0;
  double cursor = 0.0;
  h.set_frame([&] { in_body([&] { time_plot_3d_ui(w, ds, cursor); }); });
  h.run(2);
  // The constant curve lies at mid-height; its sample at 5 s is at (300, 200).
  h.click(ImVec2(300, 241));
  EXPECT_EQ(cursor, 0.0);
  h.click(ImVec2(300, 239));
  EXPECT_EQ(cursor, 5.0);

  // Dragging far stops the pitch at 1.5; the wheel zoom stays within 0.3 … 6.
  h.drag(ImVec2(100, 100), ImVec2(100, 390), 0, 4);
  EXPECT_FLOAT_EQ(w.fx3d_pitch, 1.5f);
  for (int i = 0; i < 40; ++i) h.scroll(ImVec2(300, 200), 10.0f);
  EXPECT_FLOAT_EQ(w.fx3d_zoom, 6.0f);

  // The menu opens on a right click and keeps the way back to the flat plot.
  h.click(ImVec2(300, 200), 1);
  EXPECT_TRUE(any_popup_open());
}

TEST(TimePlot3dUi, PageKeysStepTheFrontCurveOverThePlot) {
  test::GuiHarness h;
  const Dataset ds = two_channels();
  PlotWindow w = new_plot_window(1, "t",
                                 {new_plot_curve(ds, 0, {255, 0, 0, 255}),
                                  new_plot_curve(ds, 1, {0, 255, 0, 255}),
                                  new_plot_curve(ds, 0, {0, 0, 255, 255})},
                                 YLayout{});
  w.fx3d = true;
  double cursor = 0.0;
  h.set_frame([&] { in_body([&] { time_plot_3d_ui(w, ds, cursor); }); });
  h.run(2);
  h.move_to(ImVec2(300, 200), 2);
  struct Step {
    int key;
    test::Mods mods;
    std::uint64_t front;
  } steps[] = {{SDL_SCANCODE_PAGEDOWN, {}, 1},          {SDL_SCANCODE_PAGEDOWN, {}, 2},
               {SDL_SCANCODE_PAGEDOWN, {}, 0},          {SDL_SCANCODE_PAGEUP, {}, 2},
               {SDL_SCANCODE_PAGEUP, {.ctrl = true}, 2}, {SDL_SCANCODE_PAGEDOWN, {.shift = true}, 2}};
  for (const Step& s : steps) {
    h.press_key(s.key, s.mods);
    EXPECT_EQ(w.fx3d_front, s.front) << s.key;
  }
  // Away from the plot the keys are not its own.
  h.move_to(ImVec2(700, 500), 2);
  h.press_key(SDL_SCANCODE_PAGEDOWN);
  EXPECT_EQ(w.fx3d_front, 2u);
}

TEST(XyzPlotUi, AxisMenuMakesTheAxisOnlyWhenThereIsAChannel) {
  test::GuiHarness h;
  const Dataset empty;
  const Dataset ds = two_channels();
  std::vector<PlotCurve> none, some;
  std::optional<CalEditRequest> slot;
  h.set_frame([&] {
    in_body([&] {
      xyz_axis_menu(empty, none, 0, false, slot);
      xyz_axis_menu(ds, some, 0, false, slot);
    });
  });
  h.run(2);
  EXPECT_TRUE(none.empty());
  ASSERT_EQ(some.size(), 1u);
  EXPECT_EQ(some[0].channel_index, 0u);
}

TEST(XyzPlotUi, CloudClickAndLimits) {
  test::GuiHarness h;
  const Dataset ds = two_channels();
  PlotWindow w = new_plot_window(1, "xyz", {new_plot_curve(ds, 1, {0, 255, 0, 255})}, YLayout{});
  w.kind = WindowKind::Xyz;
  w.xy_x_curves.push_back(new_plot_curve(ds, 0, {255, 0, 0, 255}));
  w.xyz_yaw = 0.0f;
  w.xyz_pitch = 0.0f;
  double cursor = 0.0;
  h.set_frame([&] { in_body([&] { xyz_plot_ui(BodyContext{w, ds, cursor, {}, w.laps}); }); });
  h.run(2);
  // Constant channels sit mid-cube: every sample projects onto the centre; the nearest-first
  // rule picks the first one, at 0 s. A click 30 points away changes nothing.
  cursor = 7.0;
  h.click(ImVec2(330, 200));
  EXPECT_EQ(cursor, 7.0);
  h.click(ImVec2(310, 200));
  EXPECT_EQ(cursor, 0.0);
  h.drag(ImVec2(100, 100), ImVec2(100, 390), 0, 4);
  EXPECT_FLOAT_EQ(w.xyz_pitch, 1.55f);
  for (int i = 0; i < 40; ++i) h.scroll(ImVec2(300, 200), -10.0f);
  EXPECT_FLOAT_EQ(w.xyz_zoom, 0.2f);
  h.click(ImVec2(300, 200), 1);
  EXPECT_TRUE(any_popup_open());
}

// No axis label covers another, whatever the view: the X maximum and the Y minimum share a
// corner, and the Z name lies on the Z edge with the Z range.
TEST(XyzPlotUi, AxisLabelsNeverCoverEachOther) {
  test::GuiHarness h;
  if (!h.fonts_ok()) GTEST_SKIP() << "fonts missing";
  Dataset ds = two_channels();
  Channel z;
  z.name = "acc_z";
  for (std::size_t i = 0; i < ds.time.size(); ++i) {
    z.values.push_back(static_cast<double>(i) * 0.37);
    ds.channels[0].values[i] = static_cast<double>(i) * 1.5;
    ds.channels[1].values[i] = 100.0 - static_cast<double>(i) * 3.0;
  }
  ds.channels.push_back(z);
  PlotWindow w = new_plot_window(
      1, "xyz",
      {new_plot_curve(ds, 1, {0, 255, 0, 255}), new_plot_curve(ds, 2, {60, 120, 255, 255})},
      YLayout{});
  w.kind = WindowKind::Xyz;
  w.xy_x_curves.push_back(new_plot_curve(ds, 0, {255, 0, 0, 255}));
  double cursor = 0.0;
  h.set_frame([&] { in_body([&] { xyz_plot_ui(BodyContext{w, ds, cursor, {}, w.laps}); }); });
  for (const auto& [yaw, pitch] :
       {std::pair{0.7f, 0.42f}, {0.0f, 0.0f}, {1.2f, 1.3f}, {-0.6f, 0.9f}}) {
    SCOPED_TRACE(yaw);
    w.xyz_yaw = yaw;
    w.xyz_pitch = pitch;
    h.run(2);
    std::vector<ImU32> colours;
    for (Rgba c : {Rgba{255, 0, 0, 255}, Rgba{0, 255, 0, 255}, Rgba{60, 120, 255, 255}})
      colours.insert(colours.end(), {to_u32(c), to_u32(scale_colour(c, 0.7f))});
    std::vector<ImRect> boxes;
    for (const test::PaintedText& t : test::painted_text_runs(h.draw_data()))
      if (std::find(colours.begin(), colours.end(), t.col) != colours.end()) boxes.push_back(t.box);
    EXPECT_GE(boxes.size(), 9u);  // three names and six range ends
    for (std::size_t i = 0; i < boxes.size(); ++i)
      for (std::size_t j = i + 1; j < boxes.size(); ++j)
        EXPECT_FALSE(boxes[i].Overlaps(boxes[j])) << i << " " << j;
  }
}

}  // namespace
}  // namespace tv
