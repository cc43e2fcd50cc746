/*
 * Checks how typed text becomes a cursor time, first through the parser alone, then through the
 * window driven by simulated keys and clicks, where refused text still closes the window but
 * leaves the cursor alone.
 */
#include <gtest/gtest.h>

#include <SDL_scancode.h>

#include "base/lang.h"
#include "plot/goto_time.h"
#include "support/gui_harness.h"

namespace tv {
namespace {

constexpr XRange kDomain{0.5, 100.0};

TEST(GotoTime, SubmittedText) {
  struct Case {
    const char* text;
    // Empty means the text is refused; a number outside kDomain is clamped instead, so "1000"
    // gives 100.0 and "-4" gives 0.5.
    std::optional<double> out;
  } cases[] = {
      {" 12,5 ", 12.5}, {"12.5", 12.5}, {"+3e1", 30.0},  {"1000", 100.0},
      {"-4", 0.5},      {"inf", 100.0}, {"-Infinity", 0.5}, {"1e999", 100.0},
      {"abc", {}},      {"nan", {}},    {"", {}},        {"12,5,1", {}},
      {"1 2", {}},      {"+-1", {}},    {"0x10", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(goto_time_target(c.text, kDomain), c.out) << c.text;
}

TEST(GotoTime, WindowMovesTheCursorAndCloses) {
  UI_LANG = 1;
  test::GuiHarness h;
  PlotWindow w;
  w.id = 4;
  w.goto_open = true;
  w.goto_text = "7";
  double cursor = 1.0;
  bool moved = false;
  // OR-ing keeps a move reported in one frame from being erased by later frames, so `moved` must
  // be cleared before the second case.
  h.set_frame([&] { moved |= goto_time_window(w, cursor, kDomain); });
  h.run(2);  // the field takes the focus
  // The starting text is one character, so one Backspace empties the field.
  h.press_key(SDL_SCANCODE_BACKSPACE);
  h.type_text(" 12,5 ");
  h.press_key(SDL_SCANCODE_RETURN);
  EXPECT_TRUE(moved);
  EXPECT_DOUBLE_EQ(cursor, 12.5);
  EXPECT_FALSE(w.goto_open);
  EXPECT_EQ(w.goto_text, " 12,5 ");

  // Letters: the window closes, the cursor stays.
  w.goto_open = true;
  w.goto_text = "abc";
  moved = false;
  h.run(2);
  h.click(h.center_of("Go to\u2026###moveto_wnd4", "OK"));
  EXPECT_FALSE(moved);
  EXPECT_FALSE(w.goto_open);
  EXPECT_DOUBLE_EQ(cursor, 12.5);
}

}  // namespace
}  // namespace tv
