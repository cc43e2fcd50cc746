// Screenshots of the sample recording in three linked time windows with readouts, in the Dark
// and Lab themes, in a real window. Runs only when TV_TIMEPLOT_PNG_DIR names the output folder
// (under an X server, e.g. xvfb-run); writes timeplot_dark.png and timeplot_lab.png there.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <imgui.h>

#include "base/lang.h"
#include "data/csv.h"
#include "platform/input.h"
#include "platform/plot_theme.h"
#include "platform/theme.h"
#include "platform/window_loop.h"
#include "plot/time_plot.h"
#include "support/screen_png.h"

namespace tv {
namespace {

// Draws the three windows from one dataset and one cursor, and counts rendered frames to time the
// captures: frame 6 is saved as the dark picture, then the theme is switched, and frame 12 is
// saved as the lab picture before the loop is asked to close.
class Demo final : public FrameClient {
 public:
  // The curves are built from the member ds_, because the parameter ds has already been moved from
  // when the body runs.
  Demo(Dataset ds, std::filesystem::path dir) : ds_(std::move(ds)), dir_(std::move(dir)) {
    auto curve = [&](const char* name, std::size_t colour) { return test::sample_curve(ds_, name, colour); };
    windows_.push_back(new_plot_window(0, "speed", {curve("gps_speed_kmh", 0)}, {}));
    windows_.push_back(new_plot_window(1, "acc", {curve("acc_x", 1), curve("acc_y", 2)},
                                       YLayout{YLayout::Kind::Lanes}));
    windows_.push_back(new_plot_window(2, "gyro", {curve("gyr_z", 3), curve("gps_course", 4)},
                                       YLayout{YLayout::Kind::Overlay}));
    windows_[0].reference_time = 95.0;
    windows_[1].selected_curve = 1;
    windows_[2].cursor_mode = CursorStyle::MultipleCross;
    windows_[2].value_mode = ValuePlacement::Follow;
    // The windows start on the same 120 s stretch, with cursor_ at 120.0 in its middle.
    for (auto& w : windows_) w.pending_x_view = XRange{60.0, 180.0};
  }
  void update_frame(WindowLoop&) override {
    UI_LANG = 1;
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    // The height less 10 points at top and bottom is split in three. At 800 points h is 260, so
    // the windows start at 10, 270 and 530, and each is 254 high, which leaves gaps of 6.
    const float h = (size.y - 20.0f) / 3.0f;
    for (std::size_t i = 0; i < windows_.size(); ++i) {
      ImGui::SetNextWindowPos(ImVec2(10, 10 + h * static_cast<float>(i)));
      ImGui::SetNextWindowSize(ImVec2(size.x - 20, h - 6));
      ImGui::Begin(windows_[i].title.c_str(), nullptr, ImGuiWindowFlags_NoCollapse);
      time_plot_ui(windows_[i], ds_, cursor_, {}, frame_input());
      ImGui::End();
    }
    paint_window_shadows();
  }
  void after_render(WindowLoop& loop) override {
    ++frames_;
    test::wake_next_frame();
    // Waiting six frames before each capture keeps the first frames, and those right after the
    // theme switch, out of the pictures.
    if (frames_ != 6 && frames_ != 12) return;
    const bool dark = frames_ == 6;
    test::write_frame_png((dir_ / (dark ? "timeplot_dark.png" : "timeplot_lab.png")).string());
    if (dark) {
      UI_THEME = static_cast<unsigned char>(Theme::Lab);
      // The switch comes after the dark frame is written, so it can affect later frames only.
      apply_theme(nullptr, Theme::Lab);
    } else {
      loop.request_close();
    }
  }

 private:
  Dataset ds_;
  std::filesystem::path dir_;
  std::vector<PlotWindow> windows_;
  double cursor_ = 120.0;
  int frames_ = 0;
};

TEST(TimePlotScreenshot, ThreeLinkedWindowsDarkAndLab) {
  const char* dir = std::getenv("TV_TIMEPLOT_PNG_DIR");
  // Both variables are checked before a window is opened, so a machine without a display skips the
  // test instead of failing it.
  if (!dir || !std::getenv("DISPLAY")) GTEST_SKIP() << "set TV_TIMEPLOT_PNG_DIR under an X server";
  test::run_on_sample<Demo>("Telvarin time plot", dir);
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dir) / "timeplot_dark.png"));
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dir) / "timeplot_lab.png"));
}

}  // namespace
}  // namespace tv
