// A screenshot of the numeric table, the bargraph, the gauges and the display value on the
// sample recording, in a real window. Runs only when TV_READOUT_PNG_DIR names the output folder
// (under an X server); writes readouts_dark.png there.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <imgui.h>

#include "base/lang.h"
#include "data/csv.h"
#include "instruments/instrument_kind.h"
#include "platform/input.h"
#include "platform/plot_theme.h"
#include "platform/theme.h"
#include "platform/window_loop.h"
#include "support/screen_png.h"

namespace tv {
namespace {

// Draws four instrument bodies in a two-by-two grid on one recording and saves the sixth frame as
// a PNG. The constructor builds the windows and a compare trace once; update_frame draws those
// same windows every frame, and after_render counts frames, writes the picture and asks the loop
// to close. The test then expects the file on disk.
class Demo final : public FrameClient {
 public:
  Demo(Dataset ds, std::filesystem::path dir) : ds_(std::move(ds)), dir_(std::move(dir)) {
    auto curves = [&](const std::vector<const char*>& names) {
      std::vector<PlotCurve> out;
      std::size_t k = 0;
      for (const char* n : names) {
        const Rgba c = theme_colors(0).palette[k++ % 8];
        // A name that is not found gets index 999 instead of being dropped, so its curve stays in
        // the window as a missing channel, provided the recording has fewer than 1000 channels.
        out.push_back(
            new_plot_curve(ds_, find_channel(ds_, n).value_or(999), {c.r, c.g, c.b, c.a}));
      }
      return out;
    };
    const std::pair<WindowKind, std::vector<const char*>> kinds[] = {
        {WindowKind::Table, {"gps_speed_kmh", "acc_x", "acc_y", "missing"}},
        {WindowKind::Bars, {"gps_speed_kmh", "acc_x", "acc_y", "gyr_z"}},
        {WindowKind::Gauge, {"gps_speed_kmh", "acc_x", "acc_y", "gyr_z", "gps_course"}},
        {WindowKind::Value, {"gps_speed_kmh", "acc_x", "missing"}},
    };
    std::uint64_t id = 1;
    for (const auto& [kind, names] : kinds) {
      const std::uint64_t this_id = id++;
      // The id doubles as the title, which update_frame uses as the ImGui window name; equal
      // titles would merge two bodies into one window.
      PlotWindow w = new_plot_window(this_id, std::to_string(this_id), curves(names), {});
      w.kind = kind;
      w.table_hz = 10.0;
      w.reference_time = 100.0;
      w.followed_period = XRange{60.0, 180.0};
      windows_.push_back(std::move(w));
    }
    // Points at the member ds_, so a Demo must stay where it was built. The trace starts at 30 s:
    // the cursor at 120 s reads it at 150 s, before its end at 200 s.
    traces_.push_back(CompareTrace{"L2", &ds_, 30.0, 200.0, 0.0});
  }
  void update_frame(WindowLoop&) override {
    UI_LANG = 1;
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    const float w = (size.x - 20.0f) / 2.0f, h = (size.y - 20.0f) / 2.0f;
    for (std::size_t i = 0; i < windows_.size(); ++i) {
      ImGui::SetNextWindowPos(
          ImVec2(10 + w * static_cast<float>(i % 2), 10 + h * static_cast<float>(i / 2)));
      ImGui::SetNextWindowSize(ImVec2(w - 6, h - 6));
      ImGui::Begin(windows_[i].title.c_str(), nullptr, ImGuiWindowFlags_NoCollapse);
      instrument_kind(windows_[i].kind)
          .body(BodyContext{windows_[i], ds_, cursor_, traces_, windows_[i].laps});
      ImGui::End();
    }
    paint_window_shadows();
  }
  void after_render(WindowLoop& loop) override {
    ++frames_;
    // Stands before the early return so that frames 1 to 5 also ask for a successor and the count
    // reaches 6 without input.
    test::wake_next_frame();
    if (frames_ != 6) return;
    test::write_frame_png((dir_ / "readouts_dark.png").string());
    loop.request_close();
  }

 private:
  Dataset ds_;
  std::filesystem::path dir_;
  std::vector<PlotWindow> windows_;
  std::vector<CompareTrace> traces_;
  double cursor_ = 120.0;
  int frames_ = 0;
};

TEST(ReadoutScreenshot, FourBodiesOnTheSample) {
  const char* dir = std::getenv("TV_READOUT_PNG_DIR");
  if (!dir || !std::getenv("DISPLAY")) GTEST_SKIP() << "set TV_READOUT_PNG_DIR under an X server";
  test::run_on_sample<Demo>("Telvarin readouts", dir);
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dir) / "readouts_dark.png"));
}

}  // namespace
}  // namespace tv
