/*
 * Checks how a time window's Y layout is chosen and edited, partly by calling the range and area
 * functions directly and partly by clicking through the real menu in a test host. Menu tests open
 * the menu, click an entry by its identity path and read the result from the host's window.
 * Choosing a layout closes the menu, so it is opened again for each choice, while the areas
 * submenu stays open between clicks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "plot/y_layout_menu.h"
#include "time_menu_support.h"

namespace tv {
namespace {

using test::English;
using test::TimeMenuHost;

TEST(YLayout, FixedTakesTheCurvesRangeAndItsLimitsAreTyped) {
  English en;
  TimeMenuHost m;
  m.open_menu();
  // A number field is the text box "##num" under the identity its key gives.
  const auto num_field = [&] {
    const ImGuiID identity = m.id(0, {"time_menu", "y_layout", "num_input", "shfix_min", 7, "##field"});
    return ImHashStr("##num", 0, identity);
  };
  // The limit fields are drawn only under the fixed layout, so the lookup finds nothing before it
  // is chosen.
  EXPECT_FALSE(m.h.rect_of(num_field()));
  m.click(0, {"time_menu", "y_layout", "Fixed##fixed"});
  // speed 0 … 9 and rpm 100 … 1000.
  EXPECT_EQ(m.w.y_layout, YLayout::shared_fixed(0.0, 1000.0));
  EXPECT_FALSE(m.menu_open());

  m.open_menu();
  const ImGuiID field = num_field();
  ASSERT_TRUE(m.h.rect_of(field));
  m.h.click(centre(m.h, field));
  ImGui::ClearActiveID();  // start from an empty field: select-all is not wired in the harness
  m.h.click(centre(m.h, field));
  for (int i = 0; i < 8; ++i) m.h.press_key(SDL_SCANCODE_BACKSPACE);
  // A decimal comma and blanks around the number are accepted, so this reads as -2.5.
  m.h.type_text(" -2,5 ");
  m.h.click(ImVec2(5, 790));  // leave the field
  EXPECT_EQ(m.w.y_layout.min, -2.5);
  // Text that is not a finite number leaves the limit alone.
  for (const char* typed : {"inf", "nan", "abc"}) {
    m.open_menu();
    m.h.click(centre(m.h, field));
    for (int i = 0; i < 8; ++i) m.h.press_key(SDL_SCANCODE_BACKSPACE);
    m.h.type_text(typed);
    m.h.click(ImVec2(5, 790));
    EXPECT_EQ(m.w.y_layout.min, -2.5) << typed;
  }
}

TEST(YLayout, ChoicesNeverReturnToSharedAuto) {
  English en;
  TimeMenuHost m;
  const struct {
    const char* label;
    YLayout::Kind kind;
  } choices[] = {{"Overlay##overlay", YLayout::Kind::Overlay},
                 {"Lanes##lanes", YLayout::Kind::Lanes},
                 {"Manual##manual", YLayout::Kind::Manual},
                 {"Auto (visible range)##auto_visible", YLayout::Kind::SharedAutoVisible}};
  for (const auto& c : choices) {
    m.open_menu();
    m.click(0, {"time_menu", "y_layout", c.label});
    EXPECT_EQ(m.w.y_layout.kind, c.kind) << c.label;
  }
}

TEST(YLayout, FixedLimitsOfCurvesWithoutFiniteValues) {
  PlotCurve a, b;
  a.value_min = std::numeric_limits<double>::quiet_NaN();
  a.value_max = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(shared_fixed_limits({a}), (ValueRange{0.0, 1.0}));
  EXPECT_EQ(shared_fixed_limits({}), (ValueRange{0.0, 1.0}));
  b.value_min = -3.0;
  b.value_max = 2.0;
  EXPECT_EQ(shared_fixed_limits({a, b}), (ValueRange{-3.0, 2.0}));  // NaN ignored, hidden or not
}

// A new area gets the mean of the existing weights, (1 + 3) / 2 = 2, but at least 0.1, so a mean
// of 0.03 is raised. With ten areas nothing is added.
TEST(YLayout, AreaRules) {
  struct Case {
    std::vector<float> before, after;
  } adds[] = {{{1.0f, 3.0f}, {1.0f, 3.0f, 2.0f}},
              {{0.02f, 0.04f}, {0.02f, 0.04f, 0.1f}},
              {{}, {0.1f}},
              {std::vector<float>(10, 1.0f), std::vector<float>(10, 1.0f)}};
  for (Case c : adds) {
    add_area(c.before);
    EXPECT_EQ(c.before, c.after);
  }
  std::vector<PlotCurve> curves(3);
  curves[0].area = 0;
  curves[1].area = 1;
  curves[2].area = 2;
  std::vector<float> h{1.0f, 2.0f, 3.0f};
  remove_last_area(curves, h);
  EXPECT_EQ(h.size(), 2u);
  EXPECT_EQ(curves[0].area, 0u);
  EXPECT_EQ(curves[1].area, 1u);
  // Curves of the removed area move to the new last one, so no curve is left pointing past the
  // list. A single area is not removed.
  EXPECT_EQ(curves[2].area, 1u);
  std::vector<float> one{2.0f};
  remove_last_area(curves, one);
  EXPECT_EQ(one.size(), 1u);
  equalize_areas(h);
  EXPECT_EQ(h, (std::vector<float>{1.0f, 1.0f}));
}

TEST(YLayout, AreasAddedUpToTenFromTheSubmenu) {
  English en;
  TimeMenuHost m;
  m.open_menu();
  m.hover(0, {"time_menu", "Areas###areas"});
  ASSERT_NE(m.popup(1), nullptr);
  EXPECT_FALSE(m.drawn(1, {"areas", "Remove last area"}));
  EXPECT_FALSE(m.drawn(1, {"areas", "Equalize heights"}));
  // Twelve rounds are allowed, but the entry is no longer drawn at ten areas and that ends the
  // loop.
  for (int i = 0; i < 12 && m.drawn(1, {"areas", "Add area"}); ++i) m.click(1, {"areas", "Add area"});
  EXPECT_EQ(m.w.area_heights.size(), 10u);
  EXPECT_FALSE(m.drawn(1, {"areas", "Add area"}));
  EXPECT_TRUE(test::shows(m.texts(), "10 area(s) — draggable dividers"));
  // Index 9 is the last of ten areas, so removing it must move this curve to 8.
  m.w.curves[1].area = 9;
  m.click(1, {"areas", "Remove last area"});
  EXPECT_EQ(m.w.area_heights.size(), 9u);
  EXPECT_EQ(m.w.curves[1].area, 8u);
  ASSERT_NE(m.popup(1), nullptr);
}

}  // namespace
}  // namespace tv
