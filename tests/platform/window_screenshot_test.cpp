// The window loop's screenshot of the next frame, in a real window: under an X server when
// DISPLAY is set (the smoke runs give it an Xvfb), else on SDL's offscreen driver (EGL) when
// this machine's GL offers it; skipped when neither opens a window.
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include <imgui.h>

#include "platform/window_loop.h"
#include "support/test_window.h"

namespace tv {
namespace {

using Clock = std::chrono::steady_clock;

struct Seen {
  long frame = 0;  // the frame that received the pictures
  std::vector<Screenshot> shots;
  bool second_call_empty = true;
};

// Paints the four quadrants of the window in four colours, asks for a screenshot on one frame
// (twice) and records which frames receive pictures.
struct Observed {
  std::vector<Seen> seen;
  Clock::duration delivered_after{};
  long frames = 0;
};

class Client final : public FrameClient {
 public:
  explicit Client(Observed& out) : out_(out) {}
  static constexpr long kAskAt = 5;  // after the frames owed at start-up
  static constexpr ImU32 kColours[4] = {IM_COL32(255, 0, 0, 255), IM_COL32(0, 255, 0, 255),
                                        IM_COL32(0, 0, 255, 255), IM_COL32(255, 255, 255, 255)};

  void update_frame(WindowLoop& loop) override {
    const long frame = out_.frames++;
    // A loop that stopped drawing ends the test instead of hanging it.
    if (frame == 0) test::quit_loop_after(20000);
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    for (int q = 0; q < 4; ++q) {
      const float x = q % 2 ? size.x / 2 : 0, y = q / 2 ? size.y / 2 : 0;
      dl->AddRectFilled(ImVec2(x, y), ImVec2(x + size.x / 2, y + size.y / 2), kColours[q]);
    }
    auto shots = loop.collect_screenshots();
    if (!shots.empty()) {
      out_.seen.push_back({frame, std::move(shots), loop.collect_screenshots().empty()});
      out_.delivered_after = Clock::now() - asked_at_;
    }
    if (frame == kAskAt) {
      // No repaint of our own: the loop has to draw the next frame by itself.
      loop.request_screenshot();
      loop.request_screenshot();
      asked_at_ = Clock::now();
    } else if (frame == kAskAt + 2) {
      loop.request_close();
    } else {
      loop.request_repaint();
    }
  }

 private:
  Observed& out_;
  Clock::time_point asked_at_{};
};

TEST(WindowScreenshot, NextFrameGetsThePictureRowsFromTheTop) {
  test::TestWindow window("Telvarin screenshot", 640, 480);
  WindowLoop loop;
  Observed seen;
  auto r = loop.run(window.options, [&](WindowLoop&) { return std::make_unique<Client>(seen); });
  if (!r) GTEST_SKIP() << "no window here: " << r.error();
  ASSERT_EQ(seen.frames, Client::kAskAt + 3);
  // One picture for the two requests, in the frame after the one that asked, drawn at once.
  ASSERT_EQ(seen.seen.size(), 1u);
  EXPECT_EQ(seen.seen[0].frame, Client::kAskAt + 1);
  EXPECT_TRUE(seen.seen[0].second_call_empty);
  EXPECT_LT(seen.delivered_after, std::chrono::seconds(2));
  ASSERT_EQ(seen.seen[0].shots.size(), 1u);
  const Screenshot& s = seen.seen[0].shots[0];
  // Physical pixels: the window's size times the pixels per point.
  EXPECT_GT(s.pixels_per_point, 0.0f);
  EXPECT_EQ(s.width, static_cast<int>(640 * s.pixels_per_point + 0.5f));
  EXPECT_EQ(s.height, static_cast<int>(480 * s.pixels_per_point + 0.5f));
  ASSERT_EQ(s.rgba.size(), static_cast<std::size_t>(s.width) * s.height * 4);
  // Rows from the top: red top left, green top right, blue bottom left, white bottom right.
  const int expect[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  for (int q = 0; q < 4; ++q) {
    const int x = (q % 2 ? 3 : 1) * s.width / 4, y = (q / 2 ? 3 : 1) * s.height / 4;
    const std::uint8_t* p = &s.rgba[(static_cast<std::size_t>(y) * s.width + x) * 4];
    EXPECT_EQ(p[0], expect[q][0]) << "quadrant " << q;
    EXPECT_EQ(p[1], expect[q][1]) << "quadrant " << q;
    EXPECT_EQ(p[2], expect[q][2]) << "quadrant " << q;
    EXPECT_EQ(p[3], 255) << "quadrant " << q;
  }
}

}  // namespace
}  // namespace tv
