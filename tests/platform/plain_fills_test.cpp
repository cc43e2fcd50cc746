// Plain runs drawn without the atlas: the split keeps every triangle once and in its order, a
// large plain run is drawn between the switch and the toolkit's reset, small ones and glyphs
// stay with the toolkit's program; and in a real window the screen is the same, pixel for
// pixel, with the plain program as without it.
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#define IMGUI_DEFINE_MATH_OPERATORS
#include <imgui.h>
#include <imgui_internal.h>

#include "platform/frame_damage.h"
#include "platform/plain_fills.h"
#include "platform/window_loop.h"
#include "support/gui_harness.h"
#include "support/test_window.h"
#include "support/two_phase_screens.h"

namespace tv {
namespace {

void plain_marker(const ImDrawList*, const ImDrawCmd*) {}

// The triangles a list draws, in order, as the indices of its commands.
std::vector<ImDrawIdx> drawn_indices(const ImDrawList& list) {
  std::vector<ImDrawIdx> out;
  for (const ImDrawCmd& c : list.CmdBuffer)
    if (!c.UserCallback)
      for (unsigned k = 0; k < c.ElemCount; ++k)
        out.push_back(static_cast<ImDrawIdx>(list.IdxBuffer[static_cast<int>(c.IdxOffset + k)] +
                                             c.VtxOffset));
  return out;
}

TEST(PlainFills, LargePlainRunsAreSwitchedAndEveryTriangleStaysInItsOrder) {
  test::GuiHarness h(ImVec2(800, 600));
  int texture = 0;  // another texture than the atlas
  h.set_frame([&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(780, 580));
    ImGui::Begin("mix", nullptr, ImGuiWindowFlags_NoDecoration);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(ImVec2(10, 10), ImVec2(400, 300), IM_COL32(30, 40, 50, 255));  // large
    dl->AddText(ImVec2(20, 20), IM_COL32_WHITE, "glyphs over it");
    dl->AddRectFilled(ImVec2(20, 40), ImVec2(24, 44), IM_COL32(200, 0, 0, 255));  // small
    dl->AddText(ImVec2(20, 60), IM_COL32_WHITE, "more glyphs");
    dl->AddCircleFilled(ImVec2(500, 200), 80, IM_COL32(0, 120, 200, 255), 48);  // large
    dl->AddImage(reinterpret_cast<ImTextureID>(&texture), ImVec2(100, 350), ImVec2(500, 550));
    dl->AddRectFilled(ImVec2(600, 350), ImVec2(760, 560), IM_COL32(90, 90, 90, 255));  // large
    ImGui::End();
  });
  h.run(2);
  ImDrawData* dd = ImGui::GetDrawData();
  const ImGuiWindow* w = ImGui::FindWindowByName("mix");
  ASSERT_NE(w, nullptr);
  ImDrawList& list = *w->DrawList;
  const std::vector<ImDrawIdx> before = drawn_indices(list);
  const int commands_before = list.CmdBuffer.Size;
  const ImGuiIO& io = ImGui::GetIO();
  const int made = split_plain_runs(dd, io.Fonts->TexID, io.Fonts->TexUvWhitePixel,
                                    kPlainRunMinArea, &plain_marker, &texture);
  EXPECT_EQ(drawn_indices(list), before);

  // Each switch is followed by plain triangles and closed by a reset before anything else of
  // another kind; no command of another texture is drawn while switched.
  bool plain = false;
  int switches = 0;
  for (const ImDrawCmd& c : list.CmdBuffer) {
    if (c.UserCallback == &plain_marker) {
      EXPECT_FALSE(plain);
      EXPECT_EQ(c.UserCallbackData, &texture);
      plain = true;
      ++switches;
    } else if (c.UserCallback == ImDrawCallback_ResetRenderState) {
      EXPECT_TRUE(plain);
      plain = false;
    } else if (plain) {
      EXPECT_EQ(c.TextureId, io.Fonts->TexID);
      for (unsigned k = 0; k < c.ElemCount; ++k) {
        const ImDrawVert& v =
            list.VtxBuffer[list.IdxBuffer[static_cast<int>(c.IdxOffset + k)] + c.VtxOffset];
        EXPECT_EQ(v.uv.x, io.Fonts->TexUvWhitePixel.x);
        EXPECT_EQ(v.uv.y, io.Fonts->TexUvWhitePixel.y);
      }
    }
  }
  EXPECT_FALSE(plain);  // the list ends in the toolkit's own state
  // The window's background (before its border's glyph-textured lines), the first fill, the
  // circle, the last fill.
  EXPECT_EQ(switches, 4);
  EXPECT_GE(made, switches);  // the other lists of the frame have theirs
  EXPECT_GT(list.CmdBuffer.Size, commands_before);
}

// A real window: fills, shapes with soft edges, glyphs over and under them, a thick line of a
// fractional width, the same frame drawn with the plain program and then without it.
class ScreenClient final : public FrameClient {
 public:
  explicit ScreenClient(std::vector<Screenshot>& shots, int& switched)
      : shots_(shots), switched_(switched) {}

  void update_frame(WindowLoop& loop) override {
    const long frame = frame_++;
    if (frame == 0) test::quit_loop_after(30000);
    set_plain_fills_enabled(frame < test::kPhase);
    for (Screenshot& s : loop.collect_screenshots()) shots_.push_back(std::move(s));
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::SetNextWindowSize(ImVec2(560, 380));
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImGui::TextUnformatted("a label of the window");
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    dl->AddRectFilled(p, p + ImVec2(520, 300), IM_COL32(20, 24, 30, 255));
    dl->AddRectFilled(p + ImVec2(30, 30), p + ImVec2(250, 200), IM_COL32(200, 80, 40, 180), 12.0f);
    dl->AddCircleFilled(p + ImVec2(360, 140), 90.5f, IM_COL32(60, 156, 255, 200), 64);
    dl->AddText(p + ImVec2(40, 60), IM_COL32(255, 255, 255, 255), "glyphs over a soft fill");
    const ImVec2 line[4] = {p + ImVec2(10, 280), p + ImVec2(200, 210), p + ImVec2(330, 270),
                            p + ImVec2(510, 150)};
    dl->AddPolyline(line, 4, IM_COL32(240, 200, 60, 255), 0, 3.4f);
    dl->AddRectFilled(p + ImVec2(280, 220), p + ImVec2(500, 290), IM_COL32(10, 200, 120, 128));
    dl->AddText(p + ImVec2(290, 240), IM_COL32(0, 0, 0, 255), "over the last fill");
    ImGui::End();
    test::end_phase_frame(loop, frame);
  }

  void after_render(WindowLoop&) override {
    const long frame = frame_ - 1;
    if (frame != test::kPhase - 2) return;
    for (const ImDrawCmd& c : ImGui::FindWindowByName("host")->DrawList->CmdBuffer)
      switched_ += c.UserCallback == ImDrawCallback_ResetRenderState;
  }

 private:
  std::vector<Screenshot>& shots_;
  int& switched_;
  long frame_ = 0;
};

TEST(PlainFillsScreen, ThePlainProgramChangesNoPixel) {
  test::TestWindow window("Telvarin plain fills", 580, 400);
  set_partial_redraw_enabled(false);  // every frame painted whole, in both phases
  WindowLoop loop;
  std::vector<Screenshot> shots;
  int switched = 0;
  auto r = loop.run(window.options,
                    [&](WindowLoop&) { return std::make_unique<ScreenClient>(shots, switched); });
  set_plain_fills_enabled(true);
  set_partial_redraw_enabled(true);
  if (!r) GTEST_SKIP() << "no window here: " << r.error();
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_GE(switched, 2);  // the plain program drew the first picture's large fills
  const Screenshot& plain = shots[0];
  const Screenshot& toolkit = shots[1];
  ASSERT_EQ(plain.width, toolkit.width);
  ASSERT_EQ(plain.height, toolkit.height);
  ASSERT_EQ(plain.rgba.size(), toolkit.rgba.size());
  std::size_t blue = 0;  // the circle was drawn at all
  for (std::size_t i = 0; i < plain.rgba.size(); i += 4)
    blue += plain.rgba[i + 2] > 150 && plain.rgba[i] < 100;
  EXPECT_EQ(test::differing_pixels(plain, toolkit), 0u);
  EXPECT_GT(blue, 10000u);
}

}  // namespace
}  // namespace tv
