#include "geo/ui/splat_draw_gpu.h"

#include <imgui.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/lang.h"
#include "geo/splat_cpu.h"
#include "geo/ui/splat_gpu.h"
#include "platform/gpu/gpu.h"

namespace tv {

static_assert(sizeof(SplatVertex) == sizeof(ImDrawVert));
static_assert(offsetof(SplatVertex, x) == offsetof(ImDrawVert, pos));
static_assert(offsetof(SplatVertex, u) == offsetof(ImDrawVert, uv));
static_assert(offsetof(SplatVertex, col) == offsetof(ImDrawVert, col));

namespace {

std::array<float, 3> f3(const Vec3d& v) {
  return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

// The renderer, made once; a failure leaves the processor path for the life of the view.
void choose_renderer(SplatViewState& v, const GpuRenderState* state) {
  if (v.splat_renderer || v.splat_renderer_tried) return;
  if (!state) {
    v.splat_renderer_tried = true;
    v.cpu_reason = {SplatCpuReason::Kind::NoGpu, {}, 0, 0};
    return;
  }
  auto r = create_splat_pipeline(*state);
  if (!r) {
    v.splat_renderer_tried = true;
    v.cpu_reason = {SplatCpuReason::Kind::GpuFailed, r.error(), 0, 0};
    return;
  }
  v.splat_renderer = std::make_shared<SharedSplatGpu>();
  v.splat_renderer->gpu = std::move(*r);
}

// True when the GPU renderer takes this frame's drawing.
bool gpu_draws(SplatViewState& v) {
  if (!v.splat_renderer || v.splat_renderer_tried) return false;
  std::lock_guard lock(v.splat_renderer->m);
  const SplatGpu& g = v.splat_renderer->gpu;
  if (!g.failure.empty()) {
    v.cpu_reason = {SplatCpuReason::Kind::GpuFailed, g.failure, 0, 0};
    v.splat_renderer_tried = true;
    return false;
  }
  const std::uint64_t n = v.kept_idx ? v.kept_idx->size() : 0;  // the renderer holds the kept ones
  if (n > g.max_splats) {
    v.cpu_reason = {SplatCpuReason::Kind::TooMany, {}, n, g.max_splats};
    return false;
  }
  return true;
}

// Starts the packing on a worker, or takes its result; without a worker the packing is made
// here. False when it failed: the processor draws from now on.
bool pack_splats(SplatViewState& v) {
  if (!v.pack_job) {
    auto job = Job<SharedIndices>::start([cloud = v.splats, kept = v.packed_kept](JobContext&) {
      return std::make_shared<const IndexList>(upload_splats(*cloud, *kept));
    });
    if (!job) {
      v.gpu_splats = std::make_shared<const IndexList>(upload_splats(*v.splats, *v.packed_kept));
      return true;
    }
    v.pack_job = std::move(*job);
  }
  switch (v.pack_job->poll()) {
    case JobState::Pending:
      return true;
    case JobState::Ready:
      v.gpu_splats = v.pack_job->take();
      v.pack_job.reset();
      return true;
    case JobState::Failed:
      break;
  }
  v.cpu_reason = {SplatCpuReason::Kind::GpuFailed, v.pack_job->error(), 0, 0};
  v.splat_renderer_tried = true;
  v.gpu_preparing = false;
  v.pack_job.reset();
  return false;
}

// Notes when the GPU view changed and whether this frame is drawn quickly; a quick frame asks
// for the one after the rest.
void mark_view_motion(SplatViewState& v, SplatCallback& cb, const RepaintAfter& repaint) {
  using Clock = std::chrono::steady_clock;
  const auto now = Clock::now();
  const auto view = splat_uniform_block(cb);
  if (v.gpu_view && *v.gpu_view != view) v.view_moved_at = now;
  v.gpu_view = view;
  if (v.view_moved_at) {
    const auto since =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - *v.view_moved_at).count();
    if (since < kSplatRestMs) {
      cb.quick = true;
      if (repaint) repaint(static_cast<int>(kSplatRestMs - since) + 1);
      return;
    }
    v.view_moved_at.reset();
  }
  // The sort of the resting camera: the quick picture stays until it lands (its end wakes the
  // loop).
  if (v.order_rx && v.sort_for_rest) cb.quick = true;
}

// The inputs of the renderer's picture, and where it is laid; never 0.
std::uint64_t picture_stamp(const SplatCallback& cb, const std::array<float, 4>& rect) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  const auto add = [&h](const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001b3ULL;
  };
  const auto block = splat_uniform_block(cb);
  add(block.data(), sizeof(float) * block.size());
  add(rect.data(), sizeof(float) * rect.size());
  const std::uintptr_t order = reinterpret_cast<std::uintptr_t>(cb.order.get());
  add(&order, sizeof order);
  add(&cb.order_gen, sizeof cb.order_gen);
  add(&cb.data_gen, sizeof cb.data_gen);
  add(&cb.count, sizeof cb.count);
  const unsigned char flags = static_cast<unsigned char>((cb.covers ? 1 : 0) | (cb.background ? 2 : 0));
  add(&flags, 1);
  if (cb.background) add(cb.background->data(), sizeof(float) * 3);
  return h ? h : 1;
}

}  // namespace

bool draw_splats(SplatViewState& v, ImDrawList* painter, const ViewCamera& cam,
                 const std::array<float, 4>& rect, const SplatPlacement& place,
                 const GpuRenderState* state, const RepaintAfter& repaint,
                 const std::optional<std::array<float, 3>>& background) {
  if (!painter) return false;
  choose_renderer(v, state);
  if (gpu_draws(v)) {
    v.cpu_reason = {};
    auto cb = std::make_shared<SplatCallback>();
    cb->renderer = v.splat_renderer;
    // The kept splats are packed again when the kept list or the model changes.
    if (v.packed_kept != v.kept_idx || v.packed_gen != v.splat_gen) {
      v.packed_kept = v.kept_idx;
      v.packed_gen = v.splat_gen;
      ++v.pack_gen;
      v.gpu_splats = std::make_shared<const IndexList>();
      v.pack_job.reset();
    }
    cb->data_gen = v.pack_gen;
    // The packed splats go to the renderer once; then only the model keeps its splats.
    bool uploaded = false, pictured = false, slicing = false;
    {
      std::lock_guard lock(v.splat_renderer->m);
      const SplatGpu& g = v.splat_renderer->gpu;
      uploaded = g.data_gen == v.pack_gen;
      pictured = uploaded && g.image_key.has_value();
      slicing = g.back_key.has_value();
    }
    // No kept splats: nothing to pack or wait for.
    const bool nothing = !v.packed_kept || v.packed_kept->empty();
    v.gpu_preparing = !uploaded && !nothing;
    if (uploaded || nothing) {
      if (!v.gpu_splats->empty()) v.gpu_splats = std::make_shared<const IndexList>();
      v.pack_job.reset();
    } else {
      if (v.gpu_splats->empty() && v.splats && !pack_splats(v)) return false;
      if (!v.gpu_splats->empty()) cb->data = v.gpu_splats;
      if (repaint) repaint(kOrderRepaintMs);  // the packing or the rest of the upload
    }
    // The order as positions into the kept list the renderer holds (none while they differ).
    const bool same_kept = v.order_kept == v.packed_kept;
    cb->order = same_kept ? v.gpu_order : nullptr;
    cb->order_gen = v.order_gen;
    for (int i = 0; i < 9; ++i) cb->m[i] = static_cast<float>(place.m[i]);
    cb->t = f3(place.t);
    cb->right = f3(cam.right);
    cb->up = f3(cam.up);
    cb->fwd = f3(cam.fwd);
    cb->eye = f3(cam.eye);
    cb->focal = static_cast<float>(cam.focal);
    cb->width = rect[2] - rect[0];
    cb->height = rect[3] - rect[1];
    cb->scale2 = v.splat_scale * v.splat_scale;
    cb->count =
        same_kept ? static_cast<std::int32_t>(std::min<std::size_t>(v.gpu_order->size(), INT32_MAX))
                  : 0;
    // Once the view has a picture it covers the view in every frame (else the background it
    // paints alone would be the first thing of the frame to need a shader of its own).
    cb->background = background;
    cb->covers = background && pictured;
    const bool covers = cb->covers;
    mark_view_motion(v, *cb, repaint);
    // A resting view whose renderer already holds the picture of these inputs paints the same
    // picture again: stamped, so that a frame where only the car or the read-outs moved over
    // it does not paint the view again.
    // Not while a picture is drawn over several frames: the one shown changes when it is whole.
    if (uploaded && pictured && !slicing && !cb->quick && cb->count > 0)
      cb->stamp = picture_stamp(*cb, rect);
    cb->more = repaint;
    add_paint_callback(painter, rect, std::move(cb));
    return covers;
  }
  v.gpu_preparing = false;
  if (!v.gauss_tex) {
    auto tex = create_toolkit_texture(gauss_sprite_image());
    if (!tex) {
      v.sprite_error = tex.error();
      return false;
    }
    v.sprite_error.clear();
    v.gauss_tex = std::move(*tex);
  }
  const auto mesh = cpu_splat_mesh(v, cam, rect, place, v.gauss_tex->handle());
  if (mesh) paint_splat_mesh(painter, *mesh);
  return false;
}

bool splat_picture_at_rest(const SplatViewState& v) {
  if (v.cpu_reason.kind != SplatCpuReason::Kind::None) return true;
  if (v.packed_kept && v.packed_kept->empty()) return true;  // no kept splats: nothing to draw
  if (!v.splat_renderer || v.gpu_preparing || v.order_rx || v.view_moved_at) return false;
  if (v.order_kept != v.packed_kept) return false;
  std::lock_guard lock(v.splat_renderer->m);
  const SplatGpu& g = v.splat_renderer->gpu;
  const bool points = g.image_key && std::get<4>(*g.image_key);
  return g.image_key && !points && !g.back_key && g.data_gen == v.pack_gen &&
         g.order_id == v.gpu_order;
}

void paint_splat_mesh(ImDrawList* dl, const SplatMesh& mesh) {
  const std::size_t nv = mesh.vertices.size(), ni = mesh.indices.size();
  if (!dl || nv == 0 || ni == 0) return;
  dl->PushTextureID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(mesh.texture)));
  // Without vertex offsets in the painter's back end, one draw list holds 65,536 vertices.
  const bool offsets = (dl->Flags & ImDrawListFlags_AllowVtxOffset) != 0;
  std::size_t quads = std::min(nv / 4, ni / 6);
  if (!offsets) {
    const std::size_t room =
        dl->_VtxCurrentIdx < kPainterPieceVertices ? kPainterPieceVertices - dl->_VtxCurrentIdx : 0;
    quads = std::min(quads, room / 4);
  }
  constexpr std::size_t kPieceQuads = kPainterPieceVertices / 4;
  for (std::size_t q0 = 0; q0 < quads; q0 += kPieceQuads) {
    const std::size_t q = std::min(kPieceQuads, quads - q0);
    dl->PrimReserve(static_cast<int>(q * 6), static_cast<int>(q * 4));
    const auto base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
    std::memcpy(static_cast<void*>(dl->_VtxWritePtr), &mesh.vertices[q0 * 4],
                q * 4 * sizeof(ImDrawVert));
    const auto first = static_cast<std::uint32_t>(q0 * 4);
    for (std::size_t i = 0; i < q * 6; ++i) {
      std::uint32_t local = mesh.indices[q0 * 6 + i] - first;
      if (local >= q * 4) local = 0;  // an index outside its piece: a degenerate triangle
      dl->_IdxWritePtr[i] = static_cast<ImDrawIdx>(base + local);
    }
    dl->_VtxWritePtr += q * 4;
    dl->_IdxWritePtr += q * 6;
    dl->_VtxCurrentIdx += static_cast<unsigned>(q * 4);
  }
  dl->PopTextureID();
}

}  // namespace tv
