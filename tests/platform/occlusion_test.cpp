// Commands hidden behind an opaque window drawn later lose the hidden part of their scissor;
// what stays visible is drawn as before.
#include <algorithm>

#include <gtest/gtest.h>

#define IMGUI_DEFINE_MATH_OPERATORS
#include <imgui.h>
#include <imgui_internal.h>

#include "platform/occlusion.h"
#include "platform/plot_widget.h"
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

// The draw list of a window by name.
ImDrawList* list_of(const char* name) {
  ImGuiWindow* w = ImGui::FindWindowByName(name);
  return w ? w->DrawList : nullptr;
}

bool any_overlaps(const ImDrawList* list, const ImRect& r) {
  for (const ImDrawCmd& cmd : list->CmdBuffer)
    if (cmd.ElemCount > 0 && !cmd.UserCallback && overlaps(cmd.ClipRect, r)) return true;
  return false;
}

// A plot with an opaque background in a child window hides what its window drew under it (its
// background, a frame painted behind the child); the child still draws the plot there. A plot
// inside a table hides only what earlier lists drew, and a fill noted in an earlier frame
// hides nothing.
TEST(ClipHiddenParts, OpaqueFillsHideWhatWasDrawnBeforeThem) {
  test::GuiHarness h(ImVec2(800, 600));
  bool in_table = false, note = true;
  ImVec2 plot_min, plot_max;
  h.set_frame([&] {
    ImGui::SetNextWindowPos(ImVec2(50, 50));
    ImGui::SetNextWindowSize(ImVec2(500, 400));
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::BeginChild("body", ImVec2(460, 340));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p, p + ImVec2(460, 340),
                      IM_COL32(200, 0, 0, 255));  // under the plot, same list
    const bool table = in_table && ImGui::BeginTable("t", 1);
    if (table) ImGui::TableNextColumn();
    PlotOptions opt;
    opt.background = note ? IM_COL32(10, 20, 30, 255) : IM_COL32(10, 20, 30, 254);
    begin_plot("p", 400, 300, opt);
    plot_set_x(0, 1);
    plot_set_y(0, 1);
    const PlotResponse r = end_plot();
    plot_min = ImVec2(r.transform.rect.x0, r.transform.rect.y0);
    plot_max = ImVec2(r.transform.rect.x1, r.transform.rect.y1);
    if (table) ImGui::EndTable();
    ImGui::EndChild();
    // A frame painted behind the child, on the window's own list.
    ImGui::GetWindowDrawList()->AddRectFilled(p, p + ImVec2(460, 340), IM_COL32(0, 200, 0, 255),
                                              6.0f);
    ImGui::End();
  });
  const auto inner = [&] { return ImRect(plot_min + ImVec2(2, 2), plot_max - ImVec2(2, 2)); };

  h.run(3);
  clip_hidden_parts(ImGui::GetDrawData());
  ImDrawList* host = list_of("host");
  ImDrawList* body = ImGui::FindWindowByName("host")->DC.ChildWindows[0]->DrawList;
  EXPECT_FALSE(any_overlaps(host, inner()));
  // In the child only the plot's own commands (clipped to its rectangle) draw inside it: the
  // red rectangle drawn before it is cut.
  const auto only_plot_draws_inside = [&](const ImDrawList* list) {
    bool plot = false, other = false;
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.ElemCount == 0 || !overlaps(cmd.ClipRect, inner())) continue;
      const bool within = cmd.ClipRect.x >= plot_min.x - 1 && cmd.ClipRect.y >= plot_min.y - 1 &&
                          cmd.ClipRect.z <= plot_max.x + 1 && cmd.ClipRect.w <= plot_max.y + 1;
      (within ? plot : other) = true;
    }
    return plot && !other;
  };
  EXPECT_TRUE(only_plot_draws_inside(body));

  // Translucent: nothing is noted, the window draws under the plot.
  note = false;
  h.run(2);
  clip_hidden_parts(ImGui::GetDrawData());
  EXPECT_TRUE(any_overlaps(list_of("host"), inner()));

  // In a table the child's own earlier commands are kept; the window's are still cut.
  note = true;
  in_table = true;
  h.run(3);
  clip_hidden_parts(ImGui::GetDrawData());
  EXPECT_FALSE(any_overlaps(list_of("host"), inner()));
  body = ImGui::FindWindowByName("host")->DC.ChildWindows[0]->DrawList;
  EXPECT_TRUE(any_overlaps(body, inner()));
  EXPECT_FALSE(only_plot_draws_inside(body));

  // A note of an earlier frame is not used.
  in_table = false;
  h.run(2);
  h.set_frame([] {
    ImGui::SetNextWindowPos(ImVec2(50, 50));
    ImGui::SetNextWindowSize(ImVec2(500, 400));
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::End();
  });
  h.run(1);
  clip_hidden_parts(ImGui::GetDrawData());
  EXPECT_TRUE(any_overlaps(list_of("host"), inner()));
}

// A paint callback that covers its rectangle hides what its list drew there before it and
// the lists drawn before; what the list draws after it stays, and so do the callbacks.
TEST(ClipHiddenParts, AnOpaqueCallbackHidesWhatWasDrawnBeforeIt) {
  test::GuiHarness h(ImVec2(800, 600));
  const ImRect view(ImVec2(100, 100), ImVec2(400, 300));
  bool note = true;
  h.set_frame([&] {
    ImGui::SetNextWindowPos(ImVec2(50, 50));
    ImGui::SetNextWindowSize(ImVec2(500, 400));
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(view.Min, view.Max, IM_COL32(16, 18, 22, 255));  // the view's background
    dl->AddCallback([](const ImDrawList*, const ImDrawCmd*) {}, nullptr);
    dl->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
    if (note) note_opaque_callback(dl, view.Min, view.Max);
    dl->AddLine(view.Min + ImVec2(10, 10), view.Max - ImVec2(10, 10), IM_COL32(60, 156, 255, 255),
                2.0f);
    ImGui::End();
  });
  const ImRect inner(view.Min + ImVec2(2, 2), view.Max - ImVec2(2, 2));
  for (const bool on : {true, false}) {
    note = on;
    h.run(3);
    clip_hidden_parts(ImGui::GetDrawData());
    const ImDrawList* host = list_of("host");
    int callbacks = 0;
    bool before = false, after = false, seen_callback = false;
    for (const ImDrawCmd& cmd : host->CmdBuffer) {
      if (cmd.UserCallback) {
        ++callbacks;
        seen_callback = true;
        continue;
      }
      if (cmd.ElemCount == 0 || !overlaps(cmd.ClipRect, inner)) continue;
      (seen_callback ? after : before) = true;
    }
    EXPECT_EQ(callbacks, 2);
    EXPECT_EQ(before, !on) << "the window's and the view's backgrounds under the callback";
    EXPECT_TRUE(after) << "the line over the view";
  }
}

}  // namespace
}  // namespace tv
