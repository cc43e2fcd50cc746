/*
 * Drives the Cursor submenu of the time menu through simulated hovers, clicks and drags, then
 * checks the state those leave in the host. The host owns the menu and the state the entries write
 * to, while a small helper brings the submenu up from either a closed or an open menu. Choosing a
 * style or placement keeps the submenu open, so those clicks follow each other directly. Commands
 * close the whole menu, so it is opened again before the next one.
 */
#include <gtest/gtest.h>

#include "plot/cursor_menu.h"
#include "time_menu_support.h"

namespace tv {
namespace {

using test::English;
using test::TimeMenuHost;

// Opens the menu and its Cursor submenu.
void open_cursor_menu(TimeMenuHost& m) {
  if (!m.menu_open()) m.open_menu();
  m.hover(0, {"time_menu", "Cursor###cursor"});
  // A fatal assertion in a helper returns from the helper alone; the calling test carries on after
  // it.
  ASSERT_NE(m.popup(1), nullptr);
}

TEST(CursorMenu, StylesAndPlacementsAreChosenWithTheSubmenuKeptOpen) {
  English en;
  TimeMenuHost m;
  open_cursor_menu(m);
  const struct {
    const char* label;
    CursorStyle style;
  } styles[] = {{"Horizontal##Horizontal", CursorStyle::Horizontal},
                {"Intersection##Intersection", CursorStyle::Intersection},
                {"Multiple cross##Multiple cross", CursorStyle::MultipleCross},
                {"Single cross##Single cross", CursorStyle::SingleCross},
                {"Vertical##Vertical", CursorStyle::Vertical}};
  for (const auto& s : styles) {
    m.click(1, {"cursor_menu", s.label});
    EXPECT_EQ(m.w.cursor_mode, s.style) << s.label;
    // The next click in the loop relies on this popup still being there, so a closed one has to
    // stop the test here.
    ASSERT_NE(m.popup(1), nullptr) << s.label;
  }
  const struct {
    const char* label;
    ValuePlacement place;
  } places[] = {{"Left##Left", ValuePlacement::Left},
                {"Follow cursor##Follow cursor", ValuePlacement::Follow},
                {"Right##Right", ValuePlacement::Right}};
  for (const auto& p : places) {
    m.click(1, {"cursor_menu", p.label});
    EXPECT_EQ(m.w.value_mode, p.place) << p.label;
  }
  m.click(1, {"cursor_menu", "Snap to samples"});
  EXPECT_TRUE(m.w.snap_auto);
  // The step stops at its bounds whatever the drag.
  const ImVec2 step = centre(m.h, m.id(1, {"cursor_menu", "##step"}));
  // Dragging 300 pixels to the left goes far past the lower bound, and the value must rest on
  // exactly 0.1.
  m.h.drag(step, ImVec2(step.x - 300, step.y));
  EXPECT_DOUBLE_EQ(m.w.step_ms, 0.1);
}

TEST(CursorMenu, CommandsSetTheGoToTextAndTheDatumAndCloseTheMenu) {
  English en;
  TimeMenuHost m;
  m.cursor = 3.14159;
  // Stale text that the Go to command has to replace with the cursor time, 3.14159 shown as 3.142.
  m.w.goto_text = "old";
  open_cursor_menu(m);
  // The removal entry is absent as long as no reference time is set; it is clicked further down,
  // once the datum exists.
  EXPECT_FALSE(m.drawn(1, {"cursor_menu", "Remove reference time  (Ctrl+D)##unset"}));
  m.click(1, {"cursor_menu", "Go to…  (Ins)##goto"});
  EXPECT_TRUE(m.w.goto_open);
  EXPECT_EQ(m.w.goto_text, "3.142");
  EXPECT_FALSE(m.menu_open());

  open_cursor_menu(m);
  m.click(1, {"cursor_menu", "🎯 Place by click…##place"});
  EXPECT_TRUE(m.w.place_reference_mode);
  EXPECT_FALSE(m.menu_open());
  // Set datum while placing: the datum at the cursor, the placing mode over.
  open_cursor_menu(m);
  m.click(1, {"cursor_menu", "Set datum  (D)##datum"});
  // The datum keeps the cursor's full value, unlike the go-to text, which is rounded to three
  // decimals.
  EXPECT_EQ(m.w.reference_time, 3.14159);
  EXPECT_FALSE(m.w.place_reference_mode);
  open_cursor_menu(m);
  m.click(1, {"cursor_menu", "Remove reference time  (Ctrl+D)##unset"});
  EXPECT_FALSE(m.w.reference_time);
}

TEST(CursorMenu, GoToTextHasThreeDecimals) {
  EXPECT_EQ(goto_text_for(12.5), "12.500");
  EXPECT_EQ(goto_text_for(0.0), "0.000");
  EXPECT_EQ(goto_text_for(-1.0005), "-1.000");  // the nearest double lies just below
}

TEST(CursorMenu, FrenchLabels) {
  const unsigned char saved = UI_LANG;
  UI_LANG = 0;
  TimeMenuHost m;
  // Without a reference time the removal entry would not be drawn, and the last label in the list
  // below would be missing.
  m.w.reference_time = 1.0;
  open_cursor_menu(m);
  const std::string log = m.texts();
  for (const char* t : {"Aspect", "Croix multiples", "Croix (sélection)", "Valeurs", "À droite", "À gauche",
                        "Suivre le curseur", "pas ←/→", "Accrocher aux échantillons", "Aller à…  (Inser)",
                        "Poser le datum  (D)", "Temps de référence", "🎯 Placer au clic…",
                        "Retirer le temps de référence  (Ctrl+D)"})
    EXPECT_TRUE(test::shows(log, t)) << t;
  // The language is global, so it is put back for later tests. The checks above are non-fatal and
  // do not skip this line.
  UI_LANG = saved;
}

}  // namespace
}  // namespace tv
