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

// ---- InputQueue ---------------------------------------------------------------------------

namespace {

// The toolkit's button of an SDL button, or -1.
int button_index(std::uint8_t sdl_button) {
  switch (sdl_button) {
    case SDL_BUTTON_LEFT:
      return 0;
    case SDL_BUTTON_RIGHT:
      return 1;
    case SDL_BUTTON_MIDDLE:
      return 2;
    default:
      return -1;
  }
}

// A key press that edits or moves in a text field, or a shortcut: it must stay in order with
// the typed text around it.
bool editing_key(const SDL_KeyboardEvent& k) {
  if (k.keysym.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) return true;
  switch (k.keysym.scancode) {
    case SDL_SCANCODE_TAB:
    case SDL_SCANCODE_LEFT:
    case SDL_SCANCODE_RIGHT:
    case SDL_SCANCODE_UP:
    case SDL_SCANCODE_DOWN:
    case SDL_SCANCODE_PAGEUP:
    case SDL_SCANCODE_PAGEDOWN:
    case SDL_SCANCODE_HOME:
    case SDL_SCANCODE_END:
    case SDL_SCANCODE_INSERT:
    case SDL_SCANCODE_DELETE:
    case SDL_SCANCODE_BACKSPACE:
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_ESCAPE:
    case SDL_SCANCODE_KP_ENTER:
      return true;
    default:
      return false;
  }
}

}  // namespace

void InputQueue::push(const SDL_Event& ev) { events_.push_back(ev); }
bool InputQueue::empty() const { return events_.empty(); }

bool InputQueue::key_down(int scancode) const {
  return scancode >= 0 && scancode < static_cast<int>(keys_.size()) && keys_[scancode];
}

std::vector<SDL_Event> InputQueue::take_frame() {
  std::vector<SDL_Event> out;
  std::array<bool, kButtons> button_changed{};
  std::bitset<512> key_changed;
  bool any_button_changed = false, text = false, editing = false;
  for (Press& p : presses_) p.this_frame = false;
  std::size_t taken = 0;
  for (; taken < events_.size(); ++taken) {
    const SDL_Event& ev = events_[taken];
    if (ev.type == SDL_MOUSEBUTTONDOWN || ev.type == SDL_MOUSEBUTTONUP) {
      const int b = button_index(ev.button.button);
      const bool down = ev.type == SDL_MOUSEBUTTONDOWN;
      if (b >= 0 && buttons_[b] != down) {
        if (button_changed[b]) break;
        button_changed[b] = any_button_changed = true;
        buttons_[b] = down;
        if (down) {
          Press& p = presses_[b];
          p.before_ms = std::exchange(p.at_ms, ev.button.timestamp);
          p.this_frame = true;
        }
      }
    } else if (ev.type == SDL_MOUSEMOTION) {
      if (any_button_changed) break;
    } else if (ev.type == SDL_TEXTINPUT) {
      if (editing) break;
      text = true;
    } else if (ev.type == SDL_KEYDOWN || ev.type == SDL_KEYUP) {
      const int sc = ev.key.keysym.scancode;
      const bool down = ev.type == SDL_KEYDOWN;
      if (sc >= 0 && sc < static_cast<int>(keys_.size()) && keys_[sc] != down) {
        if (key_changed[sc]) break;
        if (down && editing_key(ev.key)) {
          if (text) break;
          editing = true;
        }
        key_changed[sc] = true;
        keys_[sc] = down;
      }
      const Uint16 mod = ev.key.keysym.mod;
      ctrl_ = (mod & KMOD_CTRL) != 0;
      shift_ = (mod & KMOD_SHIFT) != 0;
      alt_ = (mod & KMOD_ALT) != 0;
      super_ = (mod & KMOD_GUI) != 0;
    } else if (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
      // The toolkit forgets its keys with the focus; so do we (no key-up will come for them).
      keys_.reset();
      ctrl_ = shift_ = alt_ = super_ = false;
    }
    out.push_back(ev);
  }
  events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(taken));
  return out;
}

void InputQueue::apply(ImGuiIO& io) {
  for (int b = 0; b < kButtons; ++b) {
    io.MouseDown[b] = buttons_[b];
    Press& p = presses_[b];
    // The toolkit counts a click as the second of a double click when the time since the last
    // click it saw is short enough: give it the time between the two presses themselves.
    if (p.this_frame && p.toolkit_time >= 0.0 && io.MouseClickedTime[b] == p.toolkit_time) {
      const double gap = static_cast<double>(p.at_ms - p.before_ms) / 1000.0;
      io.MouseClickedTime[b] = ImGui::GetTime() + static_cast<double>(io.DeltaTime) - gap;
    }
  }
  for (std::size_t k = 0; k < keys_.size(); ++k) io.KeysDown[k] = keys_[k];
  io.KeyCtrl = ctrl_;
  io.KeyShift = shift_;
  io.KeyAlt = alt_;
  io.KeySuper = super_;
  // Ctrl+Tab belongs to the window carousel, which reads the key by its scancode. The toolkit
  // would open its own window list on it (keyboard navigation off or not): while Ctrl is held
  // its Tab key is unmapped. Its only other uses of that key (focus and tab input in text
  // fields) are those without Ctrl.
  io.KeyMap[ImGuiKey_Tab] = ctrl_ ? -1 : SDL_SCANCODE_TAB;
}

void InputQueue::after_new_frame(const ImGuiIO& io) {
  for (int b = 0; b < kButtons; ++b) {
    Press& p = presses_[b];
    if (p.this_frame) p.toolkit_time = io.MouseClicked[b] ? io.MouseClickedTime[b] : -1.0;
  }
}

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
