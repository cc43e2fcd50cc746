#include "platform/window_loop.h"

#include <SDL.h>
#define GL_GLEXT_PROTOTYPES 1
#include <SDL_opengl.h>
#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <langinfo.h>

#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include "base/heap_pages.h"
#include "base/job.h"
#include "base/lang.h"
#include "base/thread.h"
#include "platform/fonts.h"
#include "platform/frame_damage.h"
#include "platform/gpu/gpu.h"
#include "platform/gpu/warmup.h"
#include "platform/input.h"
#include "platform/occlusion.h"
#include "platform/pixel_picture.h"
#include "platform/theme.h"

namespace tv {

// ---- RepaintSchedule ----------------------------------------------------------------------

void RepaintSchedule::request_after(int ms, Clock::time_point now) {
  const auto at = now + std::chrono::milliseconds(std::max(ms, 0));
  // A deadline that has already passed belongs to the frame being drawn, which clears it when it
  // ends: a request made now must outlive that frame.
  if (!deadline_ || at < *deadline_ || *deadline_ <= now) deadline_ = at;
}

void RepaintSchedule::result_arrived(Clock::time_point now) {
  if (landing_) return;  // a frame is already due for the results waiting
  landing_since_ = now;
  Clock::time_point at = now + std::chrono::milliseconds(kLandingGatherMs);
  if (last_landing_ && now - *last_landing_ < std::chrono::milliseconds(kLandingGapMaxMs)) {
    // Results still coming: this landing waits out the gap, and the next one a longer gap.
    at = std::max(at, *last_landing_ + std::chrono::milliseconds(landing_gap_ms_));
    landing_gap_ms_ = std::min(2 * landing_gap_ms_, kLandingGapMaxMs);
  } else {
    landing_gap_ms_ = kLandingGapMs;  // after a quiet spell: the shortest gap again
  }
  landing_ = at;
}

void RepaintSchedule::frame_drawn(Clock::time_point started) {
  // The results that arrived before the frame began were taken by it, whatever drew it.
  if (landing_since_ && *landing_since_ <= started) {
    last_landing_ = started;
    landing_.reset();
    landing_since_.reset();
  }
  if (owed_frames_ > 0) --owed_frames_;
  // Strictly before: a request made at the very instant the frame started is kept for one more
  // frame rather than lost.
  if (deadline_ && *deadline_ < started) deadline_.reset();
}

std::optional<int> RepaintSchedule::wait_ms(Clock::time_point now) const {
  if (owed_frames_ > 0) return 0;
  std::optional<Clock::time_point> next = deadline_;
  if (landing_ && (!next || *landing_ < *next)) next = landing_;
  if (!next) return std::nullopt;
  if (*next <= now) return 0;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
  return static_cast<int>(std::min<long long>(left, 24LL * 3600 * 1000));
}

// ---- WindowLoop ---------------------------------------------------------------------------

namespace {
// The event a worker's end pushes to wake the loop (0 while no window is open), and whether
// one is already queued: a burst of workers ending pushes one.
std::atomic<Uint32> g_wake_type{0};
std::atomic<bool> g_wake_queued{false};
// The wake-up's own code: the first type SDL registers is SDL_USEREVENT itself, which others may
// push as a plain "draw a frame now".
constexpr Sint32 kWakeCode = 0x74765765;

void wake_for_result() {
  const Uint32 type = g_wake_type.load(std::memory_order_acquire);
  if (type == 0 || g_wake_queued.exchange(true)) return;
  SDL_Event ev{};
  ev.type = type;
  ev.user.code = kWakeCode;
  if (SDL_PushEvent(&ev) != 1) g_wake_queued = false;
}
}  // namespace

WindowLoop::WindowLoop() = default;
WindowLoop::~WindowLoop() { close(); }

void WindowLoop::request_repaint_after(int ms) {
  schedule_.request_after(ms, RepaintSchedule::Clock::now());
}

void WindowLoop::set_interface_zoom(float zoom) {
  zoom = clamp_touch_zoom(zoom);
  if (zoom == fonts_scale()) return;
  request_font_rebuild([zoom] {
    if (auto r = build_fonts(ImGui::GetIO().Fonts, zoom); !r) std::fprintf(stderr, "telvarin: %s\n", r.error().c_str());
    apply_theme(nullptr, current_visuals().theme);
  });
}

void WindowLoop::request_font_rebuild(std::function<void()> rebuild) {
  font_rebuild_ = std::move(rebuild);
  request_repaint();
}

// X11 converts the window title through the character type of the C locale: make it UTF-8
// (only LC_CTYPE; numbers keep the "C" formatting everywhere).
static void use_utf8_ctype() {
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  if (!codeset || (std::strcmp(codeset, "UTF-8") != 0 && std::strcmp(codeset, "utf8") != 0))
    std::setlocale(LC_CTYPE, "C.UTF-8");
}

Result<void> WindowLoop::open(const WindowOptions& o) {
  use_utf8_ctype();
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_EVENTS) != 0)
    return fail(trf("Impossible d'initialiser SDL : {}", "Cannot initialise SDL: {}", SDL_GetError()));
  // Without a reachable display SDL falls back to a driver that draws nowhere: the program
  // would run with no window at all. Only an explicit SDL_VIDEODRIVER may choose one.
  if (const char* drv = SDL_GetCurrentVideoDriver();
      drv && !std::getenv("SDL_VIDEODRIVER") &&
      (std::strcmp(drv, "offscreen") == 0 || std::strcmp(drv, "dummy") == 0 || std::strcmp(drv, "evdev") == 0)) {
    SDL_Quit();
    return fail(tr("Aucun écran disponible (ni X11 ni Wayland) : vérifiez DISPLAY ou WAYLAND_DISPLAY",
                   "No display available (neither X11 nor Wayland): check DISPLAY or WAYLAND_DISPLAY"));
  }
  // The glyph atlas is read from its cache (or built) on a worker while the window and the GL
  // driver start, which is most of the start-up. Nothing else touches it meanwhile: the toolkit's
  // context, whose allocation counter the atlas would otherwise share, is made only after.
  fonts_ = std::make_unique<ImFontAtlas>();
  std::future<Result<void>> fonts_built = start_ahead([atlas = fonts_.get()] { return build_fonts(atlas, 1.0f); });
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  // Nothing draws with depth or stencil into the window: the 3D meshes have a target of their
  // own. Without them the driver allocates (and clears) one buffer less.
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  // Touch and pen input arrive as finger events; do not also synthesise mouse events from
  // them, the input layer turns a tap into a click itself.
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");

  const Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  window_ = SDL_CreateWindow(o.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             o.width, o.height, flags);
  if (!window_)
    return fail(trf("Impossible de créer la fenêtre : {}", "Cannot create the window: {}", SDL_GetError()));
  SDL_SetWindowMinimumSize(window_, o.min_width, o.min_height);
  gl_context_ = SDL_GL_CreateContext(window_);
  if (!gl_context_)
    return fail(trf("OpenGL 3.3 indisponible : {}", "OpenGL 3.3 is not available: {}", SDL_GetError()));
  SDL_GL_MakeCurrent(window_, gl_context_);
  SDL_GL_SetSwapInterval(1);

  const Result<void> fonts = fonts_built.get();
  IMGUI_CHECKVERSION();
  ImGui::CreateContext(fonts_.get());
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // the layout file is ours; the toolkit keeps nothing on disk
  io.LogFilename = nullptr;
  // No keyboard navigation; Ctrl+Tab belongs to the window picker (the input queue keeps it
  // from the toolkit's own window list).
  io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableKeyboard;
  ImGui_ImplSDL2_InitForOpenGL(window_, gl_context_);
  ImGui_ImplOpenGL3_Init("#version 330 core");
  imgui_ready_ = true;
  // The GPU renderers' state; without it splats are drawn on the processor.
  if (auto gpu = open_gpu_render_state())
    gpu_ = std::make_shared<GpuRenderState>(std::move(*gpu));
  else
    gpu_error_ = std::move(gpu).error();
  // A missing font file is not fatal: the toolkit's own font stands in.
  if (!fonts) std::fprintf(stderr, "telvarin: %s\n", fonts.error().c_str());
  apply_theme(nullptr, Theme::Dark);
  // A worker that ends wakes the loop; its result is taken by a frame drawn for it.
  if (const Uint32 type = SDL_RegisterEvents(1); type != static_cast<Uint32>(-1)) {
    g_wake_queued = false;
    g_wake_type = type;
    job_end_hook = &wake_for_result;
  }
  return {};
}

void WindowLoop::close() {
  wait_gpu_warmup();
  if (job_end_hook.load() == &wake_for_result) job_end_hook = nullptr;
  g_wake_type = 0;
  release_paint_callbacks();
  gpu_.reset();
  if (frame_fbo_) glDeleteFramebuffers(1, &frame_fbo_);
  if (frame_tex_) glDeleteTextures(1, &frame_tex_);
  frame_fbo_ = frame_tex_ = 0;
  frame_w_ = frame_h_ = 0;
  if (imgui_ready_) {
    plain_fills_.release();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    wait_for_picture_workers();  // their draw lists count into the context
    ImGui::DestroyContext();
    imgui_ready_ = false;
  }
  fonts_.reset();  // after the context that drew with it
  if (gl_context_) {
    SDL_GL_DeleteContext(gl_context_);
    gl_context_ = nullptr;
  }
  if (window_) {
    SDL_DestroyWindow(window_);
    window_ = nullptr;
    SDL_Quit();
  }
}

bool WindowLoop::pump_events(int wait, bool& draw) {
  SDL_Event ev;
  // Events still queued from earlier frames are this frame's: no waiting for new ones.
  if (!input_->empty()) wait = 0;
  bool have = wait < 0 ? SDL_WaitEvent(&ev) == 1 : SDL_WaitEventTimeout(&ev, wait) == 1;
  // A frame when the wait ran out or anything but a worker's wake-up came.
  draw = !have || wait == 0 || !input_->empty();
  bool keep_running = true;
  while (have) {
    if (const Uint32 wake = g_wake_type.load(); wake != 0 && ev.type == wake && ev.user.code == kWakeCode) {
      g_wake_queued = false;
      schedule_.result_arrived(RepaintSchedule::Clock::now());
      have = SDL_PollEvent(&ev) == 1;
      continue;
    }
    draw = true;
    if (ev.type == SDL_QUIT) keep_running = false;
    if (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_CLOSE &&
        ev.window.windowID == SDL_GetWindowID(window_))
      keep_running = false;
    input_->push(ev);
    have = SDL_PollEvent(&ev) == 1;
  }
  // This frame's share of the queue; the rest makes the next frames come at once.
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  const std::vector<SDL_Event> events = input_->take_frame();
  for (const SDL_Event& e : events) {
    ImGui_ImplSDL2_ProcessEvent(&e);
    frame_input().handle_event(e, static_cast<float>(w), static_cast<float>(h));
  }
  if (!events.empty() || !input_->empty()) schedule_.input_arrived();
  return keep_running;
}

// The back buffer just drawn, turned to rows from the top. GL keeps its rows from the bottom.
Screenshot WindowLoop::read_back() const {
  Screenshot shot;
  int w = 0, h = 0, ww = 0, wh = 0;
  SDL_GL_GetDrawableSize(window_, &w, &h);
  SDL_GetWindowSize(window_, &ww, &wh);
  if (w <= 0 || h <= 0) return shot;
  const std::size_t row = static_cast<std::size_t>(w) * 4;
  std::vector<std::uint8_t> gl(row * static_cast<std::size_t>(h));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, gl.data());
  shot.width = w;
  shot.height = h;
  shot.pixels_per_point = ww > 0 ? static_cast<float>(w) / static_cast<float>(ww) : 1.0f;
  shot.rgba.resize(gl.size());
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* in = gl.data() + static_cast<std::size_t>(h - 1 - y) * row;
    std::uint8_t* out = shot.rgba.data() + static_cast<std::size_t>(y) * row;
    std::memcpy(out, in, row);
    // The window is opaque whatever the toolkit left in the alpha channel.
    for (std::size_t a = 3; a < row; a += 4) out[a] = 255;
  }
  return shot;
}


// A software renderer (Mesa's) compiles a variant of the painter's shader the first time it
// samples a texture of each kind of size: 50 ms or more each, which would land in the frame
// that first shows a picture (a plot's curves, a spectrogram, a map tile). The first frame
// samples one tiny texture of each kind once, at the faintest alpha over a single pixel, so that
// the compiling is part of the start-up.
void WindowLoop::warm_texture_paths() {
  // Sides that are a power of two or not, in both directions (the font atlas has both).
  const std::uint32_t sizes[3][2] = {{3, 3}, {3, 4}, {4, 3}};
  for (const auto& sz : sizes) {
    RgbaImage im;
    im.width = sz[0];
    im.height = sz[1];
    im.pixels.assign(std::size_t{sz[0]} * sz[1] * 4, 0);
    auto t = create_toolkit_texture(im);
    if (!t) continue;
    // A fully transparent colour would be dropped by the painter before it reaches the renderer.
    ImGui::GetBackgroundDrawList()->AddImage(
        reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>((*t)->handle())), ImVec2(0, 0),
        ImVec2(1, 1), ImVec2(0, 0), ImVec2(1, 1), IM_COL32(255, 255, 255, 1));
    warm_textures_.push_back(std::move(*t));
  }
}

void WindowLoop::draw_toolkit(ImDrawData* dd) {
  plain_fills_.prepare(dd);
  ImGui_ImplOpenGL3_RenderDrawData(dd);
}

bool WindowLoop::render_in_part() {
  ImGuiIO& io = ImGui::GetIO();
  ImDrawData* dd = ImGui::GetDrawData();
  const std::vector<unsigned> written = take_written_textures();
  if (!damage_) damage_ = std::make_unique<FrameDamage>();
  const int w = static_cast<int>(io.DisplaySize.x * io.DisplayFramebufferScale.x),
            h = static_cast<int>(io.DisplaySize.y * io.DisplayFramebufferScale.y);
  last_damage_ = {};
  // TV_PARTIAL_REDRAW=0 paints every frame whole (to compare a fault's screen both ways).
  static const bool off = [] {
    const char* v = std::getenv("TV_PARTIAL_REDRAW");
    return v && std::strcmp(v, "0") == 0;
  }();
  if (off || !partial_redraw_enabled() || w <= 0 || h <= 0) {
    frame_whole_ = true;
    return false;
  }
  // The kept picture of the last frame, at the window's size.
  if (!frame_fbo_ || w != frame_w_ || h != frame_h_) {
    if (!frame_tex_) glGenTextures(1, &frame_tex_);
    GLint prev = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &prev);
    glBindTexture(GL_TEXTURE_2D, frame_tex_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(prev));
    if (!frame_fbo_) glGenFramebuffers(1, &frame_fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, frame_fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, frame_tex_, 0);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!complete) {
      glDeleteFramebuffers(1, &frame_fbo_);
      frame_fbo_ = 0;
      frame_whole_ = true;
      return false;
    }
    frame_w_ = w;
    frame_h_ = h;
    frame_whole_ = true;
  }
  last_damage_ = damage_->update(dd, written, frame_whole_);
  const FrameDamage::Result& d = last_damage_;
  clip_hidden_parts(dd);
  glBindFramebuffer(GL_FRAMEBUFFER, frame_fbo_);
  glViewport(0, 0, w, h);
  const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
  glClearColor(bg.x, bg.y, bg.z, 1.0f);
  if (d.full) {
    glDisable(GL_SCISSOR_TEST);
    glClear(GL_COLOR_BUFFER_BIT);
    draw_toolkit(dd);
  } else if (!d.rects.empty()) {
    glEnable(GL_SCISSOR_TEST);
    for (const DamageRect& r : d.rects) {
      glScissor(r.x0, h - r.y1, r.x1 - r.x0, r.y1 - r.y0);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
    keep_damaged_parts(dd, d.rects);
    draw_toolkit(dd);
  }
  frame_whole_ = false;
  // Shown: the kept picture copied to the window's back buffer.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, frame_fbo_);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return true;
}

// A wait at least this long is a rest, where the loop does its own upkeep.
constexpr int kRestingMs = 50;

Result<void> WindowLoop::run(const WindowOptions& options, const ClientCreator& creator) {
  // The kept workers' starter, before any library is loaded on another thread.
  (void)start_worker_pool();
  keep_heap_reserve();
  if (auto r = open(options); !r) {
    close();
    return r;
  }
  if (!options.gpu_warmup.empty()) start_gpu_warmup(options.gpu_warmup);
  std::unique_ptr<FrameClient> client = creator(*this);
  if (!client) {
    close();
    return fail(tr("Aucune application à afficher", "No application to show"));
  }

  input_ = std::make_unique<InputQueue>();
  bool running = true;
  while (running && !close_requested_) {
    const auto wait = schedule_.wait_ms(RepaintSchedule::Clock::now());
    // About to rest: the heap's ready reserve measured and grown back now, not in a frame.
    if (!wait || *wait >= kRestingMs) tend_heap_reserve(true);
    bool draw = true;
    running = pump_events(wait ? *wait : -1, draw);
    if (!running) break;
    if (!draw) continue;  // a worker ended: its frame is due a little later

    if (font_rebuild_) {
      auto rebuild = std::move(font_rebuild_);
      font_rebuild_ = nullptr;
      ImGui_ImplOpenGL3_DestroyFontsTexture();
      rebuild();
      ImGui_ImplOpenGL3_CreateFontsTexture();
      frame_whole_ = true;
    }

    const auto frame_start = RepaintSchedule::Clock::now();
    // Pictures read after the previous frame belong to this one; unclaimed ones go with it.
    frame_screenshots_ = std::move(pending_screenshots_);
    pending_screenshots_.clear();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    input_->apply(ImGui::GetIO());
    frame_input().apply_pointer(ImGui::GetIO());
    ImGui::NewFrame();
    input_->after_new_frame(ImGui::GetIO());
    client->update_frame(*this);
    if (frames_ == 0) warm_texture_paths();
    if (const auto ms = frame_input().take_repaint_request()) request_repaint_after(*ms);
    paint_window_shadows();
    ImGui::Render();
    frame_input().end_frame();

    ImGuiIO& io = ImGui::GetIO();
    if (!render_in_part()) {
      clip_hidden_parts(ImGui::GetDrawData());
      const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
      glViewport(0, 0, static_cast<int>(io.DisplaySize.x * io.DisplayFramebufferScale.x),
                 static_cast<int>(io.DisplaySize.y * io.DisplayFramebufferScale.y));
      glClearColor(bg.x, bg.y, bg.z, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT);
      draw_toolkit(ImGui::GetDrawData());
    }
    if (screenshot_requested_) {
      screenshot_requested_ = false;
      if (Screenshot shot = read_back(); shot.width > 0) pending_screenshots_.push_back(std::move(shot));
      request_repaint();  // the picture is delivered by the next frame
    }
    client->after_render(*this);
    warm_textures_.clear();
    SDL_GL_SwapWindow(window_);
    ++frames_;
    tend_heap_reserve(false);  // the heap this frame grew, made ready

    // A blinking text cursor needs a frame now and then while a text field is focused.
    if (io.WantTextInput) request_repaint_after(530);
    schedule_.frame_drawn(frame_start);
    frame_screenshots_.clear();
  }
  client.reset();  // the application goes before the toolkit it draws with
  close();
  return {};
}

}  // namespace tv
