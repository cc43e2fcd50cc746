// In a real window (an X server when DISPLAY is set, else SDL's offscreen driver): a plot whose
// opaque background and dense curves hide what its window drew under it gives the same screen,
// pixel for pixel, whether the hidden parts are drawn or left out.
#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#define IMGUI_DEFINE_MATH_OPERATORS
#include <imgui.h>
#include <imgui_internal.h>

#include "platform/occlusion.h"
#include "platform/plot_widget.h"
#include "platform/window_loop.h"
#include "support/test_window.h"
#include "support/two_phase_screens.h"

namespace tv {
namespace {

struct Seen {
  std::vector<Screenshot> shots;  // with the hidden parts left out, then drawn
  std::vector<int> commands;      // the commands of the window and its body in those frames
};

class Client final : public FrameClient {
 public:
  explicit Client(Seen& out) : out_(out) {
    // Three noisy curves far denser than the plot's columns: their picture is opaque over most
    // of the plot, with gaps and soft edges.
    for (int i = 0; i < 40000; ++i) {
      const double x = i * 0.01;
      const double n = std::sin(i * 12.9898) * 43758.5453;
      const double noise = n - std::floor(n);
      a_.push_back({x, std::sin(x * 0.05) * 0.6 + 1.6 * (noise - 0.5)});
      b_.push_back(
          {x, i >= 12000 && i < 14000 ? NAN : 0.4 * std::cos(x * 0.03) + 1.2 * (noise - 0.5)});
      c_.push_back({x, 0.2 + 0.8 * (noise - 0.5)});
    }
    for (int i = 0; i <= 40; ++i) sparse_.push_back({i * 10.0, std::sin(i * 0.7)});
  }

  void update_frame(WindowLoop& loop) override {
    const long frame = frame_++;
    if (frame == 0) test::quit_loop_after(30000);
    set_occlusion_enabled(frame < test::kPhase);
    for (Screenshot& s : loop.collect_screenshots()) out_.shots.push_back(std::move(s));

    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::SetNextWindowSize(ImVec2(560, 380));
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImGui::TextUnformatted("above the body");
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 size(520, 320);
    ImGui::BeginChild("body", size, false, ImGuiWindowFlags_NoBackground);
    ImGui::GetWindowDrawList()->AddRectFilled(p + ImVec2(90, 40), p + ImVec2(300, 200),
                                              IM_COL32(220, 40, 40, 255));  // under the plot
    PlotOptions opt;
    opt.background = IM_COL32(20, 24, 30, 255);
    opt.grid = true;
    begin_plot("plot", size.x - 10, size.y - 10, opt);
    plot_set_x(0.0, 400.0);
    plot_set_y(-1.5, 1.5);
    plot_line("a", a_, PlotLineStyle{IM_COL32(90, 170, 250, 255), 1.2f});
    plot_line("b", b_, PlotLineStyle{IM_COL32(250, 140, 60, 255), 2.0f});
    plot_line("c", c_, PlotLineStyle{IM_COL32(120, 220, 120, 160), 1.5f});
    plot_line("sparse", sparse_, PlotLineStyle{IM_COL32(240, 240, 240, 255), 1.0f});
    plot_hline("zero", 0.0, PlotLineStyle{IM_COL32(200, 200, 200, 255), 1.0f});
    end_plot();
    ImGui::EndChild();
    // A rounded frame behind the body, on the window's own list, of another colour than the
    // window's background.
    ImGui::GetWindowDrawList()->AddRectFilled(p, p + size, IM_COL32(60, 90, 60, 255), 6.0f);
    ImGui::End();
    test::end_phase_frame(loop, frame);
  }

  void after_render(WindowLoop&) override {
    const long frame = frame_ - 1;
    if (!test::screenshot_frame(frame)) return;
    const ImGuiWindow* host = ImGui::FindWindowByName("host");
    int commands = host->DrawList->CmdBuffer.Size;
    for (const ImGuiWindow* child : host->DC.ChildWindows)
      commands += child->DrawList->CmdBuffer.Size;
    out_.commands.push_back(commands);
  }

 private:
  Seen& out_;
  std::vector<PlotXY> a_, b_, c_, sparse_;
  long frame_ = 0;
};

TEST(OcclusionScreen, LeavingOutHiddenPartsChangesNoPixel) {
  test::TestWindow window("Telvarin occlusion", 580, 400);
  WindowLoop loop;
  Seen seen;
  auto r = loop.run(window.options, [&](WindowLoop&) { return std::make_unique<Client>(seen); });
  set_occlusion_enabled(true);
  if (!r) GTEST_SKIP() << "no window here: " << r.error();
  ASSERT_EQ(seen.shots.size(), 2u);
  ASSERT_EQ(seen.commands.size(), 2u);
  EXPECT_GT(seen.commands[0], seen.commands[1]);  // the hidden parts were cut out at all
  const Screenshot& cut = seen.shots[0];
  const Screenshot& whole = seen.shots[1];
  ASSERT_EQ(cut.width, whole.width);
  ASSERT_EQ(cut.height, whole.height);
  ASSERT_EQ(cut.rgba.size(), whole.rgba.size());
  std::size_t red = 0;  // the rectangle under the plot shows nowhere
  for (std::size_t i = 0; i < cut.rgba.size(); i += 4)
    red += cut.rgba[i] > 200 && cut.rgba[i + 1] < 60;
  EXPECT_EQ(test::differing_pixels(cut, whole), 0u);
  EXPECT_EQ(red, 0u);
}

}  // namespace
}  // namespace tv
