// A test window's two pictures of one scene: a screenshot late in each of two phases of
// frames (a setting one way, then the other), then the window closes; and the pixels that
// differ between them.
#pragma once

#include <cstddef>

#include "platform/window_loop.h"

namespace tv::test {

// The frames of the first phase are those before kPhase.
inline constexpr long kPhase = 6;

inline bool screenshot_frame(long frame) { return frame == kPhase - 2 || frame == kPhase + 4; }

// The end of frame `frame`'s update: the screenshots asked for, the next frame, or the end.
inline void end_phase_frame(WindowLoop& loop, long frame) {
  if (screenshot_frame(frame)) loop.request_screenshot();
  if (frame == kPhase + 6) {
    loop.request_close();
    return;
  }
  loop.request_repaint();
}

// The pixels whose red, green or blue differ (the pictures of one size).
inline std::size_t differing_pixels(const Screenshot& a, const Screenshot& b) {
  std::size_t differ = 0;
  for (std::size_t i = 0; i + 3 < a.rgba.size() && i + 3 < b.rgba.size(); i += 4)
    differ +=
        a.rgba[i] != b.rgba[i] || a.rgba[i + 1] != b.rgba[i + 1] || a.rgba[i + 2] != b.rgba[i + 2];
  return differ;
}

}  // namespace tv::test
