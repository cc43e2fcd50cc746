// A screenshot of the sample recording's G-G diagram beside an X/Y/Z scatter, in a real
// window. Runs only when TV_SCATTER_PNG_DIR names the output folder (under an X server, e.g.
// the smoke screenshots' Xvfb); writes gg_xyz.png there.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <imgui.h>

#include "base/lang.h"
#include "instruments/instrument_kind.h"
#include "platform/plot_theme.h"
#include "platform/theme.h"
#include "platform/window_loop.h"
#include "plot_model/plot_window.h"
#include "support/screen_png.h"

namespace tv {
// Draws a G-G diagram and an X/Y/Z scatter side by side from one recording and saves the eighth
// frame as a PNG. The constructor fills two plot windows, update_frame passes each to its own body
// function, and after_render counts frames until it writes the picture and requests the close.
void gg_diagram_ui(const BodyContext& ctx);
// Declared outside the unnamed namespace: inside it, this would name a separate function with
// internal linkage, and the call would not reach the real body.
void xyz_plot_ui(const BodyContext& ctx);

namespace {

class Demo final : public FrameClient {
 public:
  Demo(Dataset ds, std::filesystem::path dir) : ds_(std::move(ds)), dir_(std::move(dir)) {
    auto curve = [&](const char* name, std::size_t colour) { return test::sample_curve(ds_, name, colour); };
    gg_ = new_plot_window(0, "G-G", {curve("acc_y", 0), curve("acc_x", 1)}, {});
    gg_.kind = WindowKind::Gg;
    xyz_ = new_plot_window(1, "X/Y/Z", {curve("acc_x", 2), curve("gyr_z", 3)}, {});
    xyz_.kind = WindowKind::Xyz;
    // The X axis has its own list, while Y and Z are the first and second entries of curves: here
    // speed, acc_x and gyr_z.
    xyz_.xy_x_curves.push_back(curve("gps_speed_kmh", 4));
  }
  void update_frame(WindowLoop&) override {
    UI_LANG = 1;
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    // Three margins of 10 are taken off: a width of 1200 gives 585 per window, at x = 10 and x =
    // 605, ending at 1190.
    const float w = (size.x - 30.0f) / 2.0f;
    PlotWindow* windows[2] = {&gg_, &xyz_};
    for (int i = 0; i < 2; ++i) {
      ImGui::SetNextWindowPos(ImVec2(10 + (w + 10) * static_cast<float>(i), 10));
      ImGui::SetNextWindowSize(ImVec2(w, size.y - 20));
      ImGui::Begin(windows[i]->title.c_str(), nullptr, ImGuiWindowFlags_NoCollapse);
      const BodyContext ctx{*windows[i], ds_, cursor_, {}, windows[i]->laps};
      if (i == 0)
        gg_diagram_ui(ctx);
      else
        xyz_plot_ui(ctx);
      ImGui::End();
    }
    paint_window_shadows();
  }
  void after_render(WindowLoop& loop) override {
    ++frames_;
    test::wake_next_frame();
    // Testing for equality writes the file once, even if further frames follow the close request.
    if (frames_ != 8) return;
    test::write_frame_png((dir_ / "gg_xyz.png").string());
    loop.request_close();
  }

 private:
  Dataset ds_;
  std::filesystem::path dir_;
  PlotWindow gg_, xyz_;
  double cursor_ = 120.0;
  int frames_ = 0;
};

TEST(ScatterScreenshot, GgDiagramAndXyzOfTheSample) {
  const char* dir = std::getenv("TV_SCATTER_PNG_DIR");
  if (!dir || !std::getenv("DISPLAY")) GTEST_SKIP() << "set TV_SCATTER_PNG_DIR under an X server";
  test::run_on_sample<Demo>("Telvarin scatter", dir, 1200, 560);
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dir) / "gg_xyz.png"));
}

}  // namespace
}  // namespace tv
