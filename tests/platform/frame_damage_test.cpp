// What a frame paints again: two markers moving inside one long command damage two small
// places, not the span between them; a damaged piece keeps only the triangles that reach it.
#include <algorithm>

#include <gtest/gtest.h>

#include <imgui.h>

#include "platform/frame_damage.h"
#include "support/gui_harness.h"

namespace tv {
namespace {

// One window's draw list: a row of 200 small squares, a marker, 200 more, a second marker, 200
// more, all one command (one texture, one clip).
void draw_row(float marker_x) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(780, 580));
  ImGui::Begin("row", nullptr, ImGuiWindowFlags_NoDecoration);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  auto squares = [&](float y) {
    for (int i = 0; i < 200; ++i) {
      const float x = 20.0f + 3.5f * static_cast<float>(i);
      dl->AddRectFilled(ImVec2(x, y), ImVec2(x + 2, y + 2), IM_COL32(200, 200, 200, 255));
    }
  };
  squares(40);
  dl->AddRectFilled(ImVec2(marker_x, 100), ImVec2(marker_x + 6, 106), IM_COL32(255, 0, 0, 255));
  squares(200);
  dl->AddRectFilled(ImVec2(marker_x, 500), ImVec2(marker_x + 6, 506), IM_COL32(0, 255, 0, 255));
  squares(540);
  ImGui::End();
}

TEST(FrameDamage, TwoMovedMarkersInOneCommandDamageTwoSmallPlacesAndPiecesKeepTheirTriangles) {
  test::GuiHarness h(ImVec2(800, 600));
  FrameDamage damage;
  float x = 300;
  h.set_frame([&] { draw_row(x); });
  h.run(2);
  EXPECT_TRUE(damage.update(ImGui::GetDrawData(), {}, false).full);  // the first frame
  h.run(1);
  const FrameDamageResult still = damage.update(ImGui::GetDrawData(), {}, false);
  EXPECT_FALSE(still.full);
  EXPECT_TRUE(still.rects.empty());

  x = 320;
  h.run(1);
  ImDrawData* dd = ImGui::GetDrawData();
  const FrameDamageResult moved = damage.update(dd, {}, false);
  ASSERT_FALSE(moved.full);
  long long area = 0;
  for (const DamageRect& r : moved.rects) {
    area += r.area();
    EXPECT_LT(r.y1 - r.y0, 40) << "a place spanning both markers: " << r.y0 << ".." << r.y1;
  }
  EXPECT_GT(area, 0);
  EXPECT_LT(area, 2 * 40 * 20);  // the two markers' old and new places, a pixel around

  // The pieces keep the markers' triangles and the few squares next to them, not the rows.
  int before = 0;
  for (int l = 0; l < dd->CmdListsCount; ++l) before += dd->CmdLists[l]->IdxBuffer.Size / 3;
  keep_damaged_parts(dd, moved.rects);
  int after = 0;
  for (int l = 0; l < dd->CmdListsCount; ++l) {
    const ImDrawList* list = dd->CmdLists[l];
    for (const ImDrawCmd& c : list->CmdBuffer) {
      if (c.UserCallback) continue;
      after += static_cast<int>(c.ElemCount / 3);
      for (unsigned t = 0; t + 2 < c.ElemCount; t += 3) {  // every triangle kept reaches its piece
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
        for (unsigned k = 0; k < 3; ++k) {
          const ImVec2 p = list->VtxBuffer[c.VtxOffset + list->IdxBuffer[c.IdxOffset + t + k]].pos;
          x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
        }
        EXPECT_TRUE(x1 >= c.ClipRect.x && x0 <= c.ClipRect.z && y1 >= c.ClipRect.y && y0 <= c.ClipRect.w);
      }
    }
  }
  EXPECT_GE(before, 1200);
  EXPECT_GT(after, 0);
  EXPECT_LT(after, 60);
}

}  // namespace
}  // namespace tv
