// Commands hidden behind an opaque window drawn later lose the hidden part of their scissor;
// what stays visible is drawn as before.
#include <gtest/gtest.h>

#include "platform/occlusion.h"
#include "support/gui_harness.h"

namespace tv {
namespace {

bool overlaps(const ImVec4& a, const ImRect& b) { return a.x < b.Max.x && a.z > b.Min.x && a.y < b.Max.y && a.w > b.Min.y; }

TEST(ClipHiddenParts, BackWindowKeepsOnlyWhatTheFrontOneLeavesVisible) {
  test::GuiHarness h(ImVec2(800, 600));
  auto frame = [&](float front_alpha) {
    h.set_frame([&, front_alpha] {
      ImGui::SetNextWindowPos(ImVec2(100, 100));
      ImGui::SetNextWindowSize(ImVec2(300, 200));
      ImGui::Begin("back");
      ImGui::Text("behind");
      ImGui::End();
      ImGui::SetNextWindowPos(ImVec2(150, 150));
      ImGui::SetNextWindowSize(ImVec2(300, 200));
      if (front_alpha < 1) ImGui::SetNextWindowBgAlpha(front_alpha);
      ImGui::Begin("front");
      ImGui::End();
    });
    h.run(3);
  };
  auto back_list = [] {
    const ImDrawData* dd = ImGui::GetDrawData();
    for (int l = 0; l < dd->CmdListsCount; ++l)
      if (dd->CmdLists[l] == ImGui::FindWindowByName("back")->DrawList) return dd->CmdLists[l];
    return static_cast<ImDrawList*>(nullptr);
  };

  frame(1.0f);
  ImDrawList* back = back_list();
  ASSERT_NE(back, nullptr);
  const int before = back->CmdBuffer.Size;
  clip_hidden_parts(ImGui::GetDrawData());
  const ImRect hidden(160, 180, 440, 340);  // well inside the front window's background
  bool covers_top_left = false, covers_right_of_front = false;
  for (const ImDrawCmd& cmd : back->CmdBuffer) {
    if (cmd.ElemCount == 0) continue;
    EXPECT_FALSE(overlaps(cmd.ClipRect, hidden));
    covers_top_left |= cmd.ClipRect.x <= 100 && cmd.ClipRect.y <= 100;
    covers_right_of_front |= cmd.ClipRect.x <= 110 && cmd.ClipRect.w >= 290;  // the strip left of the front
  }
  EXPECT_TRUE(covers_top_left);
  EXPECT_TRUE(covers_right_of_front);
  EXPECT_GT(back->CmdBuffer.Size, before);  // split into the visible pieces

  // A translucent window in front hides nothing.
  frame(0.5f);
  back = back_list();
  ASSERT_NE(back, nullptr);
  std::vector<ImVec4> clips;
  for (const ImDrawCmd& cmd : back->CmdBuffer) clips.push_back(cmd.ClipRect);
  clip_hidden_parts(ImGui::GetDrawData());
  ASSERT_EQ(back->CmdBuffer.Size, static_cast<int>(clips.size()));
  for (int i = 0; i < back->CmdBuffer.Size; ++i) EXPECT_EQ(back->CmdBuffer[i].ClipRect.x, clips[i].x);
}

}  // namespace
}  // namespace tv
