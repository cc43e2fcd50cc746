// The panel tab row: how the active tab is filled.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/theme.h"
#include "support/gui_harness.h"
#include "ui/tab_bar.h"

namespace tv {
namespace {

// The colours of the filled shapes the window drew in the last frame.
bool window_drew_colour(const char* window, ImU32 colour) {
  ImGuiWindow* w = ImGui::FindWindowByName(window);
  if (!w) return false;
  for (const ImDrawVert& v : w->DrawList->VtxBuffer)
    if (v.col == colour) return true;
  return false;
}

TEST(TabBar, ActiveTabOnTheTranslucentSelectionFill) {
  test::GuiHarness h;
  const std::vector<std::string> names{"Panel 1", "Panel 2"};
  std::string rename;
  bool focus = false;
  h.set_frame([&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 60));
    ImGui::Begin("tabs");
    show_tab_bar(names, rename, focus, 0, std::nullopt, true);
    ImGui::End();
  });
  h.run(2);
  const Rgba fill = current_visuals().selection_fill;
  EXPECT_EQ(fill.a, 140);  // 0.55 × the accent, alpha included
  EXPECT_TRUE(window_drew_colour("tabs", IM_COL32(fill.r, fill.g, fill.b, fill.a)));
  const Rgba accent = current_visuals().active.fill;
  EXPECT_FALSE(window_drew_colour("tabs", IM_COL32(accent.r, accent.g, accent.b, accent.a)));
}

}  // namespace
}  // namespace tv
