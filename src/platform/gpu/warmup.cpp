/*
 * Runs GPU warm-up drawing on a worker thread, inside a windowless EGL context made for it and
 * destroyed afterwards. Starting a warm-up marks one process-wide state as running and queues a
 * task, which draws a scissored clear and then the caller's steps. A guard object owned by that
 * task clears the mark when the task is destroyed, and this wakes whoever waits. If no context can
 * be made, the steps are skipped without a report and the wait still ends.
 */
#include "platform/gpu/warmup.h"

#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <SDL_opengl.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include "base/lang.h"
#include "base/thread.h"
#include "platform/gpu/gpu.h"

namespace tv {

namespace {

// Matches whole names in a space-separated list, since a plain substring search would accept a
// longer name. Looking for "AB" in "ABC AB", the hit at 0 fails because 'C' follows, the search
// resumes at 2, and the hit at 4 succeeds. A null list counts as empty.
bool has_extension(const char* list, const char* name) {
  if (!list) return false;
  const std::size_t n = std::strlen(name);
  for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n)
    if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
  return false;
}

// The mutex guards both flags. `started` is never reset, which limits warm-up to one per process.
struct WarmState {
  std::mutex m;
  std::condition_variable cv;
  bool started = false;
  bool running = false;
};
WarmState& warm_state() {
  static WarmState s;
  return s;
}

// What every warm-up starts with: the scissored clear the window loop and the views use (a
// software renderer draws it as a quad with a shader of its own).
void warm_scissored_clear() {
  auto colour = gpu::Texture::create("warm_clear", gpu::TextureFormat::Rgba8Unorm, 16, 16);
  if (!colour) return;
  auto target =
      gpu::RenderTarget::create(std::make_shared<const gpu::Texture>(std::move(*colour)), nullptr);
  if (!target) return;
  gpu::RenderPass pass = gpu::begin_offscreen_pass(*target, {0, 0, 0, 0});
  // Enabled only after the pass has begun, because beginning it turns the scissor off.
  glEnable(GL_SCISSOR_TEST);
  glScissor(2, 2, 8, 8);
  pass.clear({0.2f, 0.3f, 0.4f, 1.0f});
  glDisable(GL_SCISSOR_TEST);
  glFinish();
}

}  // namespace

// An exception from `body` is swallowed and still gives success: failure means only that no
// context was made.
Result<void> run_in_offscreen_gl(const std::function<void()>& body) {
  const auto no_context = [] {
    return fail(tr("Pas de contexte GL hors fenêtre", "No offscreen GL context"));
  };
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!has_extension(client, "EGL_MESA_platform_surfaceless")) return no_context();
  auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!get_display) return no_context();
  EGLDisplay dpy = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  EGLint major = 0, minor = 0;
  if (dpy == EGL_NO_DISPLAY || !eglInitialize(dpy, &major, &minor)) return no_context();
  const char* ext = eglQueryString(dpy, EGL_EXTENSIONS);
  if (!has_extension(ext, "EGL_KHR_surfaceless_context") || !eglBindAPI(EGL_OPENGL_API))
    return no_context();
  // Without the no-config extension, a context needs a real config that supports desktop GL.
  EGLConfig config = EGL_NO_CONFIG_KHR;
  if (!has_extension(ext, "EGL_KHR_no_config_context")) {
    const EGLint want[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLint n = 0;
    if (!eglChooseConfig(dpy, want, &config, 1, &n) || n < 1) return no_context();
  }
  const EGLint attrs[] = {EGL_CONTEXT_MAJOR_VERSION,
                          3,
                          EGL_CONTEXT_MINOR_VERSION,
                          3,
                          EGL_CONTEXT_OPENGL_PROFILE_MASK,
                          EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                          EGL_NONE};
  EGLContext ctx = eglCreateContext(dpy, config, EGL_NO_CONTEXT, attrs);
  if (ctx == EGL_NO_CONTEXT) return no_context();
  if (!eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx)) {
    eglDestroyContext(dpy, ctx);
    return no_context();
  }
  try {
    body();
  } catch (...) {}
  // The context is released first, as EGL defers destroying one that is still current.
  eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(dpy, ctx);
  eglReleaseThread();
  return {};
}

void start_gpu_warmup(std::vector<GpuWarmStep> steps) {
  WarmState& s = warm_state();
  {
    std::lock_guard lock(s.m);
    if (s.started) return;
    // Set before the task is queued, so a wait that follows at once cannot miss it.
    s.started = s.running = true;
  }
  // Ends the wait when the task goes, run or not (a worker the system refused drops it unrun).
  struct Finish {
    ~Finish() {
      WarmState& s = warm_state();
      std::lock_guard lock(s.m);
      s.running = false;
      s.cv.notify_all();
    }
  };
  auto finish = std::make_shared<Finish>();
  (void)run_on_worker(WorkerTask([steps = std::move(steps), finish = std::move(finish)]() mutable {
    (void)run_in_offscreen_gl([&] {
      warm_scissored_clear();
      for (GpuWarmStep& step : steps) {
        try {
          if (step) step();
        } catch (...) {}
      }
      glFinish();
      steps.clear();  // what the steps hold goes while their context is current
    });
  }));
}

void wait_gpu_warmup() {
  WarmState& s = warm_state();
  std::unique_lock lock(s.m);
  // Returns immediately when no warm-up was ever started.
  s.cv.wait(lock, [&] { return !s.running; });
}

}  // namespace tv
