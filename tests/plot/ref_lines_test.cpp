#include <gtest/gtest.h>

#include <vector>

#include "plot/ref_lines.h"
#include "time_menu_support.h"

namespace tv {
namespace {

using K = RefLine::Kind;
using test::English;

std::vector<RefLine> lines(std::initializer_list<RefLine> l) { return l; }

TEST(RefLines, TogglesKeepOrderAndTheCustomRowTouchesOnlyTheFirstCustomLine) {
  std::vector<RefLine> l;
  toggle_ref_line(l, K::Min);
  toggle_ref_line(l, K::Max);
  EXPECT_EQ(l, lines({{K::Min}, {K::Max}}));
  toggle_ref_line(l, K::Min);
  EXPECT_EQ(l, lines({{K::Max}}));

  std::vector<RefLine> loaded = lines({{K::Min}, {K::Avg}, {K::Min}});
  toggle_ref_line(loaded, K::Min);
  EXPECT_EQ(loaded, lines({{K::Avg}}));

  std::vector<RefLine> two = lines({RefLine::custom(4.0), {K::Avg}, RefLine::custom(7.0)});
  EXPECT_EQ(custom_ref_value(two), 4.0);
  set_custom_ref_line(two, false, 0.0);
  EXPECT_EQ(two, lines({{K::Avg}, RefLine::custom(7.0)}));
  EXPECT_TRUE(has_ref_line(two, K::Custom));
  EXPECT_EQ(custom_ref_value({}), 0.0);
}

// A popup holding the menu on a list, opened on the first frame.
struct RefHost {
  test::GuiHarness h;
  std::vector<RefLine> list;
  RefHost() {
    h.set_frame([this] {
      ImGui::Begin("host");
      if (ImGui::GetFrameCount() <= 1) ImGui::OpenPopup("ref");
      if (ImGui::BeginPopup("ref")) {
        measurements_menu(list);
        ImGui::EndPopup();
      }
      ImGui::End();
    });
    h.run(3);
  }
  ImGuiID id(const char* label) const {
    ImGuiWindow* p = GImGui->OpenPopupStack.Size ? GImGui->OpenPopupStack[0].Window : nullptr;
    if (!p) return 0;
    return ImHashStr(ui_text(label).c_str(), 0, ImHashStr("ref_lines", 0, p->ID));
  }
  void click(const char* label) { h.click(test::centre(h, id(label))); }
};

TEST(RefLines, MenuTogglesClearsAndEditsTheCustomLine) {
  English en;
  RefHost r;
  ASSERT_GT(GImGui->OpenPopupStack.Size, 0);
  const ImVec2 size = GImGui->OpenPopupStack[0].Window->Size;
  r.click("Minimum##Minimum");
  r.h.run(2);
  // The menu keeps its size, so the next click lands where it was aimed.
  ASSERT_GT(GImGui->OpenPopupStack.Size, 0);
  EXPECT_EQ(GImGui->OpenPopupStack[0].Window->Size.x, size.x);
  EXPECT_EQ(GImGui->OpenPopupStack[0].Window->Size.y, size.y);
  r.click("Average##Average");
  EXPECT_EQ(r.list, lines({{K::Min}, {K::Avg}}));
  // Dragging while unticked is forgotten at the next frame.
  const ImVec2 value = test::centre(r.h, r.id("##custom_value"));
  r.h.drag(value, ImVec2(value.x + 40, value.y));
  EXPECT_FALSE(has_ref_line(r.list, K::Custom));
  // Ticking adds a line at 0; dragging then moves it.
  r.click("value");
  EXPECT_EQ(r.list.back(), RefLine::custom(0.0));
  r.h.drag(value, ImVec2(value.x + 40, value.y));
  EXPECT_GT(custom_ref_value(r.list), 0.5);
  ASSERT_TRUE(r.h.rect_of(r.id("Clear all")));
  r.click("Clear all");
  EXPECT_TRUE(r.list.empty());
  r.h.run();
  EXPECT_TRUE(r.h.rect_of(r.id("Clear all")));  // still there, greyed out
  ASSERT_GT(GImGui->OpenPopupStack.Size, 0);  // no entry closes the menu
}

}  // namespace
}  // namespace tv
