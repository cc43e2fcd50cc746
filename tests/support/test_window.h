// A small real window for the tests that draw with the window loop: on the X server or
// Wayland display of the environment when there is one (the smoke runs give an Xvfb), else on
// SDL's offscreen driver (EGL). A test skips itself when neither opens a window.
#pragma once

#include <SDL.h>

#include <cstdlib>

#include "platform/window_loop.h"
#include "support/scoped_env.h"

namespace tv::test {

struct TestWindow {
  ScopedEnv env{"SDL_VIDEODRIVER"};
  WindowOptions options;
  TestWindow(const char* title, int width, int height) {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    options.title = title;
    options.width = width;
    options.height = height;
    options.min_width = options.min_height = 100;
  }
};

// An SDL timer callback that ends the window loop (a time limit for a test window).
inline Uint32 quit_window_loop(Uint32, void*) {
  SDL_Event ev{};
  ev.type = SDL_QUIT;
  SDL_PushEvent(&ev);
  return 0;
}

// Ends the window loop after `ms` milliseconds, a guard against a test that never closes it.
inline void quit_loop_after(Uint32 ms) { SDL_AddTimer(ms, quit_window_loop, nullptr); }

}  // namespace tv::test
