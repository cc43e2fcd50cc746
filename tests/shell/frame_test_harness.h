// The application's update driven headless, frame by frame, for the frame and menu tests.
#pragma once

#include <SDL_scancode.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.h"
#include "platform/fonts.h"
#include "platform/input.h"
#include "shell/frame.h"
#include "support/gui_harness.h"

namespace tv::test {

// The shared GUI harness running the application's update as its frame, with the menu-bar
// helpers the frame tests use.
class AppFrames {
 public:
  explicit AppFrames(App& app, ImVec2 display = ImVec2(1200, 800)) : h_(display) {
    h_.set_frame([&app] { update_frame(app, nullptr); });
  }

  void run(int n = 1) { h_.run(n); }
  // Frames a few milliseconds apart while `busy()` holds, then `after` more; false when it
  // still held after a minute (workers that never end).
  bool run_while(const std::function<bool()>& busy, int after = 1) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (busy()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      run(1);
    }
    run(after);
    return true;
  }
  void click(ImVec2 p, int button = 0) { h_.click(p, button); }
  void press_key(int scancode) { h_.press_key(scancode); }

  ImGuiID id_of(const char* window, const std::string& path) const {
    return h_.id_of(window, path);
  }
  bool drawn(const char* window, const std::string& label) const {
    return h_.rect_of(window, ui_text(label)).has_value();
  }
  ImVec2 centre(const char* window, const std::string& label) const {
    return h_.center_of(window, ui_text(label));
  }
  std::optional<ImRect> rect(const char* window, const std::string& label) const {
    return h_.rect_of(window, ui_text(label));
  }
  std::optional<ImRect> window_rect(const char* window) const { return h_.window_rect(window); }
  GuiHarness& harness() { return h_; }
  // Clicks a labelled widget of a window; false when it was not drawn.
  bool click_on(const char* window, const std::string& label) {
    run();  // the places of this frame's widgets
    if (!drawn(window, label)) return false;
    click(centre(window, label));
    return true;
  }
  // Opens a menu of the menu bar; in_menu_bar: whether an item of the row was drawn.
  bool open_menu(const std::string& label) {
    return click_on("##MainMenuBar", "##menubar/" + label);
  }
  bool in_menu_bar(const std::string& label) const {
    return drawn("##MainMenuBar", "##menubar/" + label);
  }

 private:
  GuiHarness h_;
};

}  // namespace tv::test
