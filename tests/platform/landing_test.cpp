// Pictures made on workers that finish together are taken by one redraw: the window loop is
// woken when a worker ends (no frames drawn to poll meanwhile) and waits a moment for the
// others before drawing. In a real window (an X server when DISPLAY is set, else SDL's
// offscreen driver).
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <imgui.h>

#include "platform/pixel_picture.h"
#include "platform/window_loop.h"
#include "support/test_window.h"

namespace tv {
namespace {

constexpr int kPictures = 6;
constexpr long kStart = 6;  // the frame that starts the pictures, once the first ones settled

struct Seen {
  long started = -1, landed = -1;  // frames
  long frames_between = 0;         // frames drawn after the start up to the landing, included
  int current_at_landing = 0;
};

class Client final : public FrameClient {
 public:
  explicit Client(Seen& out) : out_(out), pictures_(kPictures) {}
  ~Client() override {
    if (release_.joinable()) release_.join();
  }

  void update_frame(WindowLoop& loop) override {
    const long frame = frame_++;
    if (frame == 0) test::quit_loop_after(20000);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("pics", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    if (frame >= kStart) {
      if (frame == kStart) {
        out_.started = frame;
        // Every worker waits for the gate, opened 300 ms later: they all end together.
        release_ = std::thread([p = std::move(gate_)]() mutable {
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          p.set_value();
        });
      } else if (out_.landed < 0) {
        ++out_.frames_between;
      }
      ImDrawList* dl = ImGui::GetWindowDrawList();
      int current = 0;
      for (int i = 0; i < kPictures; ++i) {
        const float x = 10.0f + 60.0f * static_cast<float>(i);
        const ScreenRect rect{x, 10, x + 50, 60};
        current += pictures_[i].draw(dl, rect, {1.0}, [open = opened_, x](OffscreenList& off) {
          open.wait();
          off.list().AddRectFilled(ImVec2(x + 5, 15), ImVec2(x + 45, 55),
                                   IM_COL32(200, 80, 40, 255));
        });
      }
      if (current > 0 && out_.landed < 0) {
        out_.landed = frame;
        out_.current_at_landing = current;
      }
    }
    ImGui::End();
    if (frame < kStart) loop.request_repaint();
    if (out_.landed >= 0) loop.request_close();
  }

 private:
  Seen& out_;
  long frame_ = 0;
  std::vector<PixelPicture> pictures_;
  std::promise<void> gate_;
  std::shared_future<void> opened_ = gate_.get_future().share();
  std::thread release_;
};

TEST(PictureLanding, PicturesFinishingTogetherLandInOneRedrawWithoutPollingFrames) {
  test::TestWindow window("Telvarin landing", 400, 300);
  WindowLoop loop;
  Seen seen;
  auto r = loop.run(window.options, [&](WindowLoop&) { return std::make_unique<Client>(seen); });
  if (!r) GTEST_SKIP() << "no window here";
  ASSERT_EQ(seen.started, kStart);
  ASSERT_GE(seen.landed, 0) << "the pictures never landed";
  // All of them in the one frame drawn after the start, none drawn only to look.
  EXPECT_EQ(seen.current_at_landing, kPictures);
  EXPECT_EQ(seen.frames_between, 1);
}

}  // namespace
}  // namespace tv
