/*
 * Checks the numeric text field, from formatting and parsing to the commit on losing focus, and
 * how a window's gear button behaves under another window. The field test goes through Field,
 * which redraws a window, counts reported changes and lets the test type and then click elsewhere.
 * The gear test draws two overlapping windows and moves the front one aside to see when a click
 * reaches the gear.
 */
#include <gtest/gtest.h>

#include <SDL_scancode.h>

#include <cmath>

#include <imgui_internal.h>

#include "editors/number_input.h"
#include "support/gui_harness.h"

namespace tv {
namespace {

// Six decimals at most, with trailing zeros dropped and no exponent. -1e-7 rounds to zero but
// keeps its sign, and non-finite values become "0".
TEST(NumberInput, FormatNumber) {
  struct Case {
    double x;
    const char* s;
  } cases[] = {
      {1.5, "1.5"},   {2.0, "2"},        {3.14159265, "3.141593"}, {1e-7, "0"},
      {-1e-7, "-0"},  {NAN, "0"},        {-INFINITY, "0"},          {-12.25, "-12.25"},
      {1e15, "1000000000000000"},        {0.0, "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_number(c.x), c.s) << c.x;
}

// A comma works as the decimal point and outer whitespace is ignored, but the whole text must be a
// number. Overflow is refused; underflow such as 1e-999 gives 0.
TEST(NumberInput, ParseTypedNumber) {
  EXPECT_EQ(parse_typed_number("\t2,5 ", false), 2.5);
  EXPECT_EQ(parse_typed_number("-.5", false), -0.5);
  EXPECT_EQ(parse_typed_number("1E-3", false), 1e-3);
  EXPECT_FALSE(parse_typed_number("inf", false));
  EXPECT_FALSE(parse_typed_number("1e999", false));
  EXPECT_EQ(parse_typed_number("1e-999", false), 0.0);
  EXPECT_FALSE(parse_typed_number("NaN", true));
  EXPECT_FALSE(parse_typed_number("2.5x", false));
  EXPECT_FALSE(parse_typed_number("-", false));
}

// A number field in a window, with the frame's result.
struct Field {
  test::GuiHarness h;
  double value = 1.0;
  int changes = 0;
  Field() {
    h.set_frame([this] {
      ImGui::Begin("panel");
      changes += num_input({"shfix_min", 3, std::nullopt}, "min", value) ? 1 : 0;
      ImGui::Button("elsewhere");
      ImGui::End();
    });
    h.run(2);
  }
  ImVec2 field() {
    // The field is recognised by its width, between 70 and 80 pixels, so a change of that width
    // has to be followed here.
    for (const auto& it : test::recorded_items())
      if (it.rect.GetWidth() > 70 && it.rect.GetWidth() < 80) return it.rect.GetCenter();
    return ImVec2(-1, -1);
  }
  void type_and_leave(const char* text) {
    h.click(field());
    // Eight presses are enough to clear the short values used here; clicking elsewhere then takes
    // the focus away, which commits.
    for (int i = 0; i < 8; ++i) h.press_key(SDL_SCANCODE_BACKSPACE);
    h.type_text(text);
    h.click(h.center_of("panel", "elsewhere"));
  }
};

TEST(NumberInput, CommitsOnFocusLossOnly) {
  Field f;
  f.h.run();
  f.type_and_leave("2,5");
  EXPECT_EQ(f.value, 2.5);
  EXPECT_EQ(f.changes, 1);
  f.type_and_leave("2.5");  // the same value: nothing reported
  EXPECT_EQ(f.changes, 1);
  f.type_and_leave("nan");
  EXPECT_EQ(f.value, 2.5);
  f.type_and_leave("inf");
  EXPECT_EQ(f.value, 2.5);
  EXPECT_EQ(f.changes, 1);

  // While focused, the typed text stays as typed even when the value changes elsewhere.
  f.h.click(f.field());
  for (int i = 0; i < 8; ++i) f.h.press_key(SDL_SCANCODE_BACKSPACE);
  f.h.type_text("7,");
  f.value = 42.0;
  f.h.run();
  ImGuiInputTextState* st = ImGui::GetInputTextState(ImGui::GetActiveID());
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(std::string(st->TextA.Data), "7,");
  // Leaving the field parses "7," as 7, which replaces the 42 set in the meantime.
  f.h.click(f.h.center_of("panel", "elsewhere"));
  EXPECT_EQ(f.value, 7.0);
}


// Two windows, the front one over the back one's top-right corner, where the back one's gear sits.
TEST(TouchGear, DrawnWithItsWindowSoAFrontWindowCoversIt) {
  test::GuiHarness h;
  float front_x = 200.0f;
  int menu_frames = 0;
  h.set_frame([&] {
    const ImGuiWindowFlags f = ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("back", nullptr, f);
    touch_gear_button("gear", ScreenRect{0, 40, 400, 300}, false, true, [&] { ++menu_frames; });
    ImGui::End();
    ImGui::SetNextWindowPos(ImVec2(front_x, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    // Begun later, so it starts in front; from x 200 to 600 it covers the gear.
    ImGui::Begin("front", nullptr, f);
    ImGui::Text("readout");
    ImGui::End();
  });
  h.run(3);
  const ImVec2 gear(380, 54);  // inside the gear: its corner is at (370, 44)
  h.move_to(gear, 2);
  ASSERT_TRUE(GImGui->HoveredWindow);
  EXPECT_STREQ(GImGui->HoveredWindow->RootWindow->Name, "front");
  h.click(gear);
  h.run();
  EXPECT_EQ(menu_frames, 0);

  // Uncovered, the gear opens its menu.
  front_x = 600.0f;
  // At x 600 the front window is clear of the back one's right edge at 400.
  h.run(2);
  h.click(gear);
  h.run();
  EXPECT_GT(menu_frames, 0);
}

}  // namespace
}  // namespace tv
