// The splats of the 3D render view that are drawn, their back-to-front order and the cached
// CPU drawing: the splat part of the render window's state (`SplatViewState`, one field of
// the window's state) and the steps the view runs on it each frame, in this order:
// update_kept_list, poll_order, request_order, then draw_splats (splat_draw_gpu.h).
//
// The order is computed on a detached worker thread and comes back over a channel polled once
// per frame; everything else runs on the user-interface thread.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/channel.h"
#include "base/job.h"
#include "geo/splat.h"
#include "geo/splat_cpu.h"
#include "geo/texture.h"

namespace tv {

using IndexList = std::vector<std::uint32_t>;
using SharedIndices = std::shared_ptr<const IndexList>;
// The inputs a list was built from: (first, second); none forces a rebuild.
using BuildKey = std::optional<std::pair<std::uint64_t, std::uint64_t>>;
// "Ask the toolkit for another frame after this many milliseconds"; may be empty.
using RepaintAfter = std::function<void(int ms)>;

// Where the model lies this frame: M (model_axes_matrix, scale included), the translation t in
// local metres, and the placement generation (+1 per edit or new model).
struct SplatPlacement {
  ModelMatrix m{1, 0, 0, 0, 1, 0, 0, 0, 1};
  Vec3d t{};
  std::uint64_t gen = 0;
};

// Working lists of the sort, handed to each job and given back with its result, so that a
// million-splat order does not fault in fresh pages every time.
struct SortScratch {
  std::vector<float> depth;
  std::vector<std::uint16_t> bucket;
  std::vector<std::uint32_t> pos;
};

struct SortResult {
  std::vector<std::uint32_t> pos;  // positions into `kept`, farthest first
  SharedIndices idx;               // the same order as cloud indices
  SharedIndices kept_pos;          // `pos` again, shared with the GPU renderer
  SharedIndices kept;              // the kept list it orders
  Vec3d fwd{}, eye{};
  std::uint64_t gen = 0, count = 0;
  SortScratch scratch;
};

struct SortRequest {
  OneShotSender<SortResult> reply;
  std::shared_ptr<const SplatCloud> cloud;
  SharedIndices kept;
  Vec3d dir{};  // Mᵀ · fwd: the viewing direction in model coordinates
  Vec3d fwd{}, eye{};
  std::uint64_t gen = 0, count = 0;
  SortScratch scratch;
};

// The camera an order was computed for.
struct SortCam {
  Vec3d dir{};
  Vec3d eye{};
};

// The last CPU screen mesh and its key; once dropped (`valid` false) its lists are only kept
// for reuse by the next one.
struct SplatScreenCache {
  std::uint64_t key = 0;
  std::shared_ptr<const SplatMesh> mesh;
  bool valid = false;
  void drop() { valid = false; }
};

struct SharedSplatGpu;  // geo/splat_gpu.h: the GPU renderer behind its lock
struct ToolkitTexture;  // platform/gpu/gpu.h: a texture of the 2D painter

// Why splats are drawn on the processor (or not at all), kept as facts so that the window
// shows it in the language of the moment.
struct SplatCpuReason {
  enum class Kind { None, NoGpu, GpuFailed, TooMany };
  Kind kind = Kind::None;
  std::string detail;                       // GpuFailed: the renderer's message
  std::uint64_t splats = 0, gpu_limit = 0;  // TooMany
};

struct SplatViewState {
  // The model, its GPU packing and their generation (set together by set_splat_model).
  std::shared_ptr<const SplatCloud> splats;
  std::shared_ptr<const IndexList> gpu_splats = std::make_shared<const IndexList>();
  std::uint64_t splat_gen = 0;
  // The GPU packing of the kept splats (in kept order; `packed_kept` of model `packed_gen`,
  // numbered `pack_gen`) is made on a worker when the GPU path needs it; until the renderer
  // holds the whole of it the view is preparing (no splats drawn, the window says so).
  std::optional<Job<SharedIndices>> pack_job;
  SharedIndices packed_kept;
  std::uint64_t packed_gen = 0, pack_gen = 0;
  bool gpu_preparing = false;
  std::uint64_t splat_budget = 300000;  // 0 = all
  float splat_scale = 1.0f;

  SharedIndices kept_idx = std::make_shared<const IndexList>();
  BuildKey kept_key;  // (budget, splat count)

  std::optional<OneShotReceiver<SortResult>> order_rx;
  SharedIndices order = std::make_shared<const IndexList>();
  SharedIndices gpu_order = std::make_shared<const IndexList>();  // the order as kept positions
  SharedIndices order_kept;                                       // the kept list it orders
  std::vector<std::uint32_t> order_pos;
  std::uint64_t order_gen = 0;
  BuildKey order_key;  // (placement generation, kept count)
  SortCam sort_cam;
  SortScratch sort_scratch;

  std::vector<std::array<float, 3>> cpu_pos;
  std::vector<Cov6> cpu_cov;
  BuildKey cpu_key;  // (placement generation, kept count)
  SplatScreenCache paint_cache;
  std::vector<SplatMesh> cpu_chunks;  // the projection's chunk meshes, reused frame to frame

  // The GPU view of the last frame (camera, size, placement, splat size) and when it last
  // changed: a camera that moved within kSplatRestMs is drawn quickly, then in full.
  std::optional<std::array<float, 40>> gpu_view;
  std::optional<std::chrono::steady_clock::time_point> view_moved_at;
  // The sort running was asked for as the camera came to rest: until it lands the view keeps
  // its quick picture (the full one with the order of where the camera was would be wrong).
  bool sort_for_rest = false;

  std::shared_ptr<SharedSplatGpu> splat_renderer;
  bool splat_renderer_tried = false;  // once true, splats are drawn on the processor
  std::shared_ptr<ToolkitTexture> gauss_tex;

  // Why splats are drawn on the processor (GPU path unavailable), for the window to show.
  SplatCpuReason cpu_reason;
  // Why no order could be asked for this time (no worker thread); cleared by the next start.
  std::string order_error;
  // Why the processor's sprite could not be made (the splats are then not drawn).
  std::string sprite_error;
};

// The line the render window shows for `cpu_reason`, empty when the GPU draws.
std::string splat_cpu_note(const SplatCpuReason& why);
// The error lines it shows: the sprite's and the depth order's, when they failed.
std::vector<std::string> splat_error_notes(const SplatViewState& v);

// A new model, generation +1 (its GPU packing is made later, off this thread). The caller bumps
// its placement generation.
void set_splat_model(SplatViewState& v, std::shared_ptr<const SplatCloud> cloud);

// Indices 0, s, 2s, … below n with s = ceil(n / budget) (1 for budget 0).
IndexList kept_indices(std::uint64_t n, std::uint64_t budget);

// Rebuilds kept_idx when (budget, splat count) changed.
void update_kept_list(SplatViewState& v);

// Takes a finished order. The sorter's end wakes the window loop (no polling frames).
void poll_order(SplatViewState& v);

// Re-sort thresholds: the camera turned past this cosine, or the eye moved farther than
// max(kSortMoveShare × orbit distance, kSortMoveMin) metres.
inline constexpr double kSortTurnCos = 0.999;
inline constexpr double kSortMoveShare = 0.25;
inline constexpr double kSortMoveMin = 5.0;
inline constexpr int kOrderRepaintMs = 20;
// How long the GPU view must stay unchanged before the splats are drawn in full again.
inline constexpr int kSplatRestMs = 150;

// The last order describes the kept list of this placement.
bool order_up_to_date(const SplatViewState& v, std::uint64_t placement_gen);
// While the GPU view moves (it changed within kSplatRestMs) its quick frames keep the order
// they have, for this placement and kept list: the cloud is sorted again once the camera rests.
bool order_held(const SplatViewState& v, std::uint64_t placement_gen,
                std::chrono::steady_clock::time_point now);
// Whether request_order would start a job now.
bool order_wanted(const SplatViewState& v, const ViewCamera& cam, std::uint64_t placement_gen,
                  double cam_dist);

// Starts a new order job when none is pending and the order is stale or the camera moved.
void request_order(SplatViewState& v, const ViewCamera& cam, const SplatPlacement& place,
                   double cam_dist);

// The depth order of `kept` along `dir` (model coordinates), farthest first, by a counting sort
// over 4096 depth buckets, stable inside a bucket: positions into `kept` in `out`.
void bucket_sort_far_to_near(const SplatCloud& cloud, std::span<const std::uint32_t> kept,
                             const Vec3d& dir, SortScratch& scratch,
                             std::vector<std::uint32_t>& out);

// Entry k = kept[pos[k]] (an out-of-range position gives no entry).
SharedIndices order_to_splat_indices(std::span<const std::uint32_t> pos,
                                     std::span<const std::uint32_t> kept);

// The worker body: sorts and sends the result (dropped when the view no longer waits).
void sort_splats_thread(SortRequest req);

// ---- CPU drawing ------------------------------------------------------------------------

// The 64 × 64 sprite: white, alpha trunc(255 · exp(−4.5 r²)) inside the unit disc, 0 outside.
RgbaImage gauss_sprite_image();

// Rebuilds cpu_pos / cpu_cov for this placement when needed (then the order is stale).
void update_cpu_lists(SplatViewState& v, const SplatPlacement& place);

// The cache key of the CPU screen mesh.
std::uint64_t splat_paint_key(const ViewCamera& cam, float view_w, float view_h, float splat_scale,
                              std::uint64_t placement_gen, std::uint64_t kept_count);

// The screen mesh of the CPU path for this frame (cached under splat_paint_key), drawn with
// `texture`; `rect` is the view rectangle in points (min x, min y, max x, max y).
std::shared_ptr<const SplatMesh> cpu_splat_mesh(SplatViewState& v, const ViewCamera& cam,
                                                const std::array<float, 4>& rect,
                                                const SplatPlacement& place, std::uint64_t texture);

}  // namespace tv
