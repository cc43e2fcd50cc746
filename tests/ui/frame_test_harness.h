// A headless toolkit frame around the application's update, for tests that need the App (whose
// records cannot be included together with the shared GUI harness): fonts, a display, synthetic
// pointer and keys, and the rectangles of last frame's widgets from the same ItemAdd recorder.
#pragma once

#include <SDL_scancode.h>

#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.h"
#include "app/frame.h"
#include "platform/fonts.h"
#include "platform/input.h"

namespace tv::test {

// The recorder's record (the same definition as the shared harness's).
struct ItemRecord {
  ImGuiID id = 0;
  ImRect rect;
};
std::vector<ItemRecord>& recorded_items();

class AppFrames {
 public:
  explicit AppFrames(App& app) : app_(app) {
    static ImFontAtlas* atlas = [] {
      auto* a = IM_NEW(ImFontAtlas)();
      (void)build_fonts(a, 1.0f);
      return a;
    }();
    ctx_ = ImGui::CreateContext(atlas);
    ImGui::SetCurrentContext(ctx_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(1200, 800);
    io.DeltaTime = 1.0f / 60.0f;
    io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableKeyboard;
    install_sdl_key_map(io);
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
  }
  ~AppFrames() { ImGui::DestroyContext(ctx_); }
  AppFrames(const AppFrames&) = delete;
  AppFrames& operator=(const AppFrames&) = delete;

  void run(int n = 1) {
    for (int i = 0; i < n; ++i) {
      recorded_items().clear();
      ImGui::NewFrame();
      update_frame(app_, nullptr);
      ImGui::Render();
      items_ = recorded_items();
      frame_input().end_frame();
    }
  }
  void click(ImVec2 p, int button = 0) {
    ImGui::GetIO().MousePos = p;
    run();
    ImGui::GetIO().MouseDown[button] = true;
    run();
    ImGui::GetIO().MouseDown[button] = false;
    run();
  }
  void press_key(int scancode) {
    ImGui::GetIO().KeysDown[scancode] = true;
    run();
    ImGui::GetIO().KeysDown[scancode] = false;
    run();
  }

  // The id of a widget: the window's id, then each part of the path, "/"-separated.
  static ImGuiID id_of(const char* window, const std::string& path) {
    ImGuiWindow* w = ImGui::FindWindowByName(window);
    if (!w) return 0;
    ImGuiID seed = w->ID;
    std::size_t start = 0;
    while (true) {
      const std::size_t slash = path.find('/', start);
      seed = ImHashStr(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start).c_str(), 0,
                       seed);
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    return seed;
  }
  bool drawn(const char* window, const std::string& label) const {
    const ImGuiID id = id_of(window, ui_text(label));
    for (const ItemRecord& r : items_)
      if (r.id == id) return true;
    return false;
  }
  ImVec2 centre(const char* window, const std::string& label) const {
    const ImGuiID id = id_of(window, ui_text(label));
    for (auto it = items_.rbegin(); it != items_.rend(); ++it)
      if (it->id == id) return it->rect.GetCenter();
    return ImVec2(-10000, -10000);
  }
  // Clicks a labelled widget of a window; false when it was not drawn.
  bool click_on(const char* window, const std::string& label) {
    run();  // the places of this frame's widgets
    if (!drawn(window, label)) return false;
    click(centre(window, label));
    return true;
  }
  // Opens a menu of the menu bar; in_menu_bar: whether an item of the row was drawn.
  bool open_menu(const std::string& label) { return click_on("##MainMenuBar", "##menubar/" + label); }
  bool in_menu_bar(const std::string& label) const { return drawn("##MainMenuBar", "##menubar/" + label); }

 private:
  App& app_;
  ImGuiContext* ctx_ = nullptr;
  std::vector<ItemRecord> items_;
};

}  // namespace tv::test
