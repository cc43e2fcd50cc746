/*
 * Dense plots and other heavy geometry are painted on worker threads into an image, which the
 * interface then draws as one texture. A draw call first lands a finished job, then starts a new
 * one if neither the shown picture nor the running job has the wanted key, and finally paints the
 * best picture it holds or a waiting message. The worker runs the caller's paint function on a
 * private draw list and composites its triangles into a pixel canvas piece by piece. Workers share
 * no picture state with the interface thread: inputs are captured by value and the result comes
 * back through the job.
 */
#include "platform/pixel_picture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include <imgui_internal.h>

#include "base/job.h"
#include "base/lang.h"
#include "compute/image_blocks.h"
#include "compute/pixel_raster.h"
#include "platform/fonts.h"
#include "platform/gpu/gpu.h"
#include "platform/input.h"
#include "platform/occlusion.h"
#include "platform/plot_widget.h"

namespace tv {

namespace {

// Flushing reinterprets the toolkit's vertex and index buffers as the rasterizer's types, so a
// toolkit configured with another vertex layout or 32-bit indices must stop the build here.
static_assert(sizeof(RasterVertex) == sizeof(ImDrawVert));
static_assert(offsetof(RasterVertex, col) == offsetof(ImDrawVert, col));
static_assert(sizeof(ImDrawIdx) == sizeof(std::uint16_t));

// Vertices a worker's list holds before it is composited.
constexpr int kFlushVertices = 400'000;

struct Made {
  RgbaImage image;
  // Top-left corner of the image in framebuffer pixels; dividing by the scale (pixels per point)
  // gives its place in points.
  int x0 = 0, y0 = 0;  // pixels
  float scale = 1.0f;
  std::vector<PixelBox> blocks;  // of the image, found on the worker (see State)
  PixelBox opaque;
};

// Draw list owned by one worker, emptied into the canvas whenever it grows large. The shared data
// is a copy and is declared before the list, because the list is constructed with its address.
class Offscreen final : public OffscreenList {
 public:
  Offscreen(const ImDrawListSharedData& shared, ImDrawListFlags flags, float fringe,
            ImTextureID font, const JobContext& job, PixelCanvas& canvas, RasterClip clip)
      : shared_(shared),
        list_(&shared_),
        job_(job),
        canvas_(canvas),
        clip_(clip),
        font_(font),
        // Lines of whole widths are drawn without the font atlas's line texture, which the
        // compositing does not read: the geometric lines give the same edges.
        flags_((flags | ImDrawListFlags_AllowVtxOffset) & ~ImDrawListFlags_AntiAliasedLinesUseTex),
        fringe_(fringe) {
    reset();
  }
  ImDrawList& list() override { return list_; }
  // Painters call this between pieces. The size is checked only here, so a list can exceed the
  // limit by the piece just added; false tells the painter to stop because the job was cancelled.
  bool flush_if_large() override {
    if (list_.VtxBuffer.Size >= kFlushVertices) flush();
    return !job_.cancelled();
  }
  void flush() {
    for (const ImDrawCmd& cmd : list_.CmdBuffer) {
      if (cmd.ElemCount == 0 || cmd.UserCallback) continue;
      // Indices have 16 bits, so a list of more than 65,536 vertices is spread over commands whose
      // indices count from their own vertex offset.
      const auto* v = reinterpret_cast<const RasterVertex*>(list_.VtxBuffer.Data) + cmd.VtxOffset;
      const std::size_t nv = static_cast<std::size_t>(list_.VtxBuffer.Size) - cmd.VtxOffset;
      const std::span<const std::uint16_t> idx(
          reinterpret_cast<const std::uint16_t*>(list_.IdxBuffer.Data) + cmd.IdxOffset,
          cmd.ElemCount);
      // A painter may push a clip rectangle wider than the picture's area, so the two are
      // intersected before compositing.
      const RasterClip c{std::max(cmd.ClipRect.x, clip_.x0), std::max(cmd.ClipRect.y, clip_.y0),
                         std::min(cmd.ClipRect.z, clip_.x1), std::min(cmd.ClipRect.w, clip_.y1)};
      canvas_.add_triangles(std::span<const RasterVertex>(v, nv), idx, c);
    }
    reset();
  }

 private:
  void reset() {
    list_._ResetForNewFrame();  // which sets the shared data's flags: ours go after it
    list_.Flags = flags_;
    list_._FringeScale = fringe_;
    // The reset empties the clip and texture stacks; both need an entry again before the painter
    // adds its next piece.
    list_.PushClipRect(ImVec2(clip_.x0, clip_.y0), ImVec2(clip_.x1, clip_.y1));
    list_.PushTextureID(font_);
  }
  ImDrawListSharedData shared_;
  ImDrawList list_;
  JobContext job_;
  PixelCanvas& canvas_;
  RasterClip clip_;
  ImTextureID font_;
  ImDrawListFlags flags_;
  float fringe_;
};

// Keys compare bit for bit: a value that is not a number stays the same key.
bool same_key(const std::optional<std::vector<double>>& a, const std::vector<double>& b) {
  // The size is compared first so that the byte comparison stays within both buffers. Since 0.0
  // and -0.0 differ in their bits, they count as different keys, which merely leads to a new
  // picture.
  return a && a->size() == b.size() &&
         std::memcmp(a->data(), b.data(), b.size() * sizeof(double)) == 0;
}

bool has_renderer() { return ImGui::GetIO().BackendRendererName != nullptr; }

std::atomic<bool> g_enabled{true};
// Jobs that pictures still hold. A dropped job leaves this count at once, while its worker stays
// in g_painting until it has really ended.
std::atomic<std::size_t> g_in_progress{0};
// Workers still running, wanted or not, under their lock.
std::mutex g_painting_mutex;
std::condition_variable g_painting_done;
int g_painting = 0;
std::size_t g_waiting = 0;

// Counts a worker from its start until its last draw list is gone.
struct Painting {
  Painting() {
    std::lock_guard lock(g_painting_mutex);
    ++g_painting;
  }
  // Notifying under the lock means a waiter can't miss the change between testing the count and
  // going to sleep.
  ~Painting() {
    std::lock_guard lock(g_painting_mutex);
    if (--g_painting == 0) g_painting_done.notify_all();
  }
  Painting(const Painting&) = delete;
  Painting& operator=(const Painting&) = delete;
};

}  // namespace

// Relaxed order is enough: the switch is read alone and publishes no other data.
bool use_picture(std::size_t count, std::size_t from) {
  return count >= from && g_enabled.load(std::memory_order_relaxed);
}
void set_pictures_enabled(bool on) { g_enabled.store(on, std::memory_order_relaxed); }
std::size_t pictures_in_progress() { return g_in_progress.load(std::memory_order_relaxed); }

void wait_for_picture_workers() {
  std::unique_lock lock(g_painting_mutex);
  ++g_waiting;
  // Waiting releases the mutex, so workers can finish and g_waiting can be read meanwhile. With no
  // worker running, the predicate holds at once and nothing blocks.
  g_painting_done.wait(lock, [] { return g_painting == 0; });
  --g_waiting;
}

std::size_t picture_worker_waiters() {
  std::lock_guard lock(g_painting_mutex);
  return g_waiting;
}

namespace {}  // namespace

// The shown picture and the one being made are kept apart, so the old one stays drawable until the
// new one lands. job, job_key and one unit of g_in_progress are set together in draw and released
// together in drop_job.
struct PixelPicture::State {
  // The picture shown, with its key and what draws it.
  std::optional<std::vector<double>> key;
  std::shared_ptr<ToolkitTexture> texture;
  std::vector<PixelBox> blocks;  // of the texture: where it draws anything
  PixelBox opaque;               // and where it hides what lies under it
  std::vector<PixelRun> runs;
  int x0 = 0, y0 = 0, width = 0, height = 0;
  float scale = 1.0f;
  // The picture being made.
  std::optional<std::vector<double>> job_key;
  std::optional<Job<Made>> job;

  // Takes over a finished image either as a texture with its blocks or, without a renderer or when
  // the texture can't be created, as runs of pixels. The two forms are never held together, and
  // paint chooses by whether a texture exists.
  void land(Made m) {
    texture.reset();
    blocks.clear();
    runs.clear();
    if (has_renderer())
      if (auto t = create_toolkit_texture(m.image)) texture = std::move(*t);
    opaque = {};
    if (texture) {
      blocks = std::move(m.blocks);
      opaque = m.opaque;
    } else
      runs = pixel_runs(m.image);
    x0 = m.x0;
    y0 = m.y0;
    width = static_cast<int>(m.image.width);
    height = static_cast<int>(m.image.height);
    scale = m.scale;
    // Moving from the optional leaves it engaged with a moved-from vector; drop_job, which poll
    // calls next, clears it.
    key = std::move(job_key);
  }

  // Never blocks. A job that ended without a result leaves the shown picture untouched and is
  // dropped, so a later draw with its key starts again.
  void poll() {
    if (!job) return;
    const JobState st = job->poll();
    if (st == JobState::Pending) return;
    if (st == JobState::Ready) land(job->take());
    drop_job();
  }
  void drop_job() {
    // Called from poll, draw and the destructor, often with nothing running; this test keeps
    // g_in_progress from being decremented without a matching increment.
    if (!job) return;
    job.reset();
    job_key.reset();
    g_in_progress.fetch_sub(1, std::memory_order_relaxed);
  }
  ~State() { drop_job(); }

  // The picture placed at `r` (points); only a texture can be stretched.
  void paint(ImDrawList* dl, std::array<float, 4> r, bool exact) const {
    if (texture) {
      // Only the blocks that hold anything: the see-through rest would cost as much to fill.
      const auto id = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture->handle()));
      const float w = static_cast<float>(std::max(width, 1)),
                  h = static_cast<float>(std::max(height, 1));
      // Points per picture pixel. A picture 200 pixels wide placed from x 100 to 200 gives 0.5, so
      // a block from pixel 64 to 128 is drawn from 132 to 164 with texture coordinates 0.32 to
      // 0.64.
      const float sx = (r[2] - r[0]) / w, sy = (r[3] - r[1]) / h;
      for (const PixelBox& b : blocks) {
        const float u0 = static_cast<float>(b.x0), v0 = static_cast<float>(b.y0);
        const float u1 = static_cast<float>(b.x1), v1 = static_cast<float>(b.y1);
        dl->AddImage(id, ImVec2(r[0] + u0 * sx, r[1] + v0 * sy),
                     ImVec2(r[0] + u1 * sx, r[1] + v1 * sy), ImVec2(u0 / w, v0 / h),
                     ImVec2(u1 / w, v1 / h));
      }
      // In its place, what lies under its opaque block need not be drawn.
      if (exact && !opaque.empty())
        note_opaque_fill(dl,
                         ImVec2(r[0] + static_cast<float>(opaque.x0) * sx,
                                r[1] + static_cast<float>(opaque.y0) * sy),
                         ImVec2(r[0] + static_cast<float>(opaque.x1) * sx,
                                r[1] + static_cast<float>(opaque.y1) * sy));
      return;
    }
    // Runs ignore `r` and are drawn at the picture's own pixels. At scale 2 with x0 = 10, a run
    // from 4 to 10 covers points 7 to 10 and is half a point high.
    if (!exact) return;
    const float k = 1.0f / scale;
    for (const PixelRun& run : runs) {
      const float y = static_cast<float>(y0 + static_cast<int>(run.y)) * k;
      dl->AddRectFilled(ImVec2(static_cast<float>(x0 + static_cast<int>(run.x0)) * k, y),
                        ImVec2(static_cast<float>(x0 + static_cast<int>(run.x1)) * k, y + k),
                        run.rgba);
    }
  }
};

PixelPicture::PixelPicture() : s_(std::make_unique<State>()) {}
PixelPicture::~PixelPicture() = default;
// A moved-from picture has no State, so it may only be destroyed or assigned to; the other methods
// dereference s_ without a test.
PixelPicture::PixelPicture(PixelPicture&&) noexcept = default;
PixelPicture& PixelPicture::operator=(PixelPicture&&) noexcept = default;

bool PixelPicture::pending() const { return s_->job.has_value(); }

// Polls at least once, even for zero seconds, and lands the picture on the calling thread, which
// therefore creates the texture. True means that no job is left, not that one succeeded.
bool PixelPicture::wait(double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (s_->job) {
    s_->poll();
    if (!s_->job) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool PixelPicture::draw(ImDrawList* dl, const ScreenRect& rect, std::vector<double> key,
                        PicturePaint paint, const PicturePlace& place) {
  State& s = *s_;
  // Polling before the keys are compared lets a picture finished since the last frame be shown in
  // this one.
  s.poll();
  // The lower limit keeps the divisions by the scale finite when the toolkit reports a scale of
  // zero.
  const float scale = std::max(ImGui::GetIO().DisplayFramebufferScale.x, 0.01f);
  // The area and scale go at the end, after the caller's values; plot_picture_place finds them by
  // counting back from the end.
  key.insert(key.end(), {rect.x0, rect.y0, rect.x1, rect.y1, scale});
  const bool current = same_key(s.key, key);
  if (!current && !same_key(s.job_key, key)) {
    // A new picture: the worker paints the whole geometry over the pixels of the area.
    const int px0 = static_cast<int>(std::floor(rect.x0 * scale));
    // The pixel box is rounded outwards so that partly covered edge pixels are included: at scale
    // 2, x from 10.3 to 20.2 becomes pixels 20 to 41. The clip below keeps the unrounded
    // rectangle.
    const int py0 = static_cast<int>(std::floor(rect.y0 * scale));
    const int px1 = static_cast<int>(std::ceil(rect.x1 * scale));
    const int py1 = static_cast<int>(std::ceil(rect.y1 * scale));
    const RasterClip clip{rect.x0, rect.y0, rect.x1, rect.y1};
    // Toolkit state is read here on the interface thread and captured by value, so the worker
    // doesn't have to query the toolkit's context. Flags and fringe come from the target list, to
    // give the picture the same edges.
    const ImDrawListSharedData shared = *ImGui::GetDrawListSharedData();
    const ImDrawListFlags flags = dl->Flags;
    const float fringe = dl->_FringeScale;
    const ImTextureID font = ImGui::GetIO().Fonts->TexID;
    s.drop_job();  // a worker on an older key is dropped
    // Counted before the job starts, so a wait beginning right after this call already includes
    // it. If the start fails, releasing the closure and this pointer takes the count back.
    auto counted = std::make_shared<Painting>();
    auto job = Job<Made>::start([=, paint = std::move(paint)](JobContext& ctx) mutable {
      // Declared first and thus destroyed last, after the draw list and canvas, so that waiters
      // wake only once those are gone.
      const std::shared_ptr<Painting> running = std::move(counted);
      PixelCanvas canvas(px0, py0, std::max(px1 - px0, 1), std::max(py1 - py0, 1), scale);
      Offscreen off(shared, flags, fringe, font, ctx, canvas, clip);
      paint(off);
      // Whatever was added since the last large flush is still in the list and reaches the canvas
      // only through this call.
      off.flush();
      Made made{canvas.image(), px0, py0, scale, {}, {}};
      made.blocks = painted_blocks(made.image);
      made.opaque = opaque_box(made.image);
      return made;
    });
    // When no job could be started, job_key stays empty and the next draw tries again.
    if (job) {
      s.job = std::move(*job);
      s.job_key = key;
      g_in_progress.fetch_add(1, std::memory_order_relaxed);
    }
  }

  dl->PushClipRect(ImVec2(rect.x0, rect.y0), ImVec2(rect.x1, rect.y1), true);
  const float k = 1.0f / s.scale;
  // Where the shown picture was made, in points. It uses that picture's own scale, which may
  // differ from the current one while a new picture is on its way.
  const std::array<float, 4> here{static_cast<float>(s.x0) * k, static_cast<float>(s.y0) * k,
                                  static_cast<float>(s.x0 + s.width) * k,
                                  static_cast<float>(s.y0 + s.height) * k};
  bool shown = false;
  if (s.key) {
    if (current) {
      s.paint(dl, here, true);
      shown = true;
    } else if (place) {
      // The previous picture where its view now lies.
      if (const auto r = place(*s.key)) {
        // A shift below a hundredth of a point counts as unmoved, so the opaque block may still be
        // noted and runs may still be drawn.
        const bool same =
            std::fabs((*r)[0] - here[0]) < 0.01f && std::fabs((*r)[1] - here[1]) < 0.01f &&
            std::fabs((*r)[2] - here[2]) < 0.01f && std::fabs((*r)[3] - here[3]) < 0.01f;
        s.paint(dl, *r, same && s.scale == scale);
        // Without a texture a moved picture can't be drawn, so the waiting message takes its
        // place.
        shown = s.texture || same;
      }
    } else if (s.scale == scale) {
      s.paint(dl, here, true);
      shown = true;
    }
  }
  if (!shown) {
    const std::string text = ui_text(tr("Préparation…", "Preparing…"));
    ImFont* f = ui_font(13.0f);
    const ImVec2 size = f ? f->CalcTextSizeA(13.0f, FLT_MAX, 0.0f, text.c_str()) : ImVec2(0, 0);
    dl->AddText(f, 13.0f,
                ImVec2(0.5f * (rect.x0 + rect.x1 - size.x), 0.5f * (rect.y0 + rect.y1 - size.y)),
                IM_COL32(160, 168, 180, 255), text.c_str());
  }
  dl->PopClipRect();
  // False while an older picture or the message is on screen, even though something was drawn.
  return current;
}

// Expects keys that begin with the four plot bounds and end with the four rectangle values and the
// scale, hence at least nine numbers. The old rectangle's corners are taken to plot coordinates
// with the old view and back to the screen with the present one. On a linear axis 100 points wide,
// moving from 0–10 to 5–15 shifts the picture 50 points left.
PicturePlace plot_picture_place(const PlotTransform& now) {
  return [now](std::span<const double> key) -> std::optional<std::array<float, 4>> {
    if (key.size() < 9) return std::nullopt;
    PlotTransform then;
    then.bounds = {{key[0], key[1]}, {key[2], key[3]}};
    const std::size_t r = key.size() - 5;
    then.rect = {static_cast<float>(key[r]), static_cast<float>(key[r + 1]),
                 static_cast<float>(key[r + 2]), static_cast<float>(key[r + 3])};
    const PlotXY a = then.to_plot({then.rect.x0, then.rect.y0});
    const PlotXY b = then.to_plot({then.rect.x1, then.rect.y1});
    const ScreenPt p = now.to_screen(a), q = now.to_screen(b);
    // Adding the four values tests them together: an infinity or NaN in one makes the sum
    // non-finite.
    if (!std::isfinite(p.x + p.y + q.x + q.y)) return std::nullopt;
    return std::array<float, 4>{p.x, p.y, q.x, q.y};
  };
}

namespace {
// Points of one piece of a picture's line, and markers of one piece.
constexpr std::size_t kLinePiece = 50'000;
constexpr std::size_t kMarkerPiece = 20'000;
}  // namespace

void paint_line_picture(OffscreenList& off, std::span<const PlotXY> points, const PlotTransform& t,
                        const PlotLineStyle& style) {
  // Pieces share their end points, so the line runs on through them.
  for (std::size_t from = 0; from < points.size(); from += kLinePiece) {
    // One point more than the step is taken, so 120,000 points give pieces starting at 0, 50,000
    // and 100,000, and points 50,000 and 100,000 each belong to two pieces.
    const std::size_t len = std::min(kLinePiece + 1, points.size() - from);
    paint_plot_line(&off.list(), points.subspan(from, len), t, style);
    if (!off.flush_if_large()) return;
    if (len <= kLinePiece) break;
  }
}

void paint_points_picture(OffscreenList& off, std::span<const PlotXY> points,
                          const PlotTransform& t, const PlotMarkerStyle& style) {
  // The plot draws one marker per pixel, the first point's: the same points are kept here
  // before the markers are painted piece by piece.
  const ScreenRect area = t.rect.expanded(4.0f).expanded(style.radius);
  // Cells are one screen unit wide and high. The extra column and row hold points on the far edge:
  // offset 10 in an area 10 wide needs index 10, the eleventh column.
  const auto cols = static_cast<std::size_t>(std::max(std::ceil(area.width()), 0.0f)) + 1;
  const auto rows = static_cast<std::size_t>(std::max(std::ceil(area.height()), 0.0f)) + 1;
  std::vector<std::uint64_t> marked((cols * rows + 63) / 64, 0);
  std::vector<PlotXY> kept;
  for (const PlotXY& q : points) {
    // Non-finite points and those outside the area must be skipped before the cell is computed, as
    // converting a negative or non-finite offset to an unsigned index is undefined.
    if (!std::isfinite(q.x) || !std::isfinite(q.y)) continue;
    const ScreenPt s = t.to_screen(q);
    if (!area.contains(s)) continue;
    const std::size_t cell =
        static_cast<std::size_t>(s.y - area.y0) * cols + static_cast<std::size_t>(s.x - area.x0);
    // One bit per cell, 64 to a word: cell 130 is bit 2 of word 2.
    const std::uint64_t bit = std::uint64_t{1} << (cell & 63);
    if (marked[cell >> 6] & bit) continue;
    marked[cell >> 6] |= bit;
    kept.push_back(q);
  }
  for (std::size_t from = 0; from < kept.size(); from += kMarkerPiece) {
    // Unlike line pieces these don't overlap, since a marker in two pieces would be blended twice;
    // 45,000 markers give 20,000, 20,000 and 5,000.
    const std::size_t len = std::min(kMarkerPiece, kept.size() - from);
    paint_plot_points(&off.list(), std::span<const PlotXY>(kept).subspan(from, len), t, style);
    if (!off.flush_if_large()) return;
  }
}

}  // namespace tv
