// Pictures made on workers that finish together are taken by one redraw: the window loop is
// woken when a worker ends (no frames drawn to poll meanwhile) and waits a moment for the
// others before drawing. In a real window (an X server when DISPLAY is set, else SDL's
// offscreen driver).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <imgui.h>

#include "base/heap_pages.h"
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

// The window loop keeps a ready reserve at the top of the main thread's heap: a frame that takes
// a large block from it (a layout's first buffers) faults no fresh page. The frame takes 12 MB
// of it, fills it and gives it back; after the loop's rests the next frames find the top ready.
class BlockClient final : public FrameClient {
 public:
  explicit BlockClient(std::vector<long>& faults) : faults_(faults) {}
  void update_frame(WindowLoop& loop) override {
    if (frame_ == 0) test::quit_loop_after(20000);
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(10, 10), IM_COL32_WHITE);
    const bool take = frame_ >= 5 && (frame_ - 5) % 10 == 0;
    if (take && ready()) {
      // A block from the top itself (larger free blocks elsewhere in the heap, which earlier
      // tests left, are held aside meanwhile).
      constexpr std::size_t kBytes = std::size_t{12} << 20;
      std::vector<void*> aside;
      unsigned char* block = nullptr;
      for (int i = 0; i < 64 && !block; ++i) {
        const HeapTop t = heap_top();
        auto* p = static_cast<unsigned char*>(std::malloc(kBytes));
        if (!p) break;
        const auto at = reinterpret_cast<std::uintptr_t>(p);
        if (at + 4096 > t.begin && at < t.begin + t.free)  // the top's first page holds its head
          block = p;
        else
          aside.push_back(p);
      }
      if (block) {
        const long before = faults();
        for (std::size_t i = 0; i < kBytes; i += 4096) block[i] = 1;
        faults_.push_back(faults() - before);
        std::free(block);
      }
      for (void* p : aside) std::free(p);
    }
    if (faults_.size() >= 3 || frame_ > 300) loop.request_close();
    loop.request_repaint_after(
        60);  // the loop rests between frames: its tending, the worker's turn
    ++frame_;
  }

 private:
  static long faults() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_minflt + u.ru_majflt;
  }
  static bool ready() {
    const HeapTop t = heap_top();
    return t.free >= (std::size_t{16} << 20) && t.resident >= t.free;
  }
  std::vector<long>& faults_;
  long frame_ = 0;
};

TEST(HeapReserve, TheWindowLoopKeepsTheTopOfTheHeapReadyForTheFrame) {
  test::TestWindow window("Telvarin heap", 200, 100);
  WindowLoop loop;
  std::vector<long> faults;
  auto r =
      loop.run(window.options, [&](WindowLoop&) { return std::make_unique<BlockClient>(faults); });
  if (!r) GTEST_SKIP() << "no window here";
  if (!heap_reserve_possible())
    GTEST_SKIP() << "no reserve in this build (a sanitizer's allocator)";
  ASSERT_EQ(faults.size(), 3u) << "the top was never ready";
  for (long f : faults) EXPECT_LT(f, 16) << "of 3,072 pages";
}

// Frames that follow each other without a rest (a drag, a replay) and take most of the top
// without growing the heap still find it ready again before long: the loop measures it now and
// then between such frames too, not only as it rests.
class BusyClient final : public FrameClient {
 public:
  enum class Outcome { NeverReady, Ready, NotGrownBack };
  explicit BusyClient(Outcome& result) : result_(result) {}
  ~BusyClient() override {
    for (void* p : held_) std::free(p);
  }
  void update_frame(WindowLoop& loop) override {
    const auto now = std::chrono::steady_clock::now();
    if (frame_++ == 0) {
      test::quit_loop_after(20000);
      start_ = now;
    }
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(10, 10), IM_COL32_WHITE);
    if (!taken_ && ready()) {
      take_the_top();
      taken_ = true;
      taken_at_ = now;
      result_ = Outcome::NotGrownBack;
    } else if (taken_ && ready()) {
      result_ = Outcome::Ready;
      loop.request_close();
      return;
    }
    // Never resting: the next frame at once. Given up after a few seconds of frames.
    if (now - (taken_ ? taken_at_ : start_) > std::chrono::seconds(5))
      loop.request_close();
    else
      loop.request_repaint();
  }

 private:
  static bool ready() {
    const HeapTop t = heap_top();
    return t.free >= (std::size_t{16} << 20) && t.resident >= t.free;
  }
  // Blocks from the heap (under the library's block threshold, so from the heap itself) until
  // a few megabytes are left at its top, as many as the frames here never take, so that the heap
  // does not grow; held until the end.
  void take_the_top() {
    for (int i = 0; i < 256; ++i) {
      const HeapTop t = heap_top();
      if (t.free < (std::size_t{8} << 20)) break;
      void* p = std::malloc(std::min(t.free - (std::size_t{6} << 20), std::size_t{24} << 20));
      if (!p) break;
      held_.push_back(p);
    }
  }
  Outcome& result_;
  std::vector<void*> held_;
  long frame_ = 0;
  bool taken_ = false;
  std::chrono::steady_clock::time_point start_, taken_at_;
};

TEST(HeapReserve, FramesWithoutARestFindTheTopReadyAgain) {
  test::TestWindow window("Telvarin busy heap", 200, 100);
  WindowLoop loop;
  auto result = BusyClient::Outcome::NeverReady;
  auto r =
      loop.run(window.options, [&](WindowLoop&) { return std::make_unique<BusyClient>(result); });
  if (!r) GTEST_SKIP() << "no window here";
  if (!heap_reserve_possible())
    GTEST_SKIP() << "no reserve in this build (a sanitizer's allocator)";
  ASSERT_NE(result, BusyClient::Outcome::NeverReady) << "the top was never ready to take";
  EXPECT_EQ(result, BusyClient::Outcome::Ready)
      << "taken by frames without a rest, never grown back";
}

}  // namespace
}  // namespace tv
