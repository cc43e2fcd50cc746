/*
 * Checks the keyboard shortcuts of the time plot and the XY plot by pressing keys in a headless
 * GUI and reading back the state they change. KeyRig puts one plot window, a cursor and a shown
 * range behind a frame that calls time_plot_keys, and the table test sends one key per case
 * through a fresh rig. The next test replaces that frame to see which keys are left for later
 * callers. The XY test presses its keys in a row on shared state, so their order matters.
 */
#include <gtest/gtest.h>

#include <SDL_scancode.h>

#include <functional>

#include "platform/input.h"
#include "plot/time_keys.h"
#include "support/gui_harness.h"

namespace tv {
namespace {

using test::GuiHarness;
using test::Mods;

constexpr XRange kDomain{0.0, 100.0};

// Presses one key with the time keys listening, as the time plot calls them while hovered.
struct KeyRig {
  GuiHarness h;
  PlotWindow w;
  // Stays at 20 … 40 unless a test changes it: no frame here applies pending_x_view to it.
  XRange shown{20.0, 40.0};
  double cursor = 30.0;
  std::optional<double> request;
  bool other_saw_key = false;

  KeyRig() {
    // Three curves let Tab wrap from index 2 to 0 and give H a curve 1 to hide.
    w.curves.resize(3);
    // The callback keeps the address of this rig, so a KeyRig must not be copied or moved once
    // built.
    h.set_frame([this] {
      ImGui::Begin("keys");
      // Stored only when a value comes back, so a later frame without the key does not wipe the
      // request.
      if (auto r = time_plot_keys(frame_input(), 0.01, cursor, w, shown, kDomain)) request = r;
      ImGui::End();
    });
    h.run();
  }
  void press(int sc, Mods m = {}) { h.press_key(sc, m); }
};

TEST(TimeKeys, EachKeyOfTheTable) {
  struct Case {
    const char* name;
    int sc;
    Mods mods;
    std::function<void(KeyRig&)> setup;
    std::function<void(KeyRig&)> check;
  };
  // Left and Right move the cursor by the 0.01 passed in the frame: 30.0 becomes 29.99 or 30.01.
  const Case cases[] = {
      {"left", SDL_SCANCODE_LEFT, {}, nullptr, [](KeyRig& r) { EXPECT_DOUBLE_EQ(*r.request, 29.99); }},
      {"right", SDL_SCANCODE_RIGHT, {}, nullptr, [](KeyRig& r) { EXPECT_DOUBLE_EQ(*r.request, 30.01); }},
      {"D", SDL_SCANCODE_D, {}, nullptr, [](KeyRig& r) { EXPECT_EQ(r.w.reference_time, 30.0); }},
      {"Ctrl+D", SDL_SCANCODE_D, {.ctrl = true}, [](KeyRig& r) { r.w.reference_time = 5.0; },
       [](KeyRig& r) { EXPECT_FALSE(r.w.reference_time); }},
      {"Ctrl+M", SDL_SCANCODE_M, {.ctrl = true}, nullptr, [](KeyRig& r) {
         EXPECT_TRUE(r.w.minmax_window_open);
         EXPECT_FALSE(r.w.show_minmax);
       }},
      {"Shift+M", SDL_SCANCODE_M, {.shift = true}, nullptr, [](KeyRig& r) {
         EXPECT_TRUE(r.w.show_minmax);
         EXPECT_FALSE(r.w.minmax_window_open);
       }},
      {"M alone", SDL_SCANCODE_M, {}, nullptr, [](KeyRig& r) {
         EXPECT_FALSE(r.w.show_minmax || r.w.minmax_window_open);
       }},
      {"Insert", SDL_SCANCODE_INSERT, {}, [](KeyRig& r) { r.cursor = 12.3456; }, [](KeyRig& r) {
         EXPECT_TRUE(r.w.goto_open);
         // The text has three decimals, so 12.3456 is rounded to 12.346.
         EXPECT_EQ(r.w.goto_text, "12.346");
       }},
      {"Home", SDL_SCANCODE_HOME, {}, [](KeyRig& r) { r.w.zoom_redo = {{1, 2}}; }, [](KeyRig& r) {
         EXPECT_EQ(r.w.pending_x_view, kDomain);
         // The view being left, 20 … 40, goes to the history, and the old redo entry is dropped.
         EXPECT_EQ(r.w.zoom_history, (std::vector<XRange>{{20, 40}}));
         EXPECT_TRUE(r.w.zoom_redo.empty());
       }},
      {"+ with cursor left of the view", SDL_SCANCODE_EQUALS, {.shift = true},
       [](KeyRig& r) { r.cursor = 5.0; },
       [](KeyRig& r) { EXPECT_EQ(r.w.pending_x_view, (XRange{20.0, 32.0})); }},
      {"-", SDL_SCANCODE_MINUS, {}, nullptr, [](KeyRig& r) {
         // Zooming out divides each side by 0.6 around the cursor: 10 / 0.6 = 16.67, so 30 gives
         // 13.33 … 46.67. In the case above the cursor at 5 is outside the view, so the left edge
         // is held instead: 20 × 0.6 = 12 gives 20 … 32.
         EXPECT_NEAR(r.w.pending_x_view->first, 30.0 - 10.0 / 0.6, 1e-9);
         EXPECT_NEAR(r.w.pending_x_view->second, 30.0 + 10.0 / 0.6, 1e-9);
         EXPECT_EQ(r.w.zoom_history.size(), 1u);
       }},
      {"Ctrl+Z", SDL_SCANCODE_Z, {.ctrl = true}, [](KeyRig& r) { r.w.zoom_history = {{1, 2}, {3, 4}}; },
       [](KeyRig& r) {
         // Undo takes the last entry of the history and puts the shown 20 … 40 on the redo list,
         // which is what Ctrl+Y would return to.
         EXPECT_EQ(r.w.pending_x_view, (XRange{3, 4}));
         EXPECT_EQ(r.w.zoom_history.size(), 1u);
         EXPECT_EQ(r.w.zoom_redo, (std::vector<XRange>{{20, 40}}));
       }},
      {"Ctrl+Z, empty history", SDL_SCANCODE_Z, {.ctrl = true}, [](KeyRig& r) { r.w.zoom_redo = {{7, 8}}; },
       [](KeyRig& r) {
         EXPECT_FALSE(r.w.pending_x_view);
         EXPECT_EQ(r.w.zoom_redo.size(), 1u);
       }},
      {"Ctrl+Y", SDL_SCANCODE_Y, {.ctrl = true}, [](KeyRig& r) { r.w.zoom_redo = {{7, 8}}; },
       [](KeyRig& r) {
         EXPECT_EQ(r.w.pending_x_view, (XRange{7, 8}));
         EXPECT_EQ(r.w.zoom_history, (std::vector<XRange>{{20, 40}}));
       }},
      {"Tab wraps", SDL_SCANCODE_TAB, {}, [](KeyRig& r) { r.w.selected_curve = 2; },
       [](KeyRig& r) { EXPECT_EQ(r.w.selected_curve, 0u); }},
      {"Tab without curves", SDL_SCANCODE_TAB, {},
       [](KeyRig& r) { r.w.curves.clear(), r.w.selected_curve = 4; },
       [](KeyRig& r) { EXPECT_EQ(r.w.selected_curve, 4u); }},
      {"H", SDL_SCANCODE_H, {}, [](KeyRig& r) { r.w.selected_curve = 1; },
       [](KeyRig& r) { EXPECT_TRUE(r.w.curves[1].hidden); }},
      {"Esc in place-reference mode", SDL_SCANCODE_ESCAPE, {},
       [](KeyRig& r) { r.w.place_reference_mode = true, r.w.selected_curve = 1; }, [](KeyRig& r) {
         // While the mode is on, Esc ends only the mode and the selection survives; the next case
         // clears the selection with the mode off.
         EXPECT_FALSE(r.w.place_reference_mode);
         EXPECT_EQ(r.w.selected_curve, 1u);
       }},
      {"Esc", SDL_SCANCODE_ESCAPE, {}, [](KeyRig& r) { r.w.selected_curve = 1; },
       [](KeyRig& r) { EXPECT_FALSE(r.w.selected_curve); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyRig rig;
    // Cases that need only the defaults pass nullptr, and calling an empty std::function would
    // throw.
    if (c.setup) c.setup(rig);
    rig.press(c.sc, c.mods);
    c.check(rig);
  }
}

TEST(TimeKeys, ConsumedAndQuietInTextFields) {
  KeyRig rig;
  bool later_saw = false;
  rig.h.set_frame([&] {
    ImGui::Begin("keys");
    time_plot_keys(frame_input(), 0.01, rig.cursor, rig.w, rig.shown, kDomain);
    // Asked after time_plot_keys, so it sees only the keys that call left. The single | runs both
    // take_key calls in each frame, where || would skip the second after a hit, and |= keeps a hit
    // from an earlier frame.
    later_saw |= frame_input().take_key(SDL_SCANCODE_D) | frame_input().take_key(SDL_SCANCODE_Z);
    ImGui::End();
  });
  rig.press(SDL_SCANCODE_D);
  EXPECT_FALSE(later_saw);
  rig.press(SDL_SCANCODE_Z);  // plain Z is not a shortcut: left for others
  EXPECT_TRUE(later_saw);

  // With a text field focused nothing is taken.
  PlotWindow w;
  char buf[16] = "";
  rig.h.set_frame([&] {
    ImGui::Begin("keys");
    ImGui::SetKeyboardFocusHere();
    ImGui::InputText("##t", buf, sizeof buf);
    time_plot_keys(frame_input(), 0.01, rig.cursor, w, rig.shown, kDomain);
    ImGui::End();
  });
  // SetKeyboardFocusHere takes effect on a later frame, so the field must be drawn before the key
  // arrives.
  rig.h.run(2);
  rig.press(SDL_SCANCODE_D);
  // Needs the new window w: the first press of D has already set the reference time of rig.w.
  EXPECT_FALSE(w.reference_time);
}

TEST(XyKeys, ViewsAndSingleCurve) {
  GuiHarness h;
  std::vector<PlotCurve> curves(2);
  std::optional<std::size_t> sel, single;
  std::vector<XyView> undo, redo;
  std::optional<XyView> pending;
  const XyView view{0, 10, 0, 1};
  h.set_frame([&] {
    ImGui::Begin("xy");
    // view is constant and pending is not fed back into it, so each zoom starts from 0 … 10 by 0 …
    // 1, whatever the previous key asked for.
    xy_plot_keys(frame_input(), curves, sel, single, undo, redo, pending, view, {-5, 5});
    ImGui::End();
  });
  h.run();
  h.press_key(SDL_SCANCODE_HOME);
  // x is the -5 … 5 passed last; y is 0 … 1 widened by 0.02 at each end.
  EXPECT_EQ(pending, (XyView{-5, 5, -0.02, 1.02}));
  EXPECT_EQ(undo.size(), 1u);
  h.press_key(SDL_SCANCODE_EQUALS);
  // Both axes shrink to 0.6 around the middle: x is 5 ± 3 and y is 0.5 ± 0.3.
  EXPECT_EQ(pending, (XyView{2, 8, 0.2, 0.8}));
  h.press_key(SDL_SCANCODE_Z, {.ctrl = true});
  EXPECT_EQ(pending, view);
  EXPECT_EQ(redo.size(), 1u);
  h.press_key(SDL_SCANCODE_Y, {.ctrl = true});
  EXPECT_EQ(redo.size(), 0u);
  // Home and the zoom left two entries, Ctrl+Z took one and Ctrl+Y put one back.
  EXPECT_EQ(undo.size(), 2u);

  // Right: none → 0 → 1 → none; Left: none → last.
  h.press_key(SDL_SCANCODE_RIGHT);
  EXPECT_EQ(single, 0u);
  h.press_key(SDL_SCANCODE_RIGHT);
  EXPECT_EQ(single, 1u);
  h.press_key(SDL_SCANCODE_RIGHT);
  EXPECT_FALSE(single);
  h.press_key(SDL_SCANCODE_LEFT);
  EXPECT_EQ(single, 1u);
  h.press_key(SDL_SCANCODE_TAB);
  EXPECT_EQ(sel, 0u);
  h.press_key(SDL_SCANCODE_H);
  // H follows the selection, curve 0, although curve 1 is the single one at this point.
  EXPECT_TRUE(curves[0].hidden);
  h.press_key(SDL_SCANCODE_ESCAPE);
  EXPECT_FALSE(sel || single);
}

}  // namespace
}  // namespace tv
