// The one-line editors of curves and windows: ranges, the rules between fields, and the
// check boxes that add or remove a setting.
#include <gtest/gtest.h>

#include "editors/small_editors.h"
#include "support/gui_harness.h"
#include "ui/channel_panel_support.h"

namespace tv {
namespace {

using namespace test;

TEST(SmallEditors, TopBottomKeepsTheBottomBelowTheTop) {
  struct Case {
    float top, bottom, man_top, man_bottom;
  };
  for (const Case& c : {Case{99, 100, 0.98f, 1.0f}, Case{60, 50, 0.6f, 0.62f},
                        Case{-5, 120, 0.0f, 1.0f}, Case{10, 30, 0.1f, 0.3f}}) {
    float top = 0.2f, bottom = 0.8f;
    apply_top_bottom(c.top, c.bottom, top, bottom);
    EXPECT_FLOAT_EQ(top, c.man_top) << c.top << " " << c.bottom;
    EXPECT_FLOAT_EQ(bottom, c.man_bottom) << c.top << " " << c.bottom;
  }
}

TEST(SmallEditors, DecimalsFollowTheSpeed) {
  // Enough decimals for one drag step to be visible: 0.2 needs one, 0.05 needs two.
  for (auto [speed, d] : {std::pair{1.0, 0}, {0.1, 1}, {0.2, 1}, {0.05, 2}, {0.01, 2}, {0.001, 3}})
    EXPECT_EQ(drag_decimals(speed), d) << speed;
}

// Draws the rows together in one window, on values the tests read directly. The two flags are
// accumulated with |= because a later frame would otherwise clear them. The list starts with a Max
// line to show that editing the custom line leaves it alone.
struct EditorHost {
  GuiHarness h;
  English en;
  std::optional<std::uint64_t> best_fit;
  bool fit_changed = false;
  float radius = 2.0f;
  double step = 10.0;
  std::vector<RefLine> lines{RefLine{RefLine::Kind::Max, 0.0}};
  double working = 3.5;
  bool closed = false;
  std::string log;
  EditorHost() {
    h.set_frame([this] {
      log = logged_text([this] {
        ImGui::SetNextWindowPos(ImVec2(20, 20));
        ImGui::SetNextWindowSize(ImVec2(500, 400));
        ImGui::Begin("Ed");
        fit_changed |= best_fit_row(best_fit);
        point_diameter_row(radius);
        step_row(step);
        custom_ref_line_row(lines, working);
        closed |= close_button();
        ImGui::End();
      });
    });
    h.run(2);
  }
  ImVec2 at(const std::string& path) { return h.center_of("Ed", ui_text(path)); }
};

TEST(SmallEditors, BestFitDiameterAndStep) {
  EditorHost e;
  EXPECT_TRUE(shows(e.log, "° 2"));
  type_into_drag(e.h, e.at("##degree"), "4");
  EXPECT_FALSE(e.best_fit);  // a degree edited while unset is forgotten
  EXPECT_FALSE(e.fit_changed);
  e.h.click(e.at("Best Fit"));
  // The degree is the default 2, not the 4 typed before.
  EXPECT_EQ(e.best_fit, 2u);
  EXPECT_TRUE(e.fit_changed);
  type_into_drag(e.h, e.at("##degree"), "7");
  EXPECT_EQ(e.best_fit, 6u);

  EXPECT_TRUE(shows(e.log, "4.0 px"));
  type_into_drag(e.h, e.at("##diameter"), "1");
  // The row shows a diameter but stores the radius: 1 px typed gives 0.5.
  EXPECT_FLOAT_EQ(e.radius, 0.5f);

  type_into_drag(e.h, e.at("##step"), "0.05");
  EXPECT_DOUBLE_EQ(e.step, 0.1);
}

TEST(SmallEditors, CustomReferenceLineTickedTwiceLeavesOne) {
  EditorHost e;
  // On, off, on again: the line removed by the second click comes back once, with the working
  // value 3.5.
  for (int i = 0; i < 3; ++i) e.h.click(e.at("value"));
  ASSERT_EQ(e.lines.size(), 2u);
  EXPECT_EQ(e.lines[0].kind, RefLine::Kind::Max);
  EXPECT_EQ(e.lines[1], RefLine::custom(3.5));
  type_into_drag(e.h, e.at("##refvalue"), "-2");
  EXPECT_EQ(e.lines[1], RefLine::custom(-2.0));
}

TEST(SmallEditors, CloseButtonHoverTextInBothLanguages) {
  EditorHost e;
  e.h.move_to(e.at("##close"), 40);
  EXPECT_TRUE(shows(e.log, "Close"));
  UI_LANG = 0;
  // The pointer has not moved, so a new frame is enough to show the text in the other language.
  e.h.run();
  EXPECT_TRUE(shows(e.log, "Fermer"));
  UI_LANG = 1;
  e.h.click(e.at("##close"));
  EXPECT_TRUE(e.closed);
}

}  // namespace
}  // namespace tv
