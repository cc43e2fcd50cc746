// The whole per-frame update under the window's mouse events: a double click on a channel row
// opens a time window, and another row dragged onto that window becomes its second curve.
#include <gtest/gtest.h>

#include <SDL_events.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/open_file.h"
#include "app/startup.h"
#include "platform/input.h"
#include "shell/frame.h"
#include "support/gui_harness.h"
#include "support/scoped_env.h"
#include "ui/channel_panel.h"
#include "app/workspace_fixture.h"

namespace fs = std::filesystem;

namespace tv {
namespace {

// A temporary HOME for the settings and layout files the application reads and writes.
struct TempHome {
  fs::path dir;
  test::ScopedEnv env{"HOME"};
  TempHome() {
    dir = fs::temp_directory_path() / ("tv_drag_drop_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    test::ScopedEnv::set("HOME", dir.string());
  }
  ~TempHome() { fs::remove_all(dir); }
};

// The rectangle of channel `index`'s name in the channel panel's list, as drawn last frame.
std::optional<ImRect> channel_row(const test::GuiHarness& h, const Dataset& ds, int index) {
  ImGuiWindow* list = nullptr;
  for (ImGuiWindow* w : GImGui->Windows)
    if (std::string(w->Name).rfind("##channel_panel/##channel_list", 0) == 0) list = w;
  if (!list) return std::nullopt;
  const Channel& ch = ds.channels[static_cast<std::size_t>(index)];
  const std::string label =
      ui_text(std::string(channel_kind_glyph(ch)) + "  " + ch.name) + "##name";
  const ImGuiID row = ImHashData(&index, sizeof index, list->ID);
  return h.rect_of(ImHashStr(label.c_str(), 0, row));
}

// The pointer as the window loop feeds it: each frame's mouse events go to the frame input, the
// SDL backend then sets the toolkit's pointer from the system's global state, and the frame
// input corrects it. On X11 the backend grabs the pointer while a button is held and the
// global state can stop following it: here it stays where the button went down.
class WindowPointer {
 public:
  explicit WindowPointer(test::GuiHarness& h) : h_(h) {}
  void move(ImVec2 p) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = static_cast<int>(p.x);
    e.motion.y = static_cast<int>(p.y);
    feed(e);
    if (!down_) global_ = p;
    frame();
  }
  void button(bool down) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    const auto p = frame_input().pointer();
    e.button.x = p ? static_cast<int>(p->x) : 0;
    e.button.y = p ? static_cast<int>(p->y) : 0;
    feed(e);
    down_ = down;
    frame();
  }
  void double_click(ImVec2 p) {
    move(p);
    for (int i = 0; i < 2; ++i) button(true), button(false);
  }
  void drag(ImVec2 from, ImVec2 to, int steps) {
    move(from);
    button(true);
    for (int s = 1; s <= steps; ++s) {
      const float t = static_cast<float>(s) / steps;
      move(ImVec2(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t));
    }
    button(false);
  }

 private:
  void feed(const SDL_Event& e) {
    const ImVec2 size = h_.io().DisplaySize;
    frame_input().handle_event(e, size.x, size.y);
  }
  void frame() {
    h_.io().MousePos = global_;
    h_.io().MouseDown[0] = down_;
    frame_input().apply_pointer(h_.io());
    h_.run();
  }
  test::GuiHarness& h_;
  ImVec2 global_{-FLT_MAX, -FLT_MAX};
  bool down_ = false;
};

TEST(DragDrop, ChannelDraggedFromThePanelBecomesASecondCurve) {
  TempHome home;
  test::English en;
  test::GuiHarness h(ImVec2(1280, 900));
  auto app = new_app(std::nullopt, CreationContext{});
  app->lang = 1;
  install_loaded_dataset(*app, test::small_recording({"acc_x", "acc_y", "acc_z"}));
  h.set_frame([&] { update_frame(*app, nullptr); });
  h.run(3);

  const auto x_row = channel_row(h, *app->dataset, 0);
  const auto z_row = channel_row(h, *app->dataset, 2);
  ASSERT_TRUE(x_row && z_row);
  WindowPointer pointer(h);
  pointer.double_click(x_row->GetCenter());
  h.run(3);
  ASSERT_EQ(app->windows.size(), 1u);
  ASSERT_EQ(app->windows[0].curves.size(), 1u);
  EXPECT_EQ(app->windows[0].curves[0].channel_index, 0u);

  // Dropped in the middle of the window's plot, the way a hand drags it: pressed, moved over
  // many frames, released.
  const ImGuiWindow* win = ImGui::FindWindowByName("###plot_window0");
  ASSERT_NE(win, nullptr);
  const ImVec2 target = win->Rect().GetCenter();
  pointer.drag(z_row->GetCenter(), target, 20);
  h.run(2);
  ASSERT_EQ(app->windows.size(), 1u);
  ASSERT_EQ(app->windows[0].curves.size(), 2u);
  EXPECT_EQ(app->windows[0].curves[1].channel_index, 2u);
}

}  // namespace
}  // namespace tv
