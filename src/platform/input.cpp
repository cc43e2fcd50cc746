#include "platform/input.h"

#include <algorithm>
#include <cmath>

#include <SDL.h>
#include <imgui.h>

namespace tv {

namespace {
constexpr float kTapSlop = 12.0f;  // points a tapping finger may wander
}

void FrameInput::request_repaint_after(int ms) {
  ms = std::max(ms, 0);
  repaint_ms_ = repaint_ms_ ? std::min(*repaint_ms_, ms) : ms;
}

void FrameInput::end_frame() {
  taken_.reset();
  taps_.clear();
  pinch_factor_ = 1.0f;
}

void FrameInput::handle_event(const SDL_Event& ev, float window_w, float window_h) {
  // The mouse (a touch screen's synthesised mouse is left out: fingers are handled below).
  if (ev.type == SDL_MOUSEMOTION && ev.motion.which != SDL_TOUCH_MOUSEID) {
    pointer_ = TouchPoint{static_cast<float>(ev.motion.x), static_cast<float>(ev.motion.y)};
    pointer_left_ = false;
    return;
  }
  if ((ev.type == SDL_MOUSEBUTTONDOWN || ev.type == SDL_MOUSEBUTTONUP) && ev.button.which != SDL_TOUCH_MOUSEID) {
    pointer_ = TouchPoint{static_cast<float>(ev.button.x), static_cast<float>(ev.button.y)};
    return;
  }
  if (ev.type == SDL_WINDOWEVENT) {
    if (ev.window.event == SDL_WINDOWEVENT_LEAVE) pointer_left_ = true;
    if (ev.window.event == SDL_WINDOWEVENT_ENTER) pointer_left_ = false;
    return;
  }
  if (ev.type != SDL_FINGERDOWN && ev.type != SDL_FINGERUP && ev.type != SDL_FINGERMOTION) return;
  const long long id = static_cast<long long>(ev.tfinger.fingerId);
  const TouchPoint p{ev.tfinger.x * window_w, ev.tfinger.y * window_h};

  // Distance and centre of a two-finger pinch before the event.
  auto two = [this](float& dist, TouchPoint& centre) {
    if (fingers_.size() != 2) return false;
    const TouchPoint a = fingers_.begin()->second.pos, b = std::next(fingers_.begin())->second.pos;
    dist = std::hypot(a.x - b.x, a.y - b.y);
    centre = {(a.x + b.x) / 2, (a.y + b.y) / 2};
    return true;
  };
  float d0 = 0;
  TouchPoint c0;
  const bool had_two = two(d0, c0);

  if (ev.type == SDL_FINGERDOWN) {
    fingers_[id] = Finger{p, p, false};
    if (fingers_.size() >= 2) pinching_ = true;
    return;
  }
  auto it = fingers_.find(id);
  if (it == fingers_.end()) return;
  if (ev.type == SDL_FINGERMOTION) {
    it->second.pos = p;
    if (std::hypot(p.x - it->second.start.x, p.y - it->second.start.y) > kTapSlop) it->second.moved = true;
    float d1 = 0;
    TouchPoint c1;
    if (had_two && two(d1, c1) && d0 > 1.0f && d1 > 1.0f) {
      pinch_factor_ *= d1 / d0;
      pinch_centre_ = c1;
    }
    return;
  }
  // Finger up: a tap when it was the only finger and it stayed in place.
  if (!pinching_ && !it->second.moved) taps_.push_back(p);
  fingers_.erase(it);
  if (fingers_.empty()) pinching_ = false;
}

void FrameInput::apply_pointer(ImGuiIO& io) const {
  if (!pointer_) return;
  bool held = false;
  for (bool down : io.MouseDown) held |= down;
  if (pointer_left_ && !held) return;
  io.MousePos = ImVec2(pointer_->x, pointer_->y);
}

bool FrameInput::take_key(int scancode, bool with_repeat) {
  if (scancode < 0 || scancode >= kKeyCount || taken_[scancode]) return false;
  if (!ImGui::IsKeyPressed(scancode, with_repeat)) return false;
  taken_[scancode] = true;
  return true;
}

bool FrameInput::key_taken(int scancode) const {
  return scancode >= 0 && scancode < kKeyCount && taken_[scancode];
}

bool FrameInput::text_field_focused() const { return ImGui::GetIO().WantTextInput; }

FrameInput& frame_input() {
  static FrameInput input;
  return input;
}

float clamp_touch_zoom(float zoom) {
  if (std::isnan(zoom)) return 1.0f;
  return zoom < 1.0f ? 1.0f : zoom > 2.5f ? 2.5f : zoom;
}

void install_sdl_key_map(ImGuiIO& io) {
  io.KeyMap[ImGuiKey_Tab] = SDL_SCANCODE_TAB;
  io.KeyMap[ImGuiKey_LeftArrow] = SDL_SCANCODE_LEFT;
  io.KeyMap[ImGuiKey_RightArrow] = SDL_SCANCODE_RIGHT;
  io.KeyMap[ImGuiKey_UpArrow] = SDL_SCANCODE_UP;
  io.KeyMap[ImGuiKey_DownArrow] = SDL_SCANCODE_DOWN;
  io.KeyMap[ImGuiKey_PageUp] = SDL_SCANCODE_PAGEUP;
  io.KeyMap[ImGuiKey_PageDown] = SDL_SCANCODE_PAGEDOWN;
  io.KeyMap[ImGuiKey_Home] = SDL_SCANCODE_HOME;
  io.KeyMap[ImGuiKey_End] = SDL_SCANCODE_END;
  io.KeyMap[ImGuiKey_Insert] = SDL_SCANCODE_INSERT;
  io.KeyMap[ImGuiKey_Delete] = SDL_SCANCODE_DELETE;
  io.KeyMap[ImGuiKey_Backspace] = SDL_SCANCODE_BACKSPACE;
  io.KeyMap[ImGuiKey_Space] = SDL_SCANCODE_SPACE;
  io.KeyMap[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
  io.KeyMap[ImGuiKey_Escape] = SDL_SCANCODE_ESCAPE;
  io.KeyMap[ImGuiKey_KeyPadEnter] = SDL_SCANCODE_KP_ENTER;
  io.KeyMap[ImGuiKey_A] = SDL_SCANCODE_A;
  io.KeyMap[ImGuiKey_C] = SDL_SCANCODE_C;
  io.KeyMap[ImGuiKey_V] = SDL_SCANCODE_V;
  io.KeyMap[ImGuiKey_X] = SDL_SCANCODE_X;
  io.KeyMap[ImGuiKey_Y] = SDL_SCANCODE_Y;
  io.KeyMap[ImGuiKey_Z] = SDL_SCANCODE_Z;
}

}  // namespace tv
