// A picture made off the frame and drawn as a texture, in a real window (an X server when
// DISPLAY is set, else SDL's offscreen driver): mostly see-through, it is drawn only over the
// blocks that hold anything, and gives the screen that the same geometry drawn in the frame
// gives.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "platform/pixel_picture.h"
#include "platform/window_loop.h"
#include "support/hostile_server.h"
#include "support/test_window.h"

namespace tv {
namespace {

struct Seen {
  std::vector<Screenshot> shots;  // the picture, then the geometry
  long picture_pixels = -1;       // the area the picture's quads cover
};

// Clusters of dots in two corners, a line between them and an opaque block: most of the area
// stays empty.
void paint_dots(ImDrawList& dl, ImVec2 o) {
  dl.AddRectFilled(ImVec2(o.x + 150, o.y + 100), ImVec2(o.x + 260, o.y + 190),
                   IM_COL32(40, 200, 90, 255));
  for (int i = 0; i < 400; ++i) {
    const float a = static_cast<float>(i) * 0.37f, r = 3.0f + static_cast<float>(i % 40);
    const ImVec2 c = i % 2 ? ImVec2(o.x + 80, o.y + 70) : ImVec2(o.x + 330, o.y + 230);
    dl.AddCircleFilled(ImVec2(c.x + std::cos(a) * r, c.y + std::sin(a) * r), 1.6f,
                       IM_COL32(90, 200, 250, 140), 6);
  }
  dl.AddLine(ImVec2(o.x + 80, o.y + 70), ImVec2(o.x + 330, o.y + 230), IM_COL32(250, 150, 60, 255),
             1.5f);
}

class Client final : public FrameClient {
 public:
  explicit Client(Seen& out) : out_(out) {}

  void update_frame(WindowLoop& loop) override {
    const long frame = frame_++;
    if (frame == 0) test::quit_loop_after(30000);
    for (Screenshot& s : loop.collect_screenshots()) out_.shots.push_back(std::move(s));
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(440, 340));
    ImGui::Begin("pic", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    const ImVec2 o(20, 20);
    const ScreenRect rect{o.x, o.y, o.x + 400, o.y + 300};
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Under the picture, larger than its opaque block: hidden by the block, seen around it.
    dl->AddRectFilled(ImVec2(o.x + 130, o.y + 80), ImVec2(o.x + 280, o.y + 210),
                      IM_COL32(230, 30, 30, 255));
    if (landed_ < 0 || frame < landed_ + 4) {
      const bool current =
          picture_.draw(dl, rect, {1.0}, [o](OffscreenList& off) { paint_dots(off.list(), o); });
      if (current && landed_ < 0) landed_ = frame;
    } else {
      dl->PushClipRect(ImVec2(rect.x0, rect.y0), ImVec2(rect.x1, rect.y1), true);
      paint_dots(*dl, o);
      dl->PopClipRect();
    }
    window_ = ImGui::GetCurrentWindow();
    ImGui::End();
    if (landed_ >= 0 && (frame == landed_ + 2 || frame == landed_ + 6)) loop.request_screenshot();
    if (landed_ >= 0 && frame == landed_ + 2) measure_ = true;
    if (landed_ >= 0 && frame == landed_ + 8) {
      loop.request_close();
      return;
    }
    loop.request_repaint();
  }

  void after_render(WindowLoop&) override {
    if (!std::exchange(measure_, false) || !window_) return;
    const ImTextureID font = ImGui::GetIO().Fonts->TexID;
    const ImDrawList* list = window_->DrawList;
    long area = 0;
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback || cmd.TextureId == font) continue;
      for (unsigned i = 0; i + 5 < cmd.ElemCount; i += 6) {  // quads: two triangles each
        const ImDrawIdx* idx = list->IdxBuffer.Data + cmd.IdxOffset + i;
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
        for (int k = 0; k < 6; ++k) {
          const ImVec2 p = list->VtxBuffer[static_cast<int>(cmd.VtxOffset + idx[k])].pos;
          x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x),
          y1 = std::max(y1, p.y);
        }
        area += std::lround((x1 - x0) * (y1 - y0));
      }
    }
    out_.picture_pixels = area;
  }

 private:
  Seen& out_;
  PixelPicture picture_;
  ImGuiWindow* window_ = nullptr;
  long frame_ = 0, landed_ = -1;
  bool measure_ = false;
};

TEST(PixelPictureScreen, DrawnOnlyWhereItHoldsAnythingAndLikeTheGeometry) {
  test::TestWindow window("Telvarin picture", 440, 340);
  WindowLoop loop;
  Seen seen;
  auto r = loop.run(window.options, [&](WindowLoop&) { return std::make_unique<Client>(seen); });
  if (!r) GTEST_SKIP() << "no window here: " << r.error();
  ASSERT_EQ(seen.shots.size(), 2u);
  const Screenshot& picture = seen.shots[0];
  const Screenshot& geometry = seen.shots[1];
  ASSERT_EQ(picture.rgba.size(), geometry.rgba.size());
  // A fraction of the area is drawn, but more than nothing.
  EXPECT_GT(seen.picture_pixels, 2000);
  EXPECT_LT(seen.picture_pixels, 400 * 300 / 2);

  std::size_t differ = 0, lit = 0;
  int worst = 0;
  for (std::size_t i = 0; i < picture.rgba.size(); i += 4) {
    int d = 0;
    for (int c = 0; c < 3; ++c)
      d = std::max(d, std::abs(picture.rgba[i + c] - geometry.rgba[i + c]));
    worst = std::max(worst, d);
    if (d > 2) ++differ;
    if (geometry.rgba[i] > 200 || geometry.rgba[i + 2] > 200) ++lit;
  }
  const std::size_t pixels = picture.rgba.size() / 4;
  EXPECT_GT(lit, 200u);  // the geometry was drawn at all
  // The red rectangle shows around the block and nowhere under it, on both screens.
  const auto red = [](const Screenshot& s, int x, int y) {
    const std::uint8_t* p = &s.rgba[(static_cast<std::size_t>(y) * s.width + x) * 4];
    return p[0] > 200 && p[1] < 60;
  };
  for (const Screenshot* s : {&picture, &geometry}) {
    EXPECT_TRUE(red(*s, 20 + 140, 20 + 90));
    EXPECT_FALSE(red(*s, 20 + 200, 20 + 150));
  }
  EXPECT_LE(differ, pixels / 200) << "worst " << worst;
  EXPECT_LE(worst, 64);
}

// A worker held on a gate while the window closes: its picture is asked for in the first frame
// and the window closed once it paints.
class HeldWorkerClient final : public FrameClient {
 public:
  HeldWorkerClient(PicturePaint paint, const std::atomic<bool>& started) : paint_(std::move(paint)), started_(started) {}

  void update_frame(WindowLoop& loop) override {
    if (frame_++ == 0) test::quit_loop_after(60000);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(200, 150));
    ImGui::Begin("held", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    picture_.draw(ImGui::GetWindowDrawList(), ScreenRect{10, 10, 190, 140}, {2.0}, paint_);
    ImGui::End();
    if (started_) loop.request_close();
    else loop.request_repaint_after(5);
  }

 private:
  PicturePaint paint_;
  const std::atomic<bool>& started_;
  PixelPicture picture_;
  long frame_ = 0;
};

// A picture worker still painting when the window closes keeps the toolkit's context: the
// loop's teardown waits in wait_for_picture_workers() for as long as the worker paints, and the
// worker, let go from another thread only once the teardown is held there (and has stayed held
// well past any short time limit), still finds the context and paints into its list.
TEST(PixelPictureScreen, TeardownWaitsForAWorkerStillPainting) {
  test::TestWindow window("Telvarin held picture", 200, 150);
  std::latch gate(1);
  std::atomic<bool> started{false}, returned{false}, context_alive{false}, painted{false};
  bool held = false, returned_while_held = false;
  std::thread releaser;
  auto paint = [&](OffscreenList& off) {
    started = true;
    gate.wait();
    context_alive = ImGui::GetCurrentContext() != nullptr && !returned;
    if (context_alive) off.list().AddLine(ImVec2(10, 10), ImVec2(100, 100), IM_COL32_WHITE, 2.0f);
    painted = true;
  };
  WindowLoop loop;
  auto r = loop.run(window.options, [&](WindowLoop&) {
    releaser = std::thread([&] {
      test::eventually([&] { return started || returned; }, 60.0);
      // The teardown reaches the wait, or (waiting a bounded time) goes past it.
      test::eventually([&] { return picture_worker_waiters() == 1 || returned; }, 60.0);
      held = picture_worker_waiters() == 1;
      returned_while_held = test::eventually([&] { return returned.load(); }, 0.3);
      gate.count_down();
    });
    return std::make_unique<HeldWorkerClient>(paint, started);
  });
  returned = true;
  if (releaser.joinable()) releaser.join();
  if (!r) GTEST_SKIP() << "no window here: " << r.error();
  EXPECT_TRUE(test::eventually([&] { return painted.load(); }, 60.0));  // before the locals go
  EXPECT_TRUE(held);
  EXPECT_FALSE(returned_while_held);
  EXPECT_TRUE(context_alive);
  EXPECT_EQ(picture_worker_waiters(), 0u);
}

}  // namespace
}  // namespace tv
