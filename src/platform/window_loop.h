// The main window: SDL2 + OpenGL 3.3 core + Dear ImGui, driven by a per-frame callback.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "platform/frame_damage.h"
#include "platform/gpu/warmup.h"
#include "platform/plain_fills.h"

struct SDL_Window;
struct ImFontAtlas;

namespace tv {

class WindowLoop;
struct ToolkitTexture;
class InputQueue;
struct GpuRenderState;

// What the application object implements: one call per frame on the user-interface thread,
// between ImGui::NewFrame() and ImGui::Render().
class FrameClient {
 public:
  virtual ~FrameClient() = default;
  virtual void update_frame(WindowLoop& loop) = 0;
  // After the frame was rendered into the back buffer, before it is shown (frame capture).
  virtual void after_render(WindowLoop&) {}
};

struct WindowOptions {
  std::string title;
  int width = 1200;
  int height = 800;
  int min_width = 720;
  int min_height = 480;
  // The GPU programs compiled ahead on a worker as the window opens (platform/gpu/warmup.h).
  std::vector<GpuWarmStep> gpu_warmup;
};

// Builds the application object once the window and the toolkit exist.
using ClientCreator = std::function<std::unique_ptr<FrameClient>(WindowLoop&)>;

// Pending wake-ups of an event-driven loop: "draw again after N ms" requests and the frames
// still owed after input. Kept apart from the window so that it can be tested on its own.
class RepaintSchedule {
 public:
  using Clock = std::chrono::steady_clock;

  // Another frame no later than `ms` from `now` (0 = as soon as possible).
  void request_after(int ms, Clock::time_point now);
  // After input the toolkit needs a few more frames to settle (hover, popups opening).
  void input_arrived() { owed_frames_ = kSettleFrames; }
  // A worker ended at `now` (its result waits for a frame): a frame kLandingGatherMs later, so
  // that the results ending about then come in the same one, and no sooner than a gap after
  // the last frame that took results, so that a layout's pictures land in a few redraws rather
  // than one each. The gap is kLandingGapMs after a quiet spell (no result for
  // kLandingGapMaxMs) and doubles, up to kLandingGapMaxMs, with each landing while results
  // keep coming: a layout's stream of pictures lands in fewer and fewer redraws, while the
  // first result after a pause waits only kLandingGatherMs. Frames drawn for input never wait
  // for it, and take what arrived.
  void result_arrived(Clock::time_point now);
  // Called once a frame that began at `started` has been drawn: the requests it served are
  // done; those made while it was drawn stay.
  void frame_drawn(Clock::time_point started);
  // How long the loop may wait for events: 0 = draw now, nullopt = wait without limit.
  std::optional<int> wait_ms(Clock::time_point now) const;

  static constexpr int kSettleFrames = 3;
  static constexpr int kLandingGatherMs = 30;
  static constexpr int kLandingGapMs = 100;
  static constexpr int kLandingGapMaxMs = 400;

 private:
  std::optional<Clock::time_point> deadline_;
  std::optional<Clock::time_point> landing_;        // the frame that takes the results
  std::optional<Clock::time_point> landing_since_;  // the first result it waits for
  std::optional<Clock::time_point> last_landing_;   // the start of the last frame that took some
  int landing_gap_ms_ = kLandingGapMs;              // the gap after it
  int owed_frames_ = kSettleFrames;
};

// The picture of one drawn frame of the whole window.
struct Screenshot {
  int width = 0;   // physical pixels
  int height = 0;
  float pixels_per_point = 1.0f;  // physical pixels per toolkit unit
  std::vector<std::uint8_t> rgba;  // 4 bytes per pixel, rows from the top, alpha 255
};

class WindowLoop {
 public:
  WindowLoop();
  WindowLoop(const WindowLoop&) = delete;
  WindowLoop& operator=(const WindowLoop&) = delete;
  ~WindowLoop();

  // Opens the window, builds the GL context and the toolkit, then creates the client and
  // runs frames until the window is closed (or SIGTERM/SIGINT arrive as a quit event).
  Result<void> run(const WindowOptions& options, const ClientCreator& creator);

  // Draw another frame after `ms` milliseconds (a polling window waiting on a worker).
  void request_repaint_after(int ms);
  void request_repaint() { request_repaint_after(0); }
  void request_close() { close_requested_ = true; }

  // Read back the picture of the frame being built once it is drawn; it is among the
  // screenshots of the following frame, which is drawn without waiting for input. Several
  // requests in one frame give one picture.
  void request_screenshot() { screenshot_requested_ = true; }
  // The pictures that arrived for this frame (those of the previous frame's requests), taken
  // out: a second call in the same frame gives none.
  std::vector<Screenshot> collect_screenshots() { return std::exchange(frame_screenshots_, {}); }
  // What the last frame painted: whole, or only the parts that changed (platform/frame_damage.h).
  const FrameDamageResult& last_damage() const { return last_damage_; }
  // The next frame is painted whole (a test comparing it with one painted in part).
  void request_whole_frame() { frame_whole_ = true; }

  // The touch-mode zoom of the whole interface (1.0 … 2.5): fonts are rebuilt at that size
  // and the style's sizes scaled, before the next frame.
  void set_interface_zoom(float zoom);

  // Rebuild the font atlas (and its GPU texture) before the next frame, e.g. after the
  // touch zoom changed.
  void request_font_rebuild(std::function<void()> rebuild);

  SDL_Window* sdl_window() const { return window_; }
  // The GPU render state of the window's GL context, or null when the context lacks what the
  // GPU renderers need (then gpu_error() says why).
  const GpuRenderState* gpu_render_state() const { return gpu_.get(); }
  const std::string& gpu_error() const { return gpu_error_; }
  // Frames drawn so far (for diagnostics and tests).
  long frame_count() const { return frames_; }

 private:
  Result<void> open(const WindowOptions& options);
  void close();
  // False when the program should end; `draw` false when only worker wake-ups came.
  bool pump_events(int wait_ms, bool& draw);
  Screenshot read_back() const;

  // Paints the frame into the kept picture of the last one, only where it changed, then
  // shows it; false when the kept picture cannot be had (the frame is then painted whole).
  bool render_in_part();
  // The toolkit's renderer over `dd`, its long plain runs drawn without the atlas
  // (plain_fills.h).
  void draw_toolkit(ImDrawData* dd);

  SDL_Window* window_ = nullptr;
  // The last frame kept for painting only what changed (frame_damage.h).
  unsigned frame_fbo_ = 0, frame_tex_ = 0;
  int frame_w_ = 0, frame_h_ = 0;
  bool frame_whole_ = true;  // the next frame is painted whole (fonts rebuilt, first frame)
  std::unique_ptr<FrameDamage> damage_;
  FrameDamageResult last_damage_;
  PlainFillProgram plain_fills_;
  void* gl_context_ = nullptr;
  bool imgui_ready_ = false;
  std::unique_ptr<ImFontAtlas> fonts_;  // the toolkit context's, owned here
  std::shared_ptr<GpuRenderState> gpu_;
  std::string gpu_error_;
  bool close_requested_ = false;
  long frames_ = 0;
  RepaintSchedule schedule_;
  std::unique_ptr<InputQueue> input_;  // the window's events, handed to the toolkit frame by frame
  std::function<void()> font_rebuild_;
  bool screenshot_requested_ = false;
  void warm_texture_paths();
  std::vector<std::shared_ptr<ToolkitTexture>> warm_textures_;  // for the first frame
  std::vector<Screenshot> pending_screenshots_;  // read after this frame, for the next one
  std::vector<Screenshot> frame_screenshots_;    // delivered to the frame being built
};

}  // namespace tv
