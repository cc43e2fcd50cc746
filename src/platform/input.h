// Per-frame input state beyond the toolkit's own: keys taken by a window, text focus, touch
// taps and pinch, the pointer as the window's mouse events place it, and the touch-mode zoom
// of the whole interface.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

union SDL_Event;
struct ImGuiIO;

namespace tv {

struct TouchPoint {
  float x = 0, y = 0;
};

class FrameInput {
 public:
  static constexpr int kKeyCount = 512;  // the toolkit's key array, indexed by SDL scancode

  // Clears what lasts one frame; called after each frame, so that the events that arrive
  // before the next frame count for it.
  void end_frame();
  // Feeds one SDL event (touch fingers and the mouse's position; everything else is the
  // toolkit's).
  void handle_event(const SDL_Event& ev, float window_w, float window_h);

  // The pointer where the window's last mouse event put it, in window points; none before the
  // first one.
  std::optional<TouchPoint> pointer() const { return pointer_; }
  // Called between the SDL backend's new frame and the toolkit's: gives the toolkit that
  // pointer while it is over the window or a button is held. The backend reads the system's
  // global pointer state instead, which X11 refreshes only from raw input events; while a
  // button is held the backend grabs the pointer and those events can stop, so a drag would
  // see the pointer frozen where it was pressed.
  void apply_pointer(ImGuiIO& io) const;

  // A key press of this frame that no earlier window took: takes it and returns true.
  bool take_key(int scancode, bool with_repeat = false);
  bool key_taken(int scancode) const;
  // A text field has keyboard focus (single-letter shortcuts must then stay quiet).
  bool text_field_focused() const;

  // Taps of this frame (a finger that went down and up without moving far), in points.
  const std::vector<TouchPoint>& taps() const { return taps_; }
  // The pinch of this frame as a zoom factor (1 = none) and its centre.
  float pinch_factor() const { return pinch_factor_; }
  TouchPoint pinch_centre() const { return pinch_centre_; }
  int fingers_down() const { return static_cast<int>(fingers_.size()); }

  // Another frame within `ms` milliseconds even when no input comes (a body waiting on a
  // worker, or one that changed what the next frame shows). The window loop takes it.
  void request_repaint_after(int ms);
  std::optional<int> take_repaint_request() { return std::exchange(repaint_ms_, std::nullopt); }

 private:
  struct Finger {
    TouchPoint start, pos;
    bool moved = false;
  };
  std::bitset<kKeyCount> taken_;
  std::map<long long, Finger> fingers_;
  std::vector<TouchPoint> taps_;
  float pinch_factor_ = 1.0f;
  TouchPoint pinch_centre_;
  bool pinching_ = false;
  std::optional<TouchPoint> pointer_;
  bool pointer_left_ = false;  // the pointer left the window after its last event inside
  std::optional<int> repaint_ms_;
};

// The window's events on their way to the toolkit. The toolkit reads buttons and keys as
// states once per frame, so a press and a release that reached it within one frame would cancel
// out (a quick click, a key tap, the second click of a double click). A frame takes the queued
// events in order and stops before the first one that would change a button or a key a second
// time; that one and everything after it wait for the next frames, which the window loop draws
// without waiting. Pointer moves after a button change and text after an editing key (and the
// reverse) wait as well, so that each change is seen where and in the order it happened.
class InputQueue {
 public:
  static constexpr int kButtons = 3;  // left, right, middle: the toolkit's buttons 0, 1, 2

  void push(const SDL_Event& ev);
  bool empty() const;

  // The events of the next frame, in order; the button and key states follow them.
  std::vector<SDL_Event> take_frame();

  // Between the SDL backend's new frame (which reads the system's live state instead) and the
  // toolkit's: writes the buttons, keys and modifiers of the events handed so far. A press
  // that follows an earlier one is dated by the events' own times, so that a double click is
  // judged by when the clicks happened, not by when slow frames handed them over. While Ctrl
  // is held the Tab key is kept from the toolkit's own Ctrl+Tab window list.
  void apply(ImGuiIO& io);
  // After the toolkit's new frame: notes when it saw the presses of this frame.
  void after_new_frame(const ImGuiIO& io);

  bool button_down(int b) const { return b >= 0 && b < kButtons && buttons_[b]; }
  bool key_down(int scancode) const;

 private:
  struct Press {
    std::uint32_t at_ms = 0,
                  before_ms = 0;  // the events' times of the last press and the one before
    double toolkit_time = -1.0;   // the toolkit's click time of the last press it saw, -1 none
    bool this_frame = false;      // the last press was handed this frame
  };
  std::vector<SDL_Event> events_;  // oldest first
  std::array<bool, kButtons> buttons_{};
  std::array<Press, kButtons> presses_{};
  std::bitset<512> keys_;
  bool ctrl_ = false, shift_ = false, alt_ = false, super_ = false;
};

// The input of the current frame (one user-interface thread).
FrameInput& frame_input();

// The touch-mode zoom of the whole interface, limited to 1.0 … 2.5 (NaN gives 1).
float clamp_touch_zoom(float zoom);

// The same key map as the SDL backend (ImGuiKey_* → SDL scancodes), for headless contexts.
void install_sdl_key_map(ImGuiIO& io);

}  // namespace tv
