// Compiling the GPU programs ahead of their first draw. A software renderer (Mesa's llvmpipe)
// compiles a program's machine code at its first draw in each state, 30-100 ms for the larger
// ones, on the thread that draws: it would land in the frame that first shows a picture. The
// steps given here draw each program once in a GL context of their own on a worker thread (no
// window: EGL's surfaceless platform). The driver keeps what it compiled in its shader cache on
// disk, where the window's context finds it at its own first draw, and every later start of
// the program finds it there at once.
#pragma once

#include <functional>
#include <vector>

#include "base/result.h"

namespace tv {

// One step: draws in the GL context current on its thread (3.3 core), into targets of its own.
using GpuWarmStep = std::function<void()>;

// Runs `body` on this thread with a GL context of its own made current (no window), then
// releases and destroys the context. Fails, `body` unrun, when no such context can be made.
Result<void> run_in_offscreen_gl(const std::function<void()>& body);

// Starts the steps, in order, on a kept worker in an offscreen context; once a process (later
// calls are ignored). A step that throws ends only itself.
void start_gpu_warmup(std::vector<GpuWarmStep> steps);

// Waits for a warm-up under way to end: the window loop's close, so that no driver code is
// left running on a worker as the program ends.
void wait_gpu_warmup();

}  // namespace tv
