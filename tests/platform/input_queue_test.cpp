// Quick input through the window loop's own input path, with slow frames: events pushed into
// the real window's SDL queue all arrive within one frame, as they do when a frame is slow, and
// the toolkit must still see every click, double click, key tap and the typed text in order.
// Skipped where no window can be opened.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "platform/input.h"
#include "platform/window_loop.h"
#include "support/test_window.h"

namespace tv {
namespace {

SDL_Event motion(int x, int y) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = x;
  e.motion.y = y;
  return e;
}
SDL_Event button(bool down, int x, int y, Uint8 which = SDL_BUTTON_LEFT) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = which;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.clicks = 1;
  e.button.x = x;
  e.button.y = y;
  return e;
}
SDL_Event key(bool down, SDL_Scancode sc, Uint16 mod = KMOD_NONE) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = sc;
  e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
  e.key.keysym.mod = mod;
  return e;
}
// A pause inside the frame that pushes (the frame becomes that much slower).
SDL_Event pause(int ms) {
  SDL_Event e{};
  e.type = SDL_USEREVENT;
  e.user.code = ms;
  return e;
}
SDL_Event text(const char* s) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  SDL_strlcpy(e.text.text, s, sizeof e.text.text);
  return e;
}

// What the toolkit saw, summed over the frames.
struct Seen {
  int clicks = 0, double_clicks = 0, esc_presses = 0, ctrl_a = 0, ctrl_tab = 0;
  bool toolkit_window_list = false;  // the toolkit's own Ctrl+Tab list started
  std::string field;
  long frames = 0;
};

// A button at (50, 50) to (150, 90), a text field below it; the script pushes its events at
// given frames, each frame takes `frame_ms` (a slow frame, as with many heavy windows open).
class Client final : public FrameClient {
 public:
  using Script = std::map<long, std::vector<SDL_Event>>;
  Client(Seen& seen, Script script, long last, int frame_ms)
      : seen_(seen), script_(std::move(script)), last_(last), frame_ms_(frame_ms) {}

  void update_frame(WindowLoop& loop) override {
    const long frame = seen_.frames++;
    if (frame == 0) test::quit_loop_after(30000);
    if (auto it = script_.find(frame); it != script_.end())
      for (SDL_Event e : it->second) {
        if (e.type == SDL_USEREVENT)
          std::this_thread::sleep_for(std::chrono::milliseconds(e.user.code));
        else
          SDL_PushEvent(&e);
      }
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("Input", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::SetCursorScreenPos(ImVec2(50, 50));
    if (ImGui::Button("Go", ImVec2(100, 40))) ++seen_.clicks;
    if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
      ++seen_.double_clicks;
    ImGui::SetCursorScreenPos(ImVec2(50, 150));
    if (frame < 3) ImGui::SetKeyboardFocusHere();
    ImGui::InputText("##field", buf_, sizeof buf_);
    ImGui::End();
    ImGui::SetNextWindowPos(ImVec2(200, 200));
    ImGui::Begin("Other");
    ImGui::End();
    const ImGuiIO& io = ImGui::GetIO();
    if (ImGui::IsKeyPressed(SDL_SCANCODE_ESCAPE, false)) ++seen_.esc_presses;
    if (io.KeyCtrl && ImGui::IsKeyPressed(SDL_SCANCODE_A, false)) ++seen_.ctrl_a;
    if (io.KeyCtrl && frame_input().take_key(SDL_SCANCODE_TAB)) ++seen_.ctrl_tab;
    if (GImGui->NavWindowingTarget) seen_.toolkit_window_list = true;
    seen_.field = buf_;
    std::this_thread::sleep_for(std::chrono::milliseconds(frame_ms_));
    if (frame >= last_) loop.request_close();
    loop.request_repaint();
  }

 private:
  Seen& seen_;
  Script script_;
  long last_;
  int frame_ms_;
  char buf_[64] = "";
};

bool run_script(Seen& seen, Client::Script script, long last, int frame_ms) {
  test::TestWindow window("Telvarin input", 400, 300);
  WindowLoop loop;
  auto r = loop.run(window.options, [&](WindowLoop&) {
    return std::make_unique<Client>(seen, std::move(script), last, frame_ms);
  });
  return r.has_value();
}

TEST(InputQueue, EveryClickDoubleClickAndTapOfOneSlowFrameIsSeen) {
  Seen seen;
  // Frame 4 pushes a double click and an Esc tap; they all arrive before frame 5, which then
  // takes 160 ms like every frame: the two presses lie 0 ms apart but more than the toolkit's
  // double-click time of frames apart.
  Client::Script script;
  script[4] = {motion(100, 70),
               button(true, 100, 70),
               button(false, 100, 70),
               button(true, 100, 70),
               button(false, 100, 70),
               key(true, SDL_SCANCODE_ESCAPE),
               key(false, SDL_SCANCODE_ESCAPE)};
  if (!run_script(seen, std::move(script), 14, 160)) GTEST_SKIP() << "no window here";
  EXPECT_EQ(seen.clicks, 2);
  EXPECT_EQ(seen.double_clicks, 1);
  EXPECT_EQ(seen.esc_presses, 1);
}

TEST(InputQueue, TwoClicksFarApartInTimeAreNoDoubleClickHoweverFastTheFrames) {
  Seen seen;
  // Two clicks 400 ms apart during one slow frame, then handed over by frames of 10 ms.
  Client::Script script;
  script[4] = {motion(100, 70), button(true, 100, 70), button(false, 100, 70),
               pause(400),      button(true, 100, 70), button(false, 100, 70)};
  if (!run_script(seen, std::move(script), 16, 10)) GTEST_SKIP() << "no window here";
  EXPECT_EQ(seen.clicks, 2);
  EXPECT_EQ(seen.double_clicks, 0);
}

TEST(InputQueue, TextAndEditingKeysStayInOrderAndShortcutsAreSeen) {
  Seen seen;
  Client::Script script;
  // Typed "ab", Backspace, "c" within one frame; then Ctrl+A, and Ctrl+Tab held for a while.
  script[4] = {key(true, SDL_SCANCODE_A),
               text("a"),
               key(false, SDL_SCANCODE_A),
               key(true, SDL_SCANCODE_B),
               text("b"),
               key(false, SDL_SCANCODE_B),
               key(true, SDL_SCANCODE_BACKSPACE),
               key(false, SDL_SCANCODE_BACKSPACE),
               key(true, SDL_SCANCODE_C),
               text("c"),
               key(false, SDL_SCANCODE_C)};
  script[12] = {key(true, SDL_SCANCODE_LCTRL, KMOD_LCTRL), key(true, SDL_SCANCODE_A, KMOD_LCTRL),
                key(false, SDL_SCANCODE_A, KMOD_LCTRL), key(false, SDL_SCANCODE_LCTRL)};
  script[18] = {key(true, SDL_SCANCODE_LCTRL, KMOD_LCTRL), key(true, SDL_SCANCODE_TAB, KMOD_LCTRL),
                key(false, SDL_SCANCODE_TAB, KMOD_LCTRL)};
  script[26] = {key(false, SDL_SCANCODE_LCTRL)};  // held over 0.3 s, past the list's delay
  if (!run_script(seen, std::move(script), 30, 50)) GTEST_SKIP() << "no window here";
  EXPECT_EQ(seen.field, "ac");
  EXPECT_EQ(seen.ctrl_a, 1);
  // Ctrl+Tab reaches the window carousel's key and nothing of the toolkit's own.
  EXPECT_EQ(seen.ctrl_tab, 1);
  EXPECT_FALSE(seen.toolkit_window_list);
}

// Two tabs (buttons, as the panel tabs are) clicked in turn by a hand that holds each click
// for 120 ms, while every frame takes 200 ms: the events arrive in real time from another
// thread, several of them during each frame, and every click must switch the tab.
class TabsClient final : public FrameClient {
 public:
  TabsClient(int clicks, int frame_ms) : clicks_(clicks), frame_ms_(frame_ms) {}
  ~TabsClient() override {
    if (hand_.joinable()) hand_.join();
  }
  void update_frame(WindowLoop& loop) override {
    const long frame = frames_++;
    if (frame == 0) test::quit_loop_after(60000);
    if (frame == 3)
      hand_ = std::thread([n = clicks_] {
        for (int i = 0; i < n; ++i) {
          const int x = i % 2 == 0 ? 250 : 100;  // B first: the active tab is A
          std::vector<SDL_Event> down = {motion(x, 70), button(true, x, 70)};
          for (SDL_Event& e : down) SDL_PushEvent(&e);
          std::this_thread::sleep_for(std::chrono::milliseconds(120));
          SDL_Event up = button(false, x, 70);
          SDL_PushEvent(&up);
          std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
      });
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("Tabs", nullptr, ImGuiWindowFlags_NoDecoration);
    for (int t = 0; t < 2; ++t) {
      ImGui::SetCursorScreenPos(ImVec2(t == 0 ? 50.0f : 200.0f, 50));
      if (ImGui::Button(t == 0 ? "A" : "B", ImVec2(100, 40)) && active_ != t) {
        active_ = t;
        ++switches;
      }
    }
    ImGui::End();
    std::this_thread::sleep_for(std::chrono::milliseconds(frame_ms_));
    if (switches >= clicks_ || frame > 80) loop.request_close();
    loop.request_repaint();
  }
  int switches = 0;

 private:
  int clicks_, frame_ms_;
  long frames_ = 0;
  int active_ = 0;
  std::thread hand_;
};

TEST(InputQueue, EveryShortClickOnAnotherTabSwitchesItDuringSlowFrames) {
  test::TestWindow window("Telvarin input", 400, 300);
  WindowLoop loop;
  int switches = 0;
  auto r = loop.run(window.options, [&](WindowLoop&) {
    auto c = std::make_unique<TabsClient>(9, 200);
    struct Holder final : FrameClient {
      std::unique_ptr<TabsClient> c;
      int* out;
      void update_frame(WindowLoop& l) override { c->update_frame(l); }
      ~Holder() override { *out = c->switches; }
    };
    auto h = std::make_unique<Holder>();
    h->c = std::move(c);
    h->out = &switches;
    return h;
  });
  if (!r) GTEST_SKIP() << "no window here";
  EXPECT_EQ(switches, 9);
}

}  // namespace
}  // namespace tv
