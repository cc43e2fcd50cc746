// Headless GUI test harness: a toolkit context with the program's fonts and theme but no
// renderer, frames run on demand, synthetic pointer, wheel, keys and text, and the rectangles
// of the widgets drawn in the last frame.
//
//   tv::test::GuiHarness h;
//   bool clicked = false;
//   h.set_frame([&] { ImGui::Begin("Win"); clicked |= ImGui::Button("OK"); ImGui::End(); });
//   h.run(2);
//   h.click(h.center_of("Win", "OK"));
#pragma once

#include <algorithm>

#include <SDL_scancode.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "platform/colour.h"
#include "platform/fonts.h"
#include "platform/input.h"
#include "platform/pixel_picture.h"
#include "platform/theme.h"

namespace tv::test {

// Every widget the toolkit registered in the last frames (filled by the ItemAdd recorder that
// UI tests are linked with).
struct ItemRecord {
  ImGuiID id = 0;
  ImRect rect;
};
std::vector<ItemRecord>& recorded_items();

struct Mods {
  bool ctrl = false, shift = false, alt = false, super = false;
};

class GuiHarness {
 public:
  explicit GuiHarness(ImVec2 display = ImVec2(1200, 800), Theme theme = Theme::Dark) {
    // A real window of an earlier test builds the fonts into its own atlas, gone with it: the
    // fonts are then built again into the shared one. The font is looked for among the shared
    // atlas's own, never read: it may be freed.
    ImFontAtlas* atlas = shared_atlas();
    const ImFont* body = text_font(TextStyle::Body);
    const bool shared = body && std::find(atlas->Fonts.begin(), atlas->Fonts.end(), body) != atlas->Fonts.end();
    if (atlas_ok() && !shared) atlas_ok() = build_fonts(atlas, 1.0f).has_value();
    ctx_ = ImGui::CreateContext(shared_atlas());
    ImGui::SetCurrentContext(ctx_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = display;
    io.DeltaTime = 1.0f / 60.0f;
    io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableKeyboard;
    io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
    install_sdl_key_map(io);
    fonts_ok_ = atlas_ok();
    apply_theme(ctx_, theme);
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
  }
  ~GuiHarness() {
    wait_for_picture_workers();  // their draw lists count into the context
    ImGui::DestroyContext(ctx_);
  }
  GuiHarness(const GuiHarness&) = delete;
  GuiHarness& operator=(const GuiHarness&) = delete;

  bool fonts_ok() const { return fonts_ok_; }
  ImGuiIO& io() { return ImGui::GetIO(); }

  // The body drawn in every frame (the application's update, a window under test…).
  void set_frame(std::function<void()> body) { body_ = std::move(body); }

  // Runs n frames of the body.
  void run(int n = 1) {
    for (int i = 0; i < n; ++i) one_frame();
  }

  // Pointer and buttons. Each action runs the frames the toolkit needs to see it.
  void move_to(ImVec2 p, int frames = 1) {
    io().MousePos = p;
    run(frames);
  }
  void click(ImVec2 p, int button = 0) {
    move_to(p);
    io().MouseDown[button] = true;
    run();
    io().MouseDown[button] = false;
    run();
  }
  void double_click(ImVec2 p, int button = 0) {
    click(p, button);
    io().MouseDown[button] = true;
    run();
    io().MouseDown[button] = false;
    run();
  }
  void drag(ImVec2 from, ImVec2 to, int button = 0, int steps = 4) {
    move_to(from);
    io().MouseDown[button] = true;
    run();
    for (int s = 1; s <= steps; ++s) {
      const float t = static_cast<float>(s) / steps;
      move_to(ImVec2(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t));
    }
    io().MouseDown[button] = false;
    run();
  }
  void scroll(ImVec2 at, float wheel_y, float wheel_x = 0.0f) {
    move_to(at);
    io().MouseWheel = wheel_y;
    io().MouseWheelH = wheel_x;
    run();
  }

  // Keys by SDL scancode, held for one frame with the modifiers.
  void press_key(int scancode, Mods mods = {}) {
    set_mods(mods);
    io().KeysDown[scancode] = true;
    run();
    io().KeysDown[scancode] = false;
    run();
    set_mods({});
  }
  void type_text(const std::string& utf8) {
    io().AddInputCharactersUTF8(utf8.c_str());
    run();
  }

  // The id of a widget: the window's id stack, then each part of the path ("Panel/Save").
  ImGuiID id_of(const char* window, const std::string& path) const {
    ImGuiWindow* w = ImGui::FindWindowByName(window);
    if (!w) return 0;
    ImGuiID seed = w->ID;
    std::size_t start = 0;
    while (true) {
      const std::size_t slash = path.find('/', start);
      const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      seed = ImHashStr(part.c_str(), 0, seed);
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    return seed;
  }
  // The rectangle of a widget drawn in the last frame.
  std::optional<ImRect> rect_of(ImGuiID id) const {
    for (auto it = last_items_.rbegin(); it != last_items_.rend(); ++it)
      if (it->id == id) return it->rect;
    return std::nullopt;
  }
  std::optional<ImRect> rect_of(const char* window, const std::string& path) const {
    return rect_of(id_of(window, path));
  }
  // The centre of a widget, or a point far off screen when it was not drawn.
  ImVec2 center_of(const char* window, const std::string& path) const {
    auto r = rect_of(window, path);
    return r ? r->GetCenter() : ImVec2(-10000, -10000);
  }
  std::optional<ImRect> window_rect(const char* window) const {
    ImGuiWindow* w = ImGui::FindWindowByName(window);
    if (!w) return std::nullopt;
    return w->Rect();
  }

  // The draw lists of the last frame (a draw list is data: vertices, indices, commands).
  ImDrawData* draw_data() { return ImGui::GetDrawData(); }

 private:
  // One font atlas for every harness of the process: building it takes a fifth of a second.
  static ImFontAtlas* shared_atlas() {
    static ImFontAtlas* atlas = [] {
      auto* a = IM_NEW(ImFontAtlas)();
      atlas_ok() = build_fonts(a, 1.0f).has_value();
      return a;
    }();
    return atlas;
  }
  static bool& atlas_ok() {
    static bool ok = false;
    return ok;
  }
  void set_mods(Mods m) {
    io().KeyCtrl = m.ctrl;
    io().KeyShift = m.shift;
    io().KeyAlt = m.alt;
    io().KeySuper = m.super;
    io().KeysDown[SDL_SCANCODE_LCTRL] = m.ctrl;
    io().KeysDown[SDL_SCANCODE_LSHIFT] = m.shift;
    io().KeysDown[SDL_SCANCODE_LALT] = m.alt;
    io().KeysDown[SDL_SCANCODE_LGUI] = m.super;
  }
  void one_frame() {
    recorded_items().clear();
    ImGui::NewFrame();
    if (body_) body_();
    paint_window_shadows();
    ImGui::Render();
    last_items_ = recorded_items();
    frame_input().end_frame();
    io().MouseWheel = 0;
    io().MouseWheelH = 0;
  }

  ImGuiContext* ctx_ = nullptr;
  bool fonts_ok_ = false;
  std::function<void()> body_;
  std::vector<ItemRecord> last_items_;
};

}  // namespace tv::test
