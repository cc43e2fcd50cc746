// The GPU programs compiled ahead on a worker, in a GL context of its own (no window), and the
// window loop that starts that warm-up and waits for it at its end.
#include <EGL/egl.h>
#include <gtest/gtest.h>

#include <imgui.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "platform/gpu/gpu.h"
#include "platform/gpu/warmup.h"
#include "platform/window_loop.h"
#include "support/test_window.h"

#define GL_GLEXT_PROTOTYPES 1
#include <SDL_opengl.h>

namespace tv {
namespace {

// On another thread: the body sees a 3.3 context that the GPU layer draws with (here the
// warm-up's own scissored clear, read back), and the thread holds no context afterwards.
TEST(OffscreenGl, ABodyDrawsInAContextOfItsOwnOnItsThread) {
  bool ran = false, device = false, none_after = false;
  std::array<std::uint8_t, 4> inside{}, outside{};
  Result<void> r;
  std::thread t([&] {
    r = run_in_offscreen_gl([&] {
      ran = true;
      device = static_cast<bool>(gpu::Device::open_current());
      auto colour = gpu::Texture::create("probe", gpu::TextureFormat::Rgba8Unorm, 16, 16);
      ASSERT_TRUE(colour);
      auto target = gpu::RenderTarget::create(
          std::make_shared<const gpu::Texture>(std::move(*colour)), nullptr);
      ASSERT_TRUE(target);
      (void)gpu::begin_offscreen_pass(*target, {0, 0, 0, 0});
      glEnable(GL_SCISSOR_TEST);
      glScissor(2, 2, 8, 8);
      gpu::RenderPass pass;
      pass.clear({1, 0, 0, 1});
      glDisable(GL_SCISSOR_TEST);
      glReadPixels(4, 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, inside.data());
      glReadPixels(12, 12, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, outside.data());
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
    });
    none_after = eglGetCurrentContext() == EGL_NO_CONTEXT;
  });
  t.join();
  if (!r) GTEST_SKIP() << "no offscreen GL here: " << r.error();
  EXPECT_TRUE(ran);
  EXPECT_TRUE(device);
  EXPECT_EQ(inside, (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(outside, (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_TRUE(none_after);
}

struct Closes final : FrameClient {
  int frames = 0;
  void update_frame(WindowLoop& loop) override {
    if (frames == 0) test::quit_loop_after(20000);
    if (++frames >= 2)
      loop.request_close();
    else
      loop.request_repaint();
  }
};

// The loop starts the steps beside its frames, on another thread with a context current, once
// a process; its end waits for a step still running (the program's end never leaves driver
// code running on a worker).
TEST(GpuWarmup, TheLoopRunsTheStepsOnceBesideItsFramesAndWaitsForThemAtItsEnd) {
  test::TestWindow window("Telvarin warm-up", 320, 240);
  std::atomic<int> runs{0};
  std::atomic<bool> done{false}, had_context{false}, other_thread{false};
  const auto main_thread = std::this_thread::get_id();
  window.options.gpu_warmup = {[&] {
    ++runs;
    other_thread = std::this_thread::get_id() != main_thread;
    had_context = glGetString(GL_VERSION) != nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // still running at the end
    done = true;
  }};
  WindowLoop loop;
  auto r = loop.run(window.options, [](WindowLoop&) { return std::make_unique<Closes>(); });
  if (!r) GTEST_SKIP() << "no window here: " << r.error();
  if (runs == 0) GTEST_SKIP() << "no offscreen GL here";
  EXPECT_TRUE(done) << "the loop ended before the warm-up";
  EXPECT_TRUE(other_thread);
  EXPECT_TRUE(had_context);
  // A second window of the same process compiles nothing again.
  WindowLoop again;
  ASSERT_TRUE(again.run(window.options, [](WindowLoop&) { return std::make_unique<Closes>(); }));
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace tv
