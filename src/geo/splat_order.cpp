/*
 * Thins a splat cloud to a budget, sorts what is left by depth on a worker thread and builds the
 * processor's screen mesh from that order. A request carries the cloud, the kept list and reusable
 * buffers to the worker; the result brings the buffers back through a one-shot channel that
 * poll_order reads. Staleness is tracked by keys made of a generation and a count, so an order
 * that lands late is recognised and sorted again. Whatever changes the kept list, the order or the
 * placed splats must also drop the cached mesh.
 */
#include "geo/splat_order.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/lang.h"
#include "base/thread.h"

namespace tv {

// The kept list is left alone: update_kept_list rebuilds it if the splat count differs. A sort
// still running for the old model is not cancelled either; once the caller raises the placement
// generation, its result counts as stale.
void set_splat_model(SplatViewState& v, std::shared_ptr<const SplatCloud> cloud) {
  v.gpu_splats = std::make_shared<const IndexList>();
  v.pack_job.reset();
  v.packed_kept.reset();
  v.gpu_preparing = false;  // until the GPU path finds it has not got them
  ++v.splat_gen;
  v.splats = std::move(cloud);
}

IndexList kept_indices(std::uint64_t n, std::uint64_t budget) {
  // Rounds the division up without the overflow that n + budget - 1 could cause. With n = 1000000
  // and budget 300000 the step is 3 + 1 = 4, which keeps 250000 splats, within the budget.
  std::uint64_t step = budget == 0 ? 1 : std::max<std::uint64_t>(1, n / budget + (n % budget != 0));
  step = std::min<std::uint64_t>(step, std::numeric_limits<std::uint32_t>::max());
  IndexList out;
  out.reserve(n / step + (n % step != 0));
  for (std::uint64_t i = 0; i < n; i += step) out.push_back(static_cast<std::uint32_t>(i));
  return out;
}

void update_kept_list(SplatViewState& v) {
  const std::uint64_t n = v.splats ? v.splats->size() : 0;
  const std::pair<std::uint64_t, std::uint64_t> key{v.splat_budget, n};
  if (v.kept_key == key) return;
  v.kept_idx = std::make_shared<const IndexList>(kept_indices(n, v.splat_budget));
  v.kept_key = key;
  // cpu_pos and cpu_cov run parallel to kept_idx, so they must be rebuilt with it.
  v.cpu_key.reset();
  v.paint_cache.drop();
}

std::string splat_cpu_note(const SplatCpuReason& why) {
  using K = SplatCpuReason::Kind;
  switch (why.kind) {
    case K::None:
      return {};
    case K::NoGpu:
      return tr("Splats dessinés par le processeur (pas d'interface GPU).",
                "Splats drawn on the processor (no GPU interface).");
    case K::GpuFailed:
      return trf("Splats dessinés par le processeur : {}", "Splats drawn on the processor: {}",
                 why.detail);
    case K::TooMany:
      return trf("Splats dessinés par le processeur : {} splats, le GPU en accepte {}.",
                 "Splats drawn on the processor: {} splats, the GPU takes {}.", why.splats,
                 why.gpu_limit);
  }
  return {};
}

std::vector<std::string> splat_error_notes(const SplatViewState& v) {
  std::vector<std::string> out;
  if (!v.sprite_error.empty())
    out.push_back(trf("Splats non dessinés : {}", "Splats not drawn: {}", v.sprite_error));
  if (!v.order_error.empty())
    out.push_back(trf("Splats sans ordre de profondeur : {}", "Splats without a depth order: {}",
                      v.order_error));
  return out;
}

void poll_order(SplatViewState& v) {
  if (!v.order_rx) return;
  std::optional<SortResult> r;
  switch (v.order_rx->poll(r)) {
    case PollState::Pending:
      return;  // the sorter's end wakes the window loop
    // The worker ended without a result. Dropping the receiver lets order_wanted ask for a new
    // job.
    case PollState::SenderGone:
      v.order_rx.reset();
      v.sort_for_rest = false;
      return;
    case PollState::Ready:
      break;
  }
  // The old position list becomes the next job's output buffer.
  std::swap(v.order_pos, r->pos);
  // After the swap r->pos holds the previous order's storage; it joins the scratch lists that
  // request_order hands to the next job.
  v.sort_scratch = std::move(r->scratch);
  v.sort_scratch.pos = std::move(r->pos);
  v.order = r->idx ? std::move(r->idx) : std::make_shared<const IndexList>();
  v.gpu_order = r->kept_pos ? std::move(r->kept_pos) : std::make_shared<const IndexList>();
  v.order_kept = std::move(r->kept);
  v.sort_cam = {r->fwd, r->eye};
  // The key is the one the request was made with, not the current one: if the placement changed
  // meanwhile, order_up_to_date stays false and another sort follows.
  v.order_key = std::pair{r->gen, r->count};
  ++v.order_gen;
  // splat_paint_key does not cover the order, so a mesh in the old order would otherwise still
  // match.
  v.paint_cache.drop();
  v.order_rx.reset();
  v.sort_for_rest = false;
}

namespace {
double dot3(const Vec3d& a, const Vec3d& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
}  // namespace

// The length is checked besides the key because update_cpu_lists marks the order stale by emptying
// order_pos alone.
bool order_up_to_date(const SplatViewState& v, std::uint64_t placement_gen) {
  const std::uint64_t kept = v.kept_idx ? v.kept_idx->size() : 0;
  return v.order_pos.size() == kept && v.order_key == std::pair{placement_gen, kept};
}

bool order_held(const SplatViewState& v, std::uint64_t placement_gen,
                std::chrono::steady_clock::time_point now) {
  // Only an order that fits the current placement is held; a stale one is replaced even while the
  // view moves.
  if (!v.view_moved_at || !order_up_to_date(v, placement_gen)) return false;
  return now - *v.view_moved_at < std::chrono::milliseconds(kSplatRestMs);
}

bool order_wanted(const SplatViewState& v, const ViewCamera& cam, std::uint64_t placement_gen,
                  double cam_dist) {
  // One job at a time: nothing new is asked for until poll_order has cleared the receiver.
  if (v.order_rx || order_held(v, placement_gen, std::chrono::steady_clock::now())) return false;
  if (!order_up_to_date(v, placement_gen)) return true;
  // For unit vectors 0.999 is a turn of about 2.6 degrees. Written negated, here and below, so
  // that NaN asks for a sort.
  if (!(dot3(v.sort_cam.dir, cam.fwd) >= kSortTurnCos)) return true;
  const Vec3d d{v.sort_cam.eye[0] - cam.eye[0], v.sort_cam.eye[1] - cam.eye[1],
                v.sort_cam.eye[2] - cam.eye[2]};
  // At an orbit distance of 100 the eye may move 25 before a new sort; at 10 the share is only
  // 2.5, so the minimum of 5 applies.
  return !(std::sqrt(dot3(d, d)) <= std::max(kSortMoveShare * cam_dist, kSortMoveMin));
}

// The depth of a placed splat along f is f · (M · p + t) = (Mᵀ · f) · p + f · t. The last term is
// the same for all splats, so the worker can sort the untransformed cloud along Mᵀ · f and needs
// no translation.
void request_order(SplatViewState& v, const ViewCamera& cam, const SplatPlacement& place,
                   double cam_dist) {
  if (!v.splats || !order_wanted(v, cam, place.gen, cam_dist)) return;
  auto [tx, rx] = make_oneshot<SortResult>();
  auto req = std::make_shared<SortRequest>();
  req->reply = std::move(tx);
  req->cloud = v.splats;
  req->kept = v.kept_idx;
  // Mᵀ · f: component j is column j of M dotted with f.
  for (int j = 0; j < 3; ++j)
    req->dir[j] = place.m[j * 3] * cam.fwd[0] + place.m[j * 3 + 1] * cam.fwd[1] +
                  place.m[j * 3 + 2] * cam.fwd[2];
  req->fwd = cam.fwd;
  req->eye = cam.eye;
  req->gen = place.gen;
  req->count = v.kept_idx->size();
  req->scratch = std::move(v.sort_scratch);
  v.sort_scratch = {};
  // If no thread starts, order_rx stays empty, so a later frame tries again; the scratch lists
  // went with the request and are allocated afresh.
  if (auto r = start_detached([req] { sort_splats_thread(std::move(*req)); }); !r) {
    v.order_error = r.error();
    return;
  }
  v.order_error.clear();
  v.order_rx = std::move(rx);
  v.sort_for_rest = v.view_moved_at.has_value();
}

void bucket_sort_far_to_near(const SplatCloud& cloud, std::span<const std::uint32_t> kept,
                             const Vec3d& dir, SortScratch& s, std::vector<std::uint32_t>& out) {
  constexpr std::size_t kBuckets = 4096;
  const std::size_t n = kept.size();
  s.depth.resize(n);
  s.bucket.resize(n);
  out.resize(n);
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  const std::size_t cloud_n = cloud.positions.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t j = kept[i];
    // An index outside the cloud keeps a NaN depth and so lands in bucket 0, drawn among the
    // nearest; `out` still gets one entry per kept splat.
    double d = std::numeric_limits<double>::quiet_NaN();
    if (j < cloud_n) {
      const auto& p = cloud.positions[j];
      d = dir[0] * double{p[0]} + dir[1] * double{p[1]} + dir[2] * double{p[2]};
      // NaN compares false both ways and is ignored here.
      if (d < lo) lo = d;
      if (d > hi) hi = d;
    }
    s.depth[i] = static_cast<float>(d);
  }
  // Maps the nearest depth to 0 and the farthest to 4095: for depths 2 to 10 the scale is 511.875,
  // and depth 6 gives 2047.5, bucket 2047. Equal depths, or none valid, give scale 0 and
  // everything falls in bucket 0.
  const double scale = hi > lo ? 4095.0 / (hi - lo) : 0.0;
  std::array<std::uint32_t, kBuckets> count{};
  for (std::size_t i = 0; i < n; ++i) {
    const double b = scale * (double{s.depth[i]} - lo);
    // The stored depth was rounded to float and may fall just outside lo to hi, hence both clamps.
    // NaN fails b > 0 and goes to 0 before any conversion.
    const std::uint16_t k = b > 0 ? (b >= 4095.0 ? 4095 : static_cast<std::uint16_t>(b)) : 0;
    s.bucket[i] = k;
    ++count[k];
  }
  // Farthest bucket first.
  std::array<std::uint32_t, kBuckets> next{};
  // Running total from the far end: with 2 splats in bucket 4095 and 3 in 4094, their first output
  // slots are 0 and 2, and bucket 4093 starts at 5.
  std::uint32_t at = 0;
  for (std::size_t k = kBuckets; k-- > 0;) {
    next[k] = at;
    at += count[k];
  }
  // Going through the splats in kept order and advancing each bucket's slot is what makes the sort
  // stable.
  for (std::size_t i = 0; i < n; ++i) out[next[s.bucket[i]]++] = static_cast<std::uint32_t>(i);
}

SharedIndices order_to_splat_indices(std::span<const std::uint32_t> pos,
                                     std::span<const std::uint32_t> kept) {
  auto idx = std::make_shared<IndexList>();
  idx->reserve(pos.size());
  for (const std::uint32_t p : pos)
    if (p < kept.size()) idx->push_back(kept[p]);
  return idx;
}

void sort_splats_thread(SortRequest req) {
  SortResult res;
  res.fwd = req.fwd;
  res.eye = req.eye;
  res.gen = req.gen;
  res.count = req.count;
  res.scratch = std::move(req.scratch);
  res.pos = std::move(res.scratch.pos);
  res.scratch.pos = {};
  static const IndexList kNone;
  const IndexList& kept = req.kept ? *req.kept : kNone;
  if (req.cloud) {
    bucket_sort_far_to_near(*req.cloud, kept, req.dir, res.scratch, res.pos);
  } else {
    // The recycled list still holds an earlier order.
    res.pos.clear();
  }
  res.idx = order_to_splat_indices(res.pos, kept);
  // A copy, because the view takes `pos` back for reuse while this list is shared and must not
  // change.
  res.kept_pos = std::make_shared<const IndexList>(res.pos);
  res.kept = req.kept;
  (void)std::move(req.reply).send(std::move(res));
  // Comes after the send, so that the woken loop finds the result waiting.
  notify_job_end();  // the order is taken by a frame drawn for it, not by polling frames
}

// ---- CPU drawing ----------------------------------------------------------------------------

RgbaImage gauss_sprite_image() {
  RgbaImage img;
  img.width = img.height = 64;
  img.pixels.resize(64 * 64 * 4);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      // The centre lies between pixels 31 and 32, so pixel 0 maps to -1 and pixel 63 to +1.
      const float u = (static_cast<float>(y) - 31.5f) / 31.5f,
                  v = (static_cast<float>(x) - 31.5f) / 31.5f;
      const float r2 = u * u + v * v;
      // The four middle pixels have r² of about 0.0005 and get alpha 254; just inside the rim the
      // value is 2, then it drops to 0.
      const std::uint8_t a = r2 >= 1.0f ? 0
                                        : static_cast<std::uint8_t>(std::min(
                                              255.0f, std::trunc(255.0f * std::exp(-4.5f * r2))));
      std::uint8_t* p = &img.pixels[(static_cast<std::size_t>(y) * 64 + x) * 4];
      p[0] = p[1] = p[2] = 255;
      p[3] = a;
    }
  return img;
}

void update_cpu_lists(SplatViewState& v, const SplatPlacement& place) {
  const std::uint64_t kept = v.kept_idx ? v.kept_idx->size() : 0;
  if (v.cpu_key == std::pair{place.gen, kept}) return;
  v.cpu_pos.assign(kept, {0, 0, 0});
  v.cpu_cov.assign(kept, Cov6{});
  if (v.splats && kept > 0)
    run_in_chunks(*v.kept_idx, v.cpu_pos, v.cpu_cov, chunk_length(kept, splat_workers()), place.m,
                  place.t, *v.splats);
  v.cpu_key = std::pair{place.gen, kept};
  // The order is now stale, and until a new one lands the processor's mesh has no quads.
  v.order_pos.clear();
  v.paint_cache.drop();
}

namespace {

// Rounded (halves away from zero) or truncated to a signed 64-bit value; values out of range
// and NaN go to fixed ends instead of undefined conversions.
std::int64_t to_i64(double x, bool round) {
  // NaN gets the lowest value to itself; the negative end below stops one above it.
  if (std::isnan(x)) return std::numeric_limits<std::int64_t>::min();
  x = round ? std::round(x) : std::trunc(x);
  if (x >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (x <= -9.2e18) return std::numeric_limits<std::int64_t>::min() + 1;
  return static_cast<std::int64_t>(x);
}

std::uint64_t mix64(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

}  // namespace

std::uint64_t splat_paint_key(const ViewCamera& cam, float view_w, float view_h, float splat_scale,
                              std::uint64_t placement_gen, std::uint64_t kept_count) {
  // Rounding lets tiny camera movements reuse the mesh: the eye counts in steps of 0.02, so 1.234
  // and 1.241 both give 62. Direction steps are 0.00005; view sizes are cut to whole points and
  // the scale to hundredths.
  const std::int64_t parts[11] = {to_i64(cam.eye[0] * 50, true),
                                  to_i64(cam.eye[1] * 50, true),
                                  to_i64(cam.eye[2] * 50, true),
                                  to_i64(cam.fwd[0] * 20000, true),
                                  to_i64(cam.fwd[1] * 20000, true),
                                  to_i64(cam.fwd[2] * 20000, true),
                                  to_i64(view_w, false),
                                  to_i64(view_h, false),
                                  to_i64(double{splat_scale} * 100, false),
                                  static_cast<std::int64_t>(placement_gen),
                                  static_cast<std::int64_t>(kept_count)};
  std::uint64_t h = 0x9e3779b97f4a7c15ULL;
  // Each part is mixed into the running hash, so the same values in another order give a different
  // chain.
  for (const std::int64_t p : parts)
    h = mix64(h ^ mix64(static_cast<std::uint64_t>(p) + 0x9e3779b97f4a7c15ULL));
  return h;
}

std::shared_ptr<const SplatMesh> cpu_splat_mesh(SplatViewState& v, const ViewCamera& cam,
                                                const std::array<float, 4>& rect,
                                                const SplatPlacement& place,
                                                std::uint64_t texture) {
  // Must come before the cache test: it may drop the cached mesh and empty order_pos.
  update_cpu_lists(v, place);
  const std::uint64_t kept = v.kept_idx ? v.kept_idx->size() : 0;
  const std::uint64_t key =
      splat_paint_key(cam, rect[2] - rect[0], rect[3] - rect[1], v.splat_scale, place.gen, kept);
  if (v.paint_cache.valid && v.paint_cache.mesh && v.paint_cache.key == key)
    return v.paint_cache.mesh;
  // Holds spans into the view state, not copies; those lists must stay unchanged until
  // run_in_chunks returns, which joins its work first.
  SplatProjection in;
  in.pos = v.cpu_pos;
  in.cov = v.cpu_cov;
  static const IndexList kNone;
  in.kept = v.kept_idx ? *v.kept_idx : kNone;
  if (v.splats) in.colours = v.splats->colours;
  in.cam = cam;
  in.rect = rect;
  in.k = v.splat_scale;
  in.texture = texture;
  // Pieces of order_pos become meshes in the same sequence, so joining them below keeps the
  // far-to-near drawing order.
  run_in_chunks(v.order_pos, chunk_length(v.order_pos.size(), splat_workers()), in, v.cpu_chunks);
  // The previous mesh's lists are taken over when nobody else holds it any more.
  std::shared_ptr<SplatMesh> mesh;
  // A count of one means that only the cache holds the mesh; one still held elsewhere must not be
  // overwritten.
  if (v.paint_cache.mesh && v.paint_cache.mesh.use_count() == 1)
    mesh = std::const_pointer_cast<SplatMesh>(std::move(v.paint_cache.mesh));
  else
    mesh = std::make_shared<SplatMesh>();
  collect_chunk_results_into(v.cpu_chunks, *mesh);
  mesh->texture = texture;
  v.paint_cache = {key, mesh, true};
  return mesh;
}

}  // namespace tv
