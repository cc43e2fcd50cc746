// The rainfall window's textures in a real window: one per curve with a spectrogram, released
// when its curve goes (truncation), when the last curve goes, and when the window's cache goes.
#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <imgui.h>

#include "instruments/instrument_kind.h"
#include "platform/gpu/gpu.h"
#include "platform/window_loop.h"
#include "plot_model/plot_window.h"
#include "support/draw_readback.h"
#include "support/test_window.h"

namespace tv {
void rainfall_ui(const BodyContext& ctx);

namespace {

// 20 s of two 1 kHz channels: a spectrogram each, made in the frame.
Dataset vibration() {
  Dataset ds;
  Channel a, b;
  a.name = "a";
  b.name = "b";
  for (int i = 0; i < 20000; ++i) {
    const double t = i * 0.001;
    ds.time.push_back(t);
    a.values.push_back(std::sin(2 * M_PI * 40 * t));
    b.values.push_back(std::sin(2 * M_PI * 90 * t));
  }
  ds.channels = {a, b};
  return ds;
}

class Client final : public FrameClient {
 public:
  explicit Client(std::vector<std::size_t>& live) : live_(live) {
    w_ = std::make_unique<PlotWindow>(new_plot_window(
        1, "rain", {new_plot_curve(ds_, 0, {255, 0, 0, 255}), new_plot_curve(ds_, 1, {0, 255, 0, 255})},
        {}));
    w_->kind = WindowKind::Rainfall;
  }
  void update_frame(WindowLoop& loop) override {
    // Every third frame a step: two curves, one, none, one again, then the window gone.
    const int step = frames_++ / 3;
    if (frames_ % 3 == 1 && step > 0) {
      live_.push_back(live_toolkit_textures());
      if (step == 1) w_->curves.pop_back();
      if (step == 2) w_->curves.clear();
      if (step == 3) w_->curves.push_back(new_plot_curve(ds_, 1, {0, 255, 0, 255}));
      if (step == 4) w_.reset();
      if (step == 5) {
        loop.request_close();
        return;
      }
    }
    loop.request_repaint();
    if (!w_) return;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("rain");
    rainfall_ui(BodyContext{*w_, ds_, cursor_, {}, {}});
    ImGui::End();
  }

 private:
  Dataset ds_ = vibration();
  std::unique_ptr<PlotWindow> w_;
  double cursor_ = 1.0;
  int frames_ = 0;
  std::vector<std::size_t>& live_;
};

// The window loop builds its own fonts and leaves the process's font table behind it, so the
// loop runs in a child process and reports through its exit.
void run_and_report() {
  test::TestWindow window("Telvarin rainfall", 480, 360);
  WindowLoop loop;
  const std::size_t before = live_toolkit_textures();
  std::vector<std::size_t> live;
  auto r = loop.run(window.options, [&](WindowLoop&) { return std::make_unique<Client>(live); });
  if (!r) {
    std::fprintf(stderr, "no window here: %s\n", r.error().c_str());
    std::exit(0);
  }
  // Two curves, the second removed, none left, one again, the window gone.
  const std::vector<std::size_t> want{before + 2, before + 1, before, before + 1, before};
  std::fprintf(stderr, live == want ? "textures released\n" : "textures left\n");
  std::exit(live == want ? 0 : 1);
}

TEST(RainfallTextures, ReleasedWithTheirCurveAndTheWindow) {
  EXPECT_EXIT(run_and_report(), ::testing::ExitedWithCode(0), "textures released|no window here");
}

// 100 Hz for a minute from 300 s: every step between two time stamps carries a float artefact
// (300.01 − 300 is not 0.01), and the top label still reads as a person writes the rate.
class LabelClient final : public FrameClient {
 public:
  explicit LabelClient(std::string& top) : top_(top) {
    Channel a;
    a.name = "a";
    for (int i = 0; i < 6000; ++i) {
      const double t = 300.0 + i * 0.01;
      ds_.time.push_back(t);
      a.values.push_back(std::sin(2 * M_PI * 12 * t));
    }
    ds_.channels = {a};
    w_ = new_plot_window(1, "rain", {new_plot_curve(ds_, 0, {255, 0, 0, 255})}, {});
    w_.kind = WindowKind::Rainfall;
  }
  void update_frame(WindowLoop& loop) override {
    if (frames_++ == 4) {
      loop.request_close();
      return;
    }
    loop.request_repaint();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(320, 400));  // a quarter tile of the 1280 × 860 screen
    ImGui::Begin("rain");
    rainfall_ui(BodyContext{w_, ds_, cursor_, {}, {}});
    for (const test::PaintedText& t : test::painted_text_runs(*ImGui::GetWindowDrawList()))
      if (t.text.ends_with("Hz") && t.text != "0Hz") top_ = t.text;  // spaces paint nothing
    ImGui::End();
  }

 private:
  Dataset ds_;
  PlotWindow w_;
  double cursor_ = 310.0;
  int frames_ = 0;
  std::string& top_;
};

void run_and_read_the_top_label() {
  test::TestWindow window("Telvarin rainfall", 480, 360);
  WindowLoop loop;
  std::string top;
  auto r =
      loop.run(window.options, [&](WindowLoop&) { return std::make_unique<LabelClient>(top); });
  if (!r) {
    std::fprintf(stderr, "no window here: %s\n", r.error().c_str());
    std::exit(0);
  }
  std::fprintf(stderr, top == "50Hz" ? "top label 50 Hz\n" : "top label %s\n", top.c_str());
  std::exit(top == "50Hz" ? 0 : 1);
}

TEST(RainfallTextures, TopFrequencyReadsAsAPersonWritesIt) {
  EXPECT_EXIT(run_and_read_the_top_label(), ::testing::ExitedWithCode(0),
              "top label 50 Hz|no window here");
}

}  // namespace
}  // namespace tv
