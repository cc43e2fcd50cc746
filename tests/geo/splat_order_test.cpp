// The CPU side of splat drawing: the kept list, the depth ordering on a worker, the re-sort
// thresholds, the CPU projection and its mesh cache.
#include "geo/splat_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>

#include "base/job.h"
#include "base/lang.h"
#include "base/thread.h"
#include "support/realdata.h"

namespace tv {
namespace {

std::shared_ptr<SplatCloud> cloud_of(const std::vector<std::array<float, 3>>& pos,
                                     float var = 0.25f,
                                     std::array<std::uint8_t, 4> colour = {255, 0, 0, 255}) {
  auto c = std::make_shared<SplatCloud>();
  c->positions = pos;
  c->covariances.assign(pos.size(), Cov6{var, 0, 0, var, 0, var});
  c->colours.assign(pos.size(), colour);
  c->total = pos.size();
  return c;
}

// Looking north along +y from (0, -10, 0), 100 points of focal length, centre (64, 64).
ViewCamera north_camera() {
  ViewCamera cam;
  cam.eye = {0, -10, 0};
  cam.right = {1, 0, 0};
  cam.up = {0, 0, 1};
  cam.fwd = {0, 1, 0};
  cam.focal = 100;
  cam.centre = {64, 64};
  return cam;
}

// Waits (bounded) for the pending order to arrive.
void wait_for_order(SplatViewState& v) {
  for (int i = 0; i < 2000 && v.order_rx; ++i) {
    poll_order(v);
    if (v.order_rx) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(v.order_rx) << "no order arrived";
}

TEST(SplatKept, BudgetThinsByCeilingStep) {
  struct Case {
    std::uint64_t n, budget, count, step;
  } cases[] = {{250000, 100000, 83334, 3},
               {250000, 0, 250000, 1},
               {10, 10, 10, 1},
               {10, 3, 3, 4},
               {0, 5, 0, 1},
               {1, 1, 1, 1}};
  for (const auto& c : cases) {
    const IndexList k = kept_indices(c.n, c.budget);
    ASSERT_EQ(k.size(), c.count) << c.n << " / " << c.budget;
    for (std::size_t i = 0; i < k.size(); ++i) ASSERT_EQ(k[i], i * c.step);
  }
}

TEST(SplatKept, RebuiltOnlyWhenBudgetOrCountChange) {
  SplatViewState v;
  set_splat_model(v, cloud_of(std::vector<std::array<float, 3>>(10, {0, 0, 0})));
  v.splat_budget = 5;
  update_kept_list(v);
  const auto first = v.kept_idx;
  EXPECT_EQ(first->size(), 5u);
  v.cpu_key = std::pair<std::uint64_t, std::uint64_t>{1, 5};
  update_kept_list(v);
  EXPECT_EQ(v.kept_idx, first);  // same inputs: the same shared list
  EXPECT_TRUE(v.cpu_key);
  v.splat_budget = 0;
  update_kept_list(v);
  EXPECT_EQ(v.kept_idx->size(), 10u);
  EXPECT_EQ(first->size(), 5u);  // the holder of the old list keeps it
  EXPECT_FALSE(v.cpu_key);
}

TEST(SplatSort, BucketOrderMatchesFullDepthSortUpToBucketWidth) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-50, 50);
  std::vector<std::array<float, 3>> pos(20000);
  for (auto& p : pos) p = {u(rng), u(rng), u(rng)};
  const auto cloud = cloud_of(pos);
  const IndexList kept = kept_indices(pos.size(), 7000);  // step 3
  const Vec3d dir{0.3, -0.8, 0.52};
  SortScratch scratch;
  std::vector<std::uint32_t> order;
  bucket_sort_far_to_near(*cloud, kept, dir, scratch, order);
  ASSERT_EQ(order.size(), kept.size());
  std::vector<double> depth(kept.size());
  double lo = 1e300, hi = -1e300;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const auto& p = pos[kept[i]];
    depth[i] = dir[0] * p[0] + dir[1] * p[1] + dir[2] * p[2];
    lo = std::min(lo, depth[i]);
    hi = std::max(hi, depth[i]);
  }
  const double width = (hi - lo) / 4095;
  std::vector<std::uint32_t> seen(kept.size(), 0);
  for (std::size_t k = 0; k < order.size(); ++k) {
    ASSERT_LT(order[k], kept.size());
    ++seen[order[k]];
    if (k > 0) {
      ASSERT_LE(depth[order[k]], depth[order[k - 1]] + width * 1.001) << k;  // far to near
    }
  }
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](std::uint32_t s) { return s == 1; }));
  // The same order as cloud indices.
  const auto idx = order_to_splat_indices(order, kept);
  ASSERT_EQ(idx->size(), order.size());
  for (std::size_t k = 0; k < order.size(); ++k) EXPECT_EQ((*idx)[k], kept[order[k]]);
  // The scratch lists are reused by the next sort.
  const float* depth_buffer = scratch.depth.data();
  bucket_sort_far_to_near(*cloud, kept, {1, 0, 0}, scratch, order);
  EXPECT_EQ(scratch.depth.data(), depth_buffer);
}

TEST(SplatSort, EqualDepthsSingleSplatAndEmptyKeepTheKeptOrder) {
  SortScratch s;
  std::vector<std::uint32_t> out;
  const auto flat = cloud_of({{1, 5, 0}, {2, 5, 0}, {3, 5, 0}, {4, 5, 0}});
  const IndexList all = kept_indices(4, 0);
  bucket_sort_far_to_near(*flat, all, {0, 1, 0}, s, out);
  EXPECT_EQ(out, (std::vector<std::uint32_t>{0, 1, 2, 3}));
  bucket_sort_far_to_near(*flat, IndexList{2}, {0, 1, 0}, s, out);
  EXPECT_EQ(out, (std::vector<std::uint32_t>{0}));
  bucket_sort_far_to_near(*flat, IndexList{}, {0, 1, 0}, s, out);
  EXPECT_TRUE(out.empty());
  // A NaN position falls into the nearest bucket without disturbing the others.
  auto nan = cloud_of({{0, 1, 0}, {0, NAN, 0}, {0, 9, 0}});
  bucket_sort_far_to_near(*nan, kept_indices(3, 0), {0, 1, 0}, s, out);
  EXPECT_EQ(out, (std::vector<std::uint32_t>{2, 0, 1}));
}

TEST(SplatSort, OrderJobArrivesAndThresholdsDecideTheNextOne) {
  SplatViewState v;
  set_splat_model(v, cloud_of({{0, 0, 0}, {0, 20, 0}, {0, 10, 0}}));
  update_kept_list(v);
  SplatPlacement place;
  place.gen = 1;
  ViewCamera cam = north_camera();
  // The sorter's end wakes the window loop: no frames are drawn to poll it.
  static std::atomic<int> wakes{0};
  wakes = 0;
  job_end_hook = [] { ++wakes; };
  EXPECT_TRUE(order_wanted(v, cam, place.gen, 120));
  request_order(v, cam, place, 120);
  ASSERT_TRUE(v.order_rx);
  EXPECT_FALSE(order_wanted(v, cam, place.gen, 120));  // one job at a time
  wait_for_order(v);
  for (int i = 0; i < 2000 && wakes == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  job_end_hook = nullptr;
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(*v.order, (IndexList{1, 2, 0}));  // farthest first
  EXPECT_EQ(v.order_pos, (std::vector<std::uint32_t>{1, 2, 0}));
  EXPECT_EQ(v.order_gen, 1u);
  EXPECT_TRUE(order_up_to_date(v, 1));
  EXPECT_FALSE(order_wanted(v, cam, 1, 120));

  // Turning by 2° keeps the order; by 3° asks again.
  const auto turned = [&](double deg) {
    ViewCamera c = cam;
    const double a = deg * M_PI / 180;
    c.fwd = {std::sin(a), std::cos(a), 0};
    c.right = {std::cos(a), -std::sin(a), 0};
    return c;
  };
  EXPECT_FALSE(order_wanted(v, turned(2.0), 1, 120));
  EXPECT_TRUE(order_wanted(v, turned(3.0), 1, 120));
  // The eye may move max(0.25 × distance, 5 m).
  ViewCamera moved = cam;
  moved.eye[0] += 29;
  EXPECT_FALSE(order_wanted(v, moved, 1, 120));
  moved.eye[0] += 2;
  EXPECT_TRUE(order_wanted(v, moved, 1, 120));
  moved.eye[0] = 4.9;
  EXPECT_FALSE(order_wanted(v, moved, 1, 1));
  moved.eye[0] = 5.1;
  EXPECT_TRUE(order_wanted(v, moved, 1, 1));
  // A placement edit makes the order stale.
  EXPECT_TRUE(order_wanted(v, cam, 2, 120));
  // While the GPU view moves its quick frames keep the order; once it rests the camera's
  // move asks again, and that sort keeps the quick picture until it lands. A stale order is
  // never held.
  v.view_moved_at = std::chrono::steady_clock::now();
  EXPECT_FALSE(order_wanted(v, turned(30.0), 1, 120));
  EXPECT_TRUE(order_wanted(v, cam, 2, 120));
  v.view_moved_at = std::chrono::steady_clock::now() - std::chrono::milliseconds(kSplatRestMs);
  EXPECT_TRUE(order_wanted(v, turned(30.0), 1, 120));
  request_order(v, turned(30.0), place, 120);
  EXPECT_TRUE(v.sort_for_rest);
  wait_for_order(v);
  EXPECT_FALSE(v.sort_for_rest);
  v.view_moved_at.reset();

  // Looking the other way reverses the order.
  ViewCamera south = cam;
  south.fwd = {0, -1, 0};
  south.right = {-1, 0, 0};
  request_order(v, south, place, 120);
  wait_for_order(v);
  EXPECT_EQ(*v.order, (IndexList{0, 2, 1}));
}

TEST(SplatSort, ModelMatrixTurnsTheSortDirection) {
  // Axes Y up (OBJ): model y is the scene's z. Looking down (−z) the highest model y is farthest.
  SplatViewState v;
  set_splat_model(v, cloud_of({{0, 1, 0}, {0, 5, 0}, {0, 3, 0}}));
  update_kept_list(v);
  SplatPlacement place;
  place.m = {1, 0, 0, 0, 0, 1, 0, -1, 0};  // columns: x→x, y→z, z→−y
  ViewCamera cam = north_camera();
  cam.eye = {0, 0, 50};
  cam.fwd = {0, 0, -1};
  cam.up = {0, 1, 0};
  request_order(v, cam, place, 120);
  wait_for_order(v);
  EXPECT_EQ(*v.order, (IndexList{0, 2, 1}));
}

TEST(SplatSort, RefusedThreadLeavesAMessageAndTheNextRequestWorks) {
  UI_LANG = 1;
  SplatViewState v;
  set_splat_model(v, cloud_of({{0, 0, 0}}));
  update_kept_list(v);
  fail_next_thread_starts(1);
  request_order(v, north_camera(), {}, 120);
  EXPECT_FALSE(v.order_rx);
  EXPECT_EQ(v.order_error, "Cannot start a worker thread.");
  request_order(v, north_camera(), {}, 120);
  EXPECT_TRUE(v.order_rx);
  EXPECT_TRUE(v.order_error.empty());
  wait_for_order(v);
  // A view that drops its receiver lets the job finish quietly.
  request_order(v, north_camera(), SplatPlacement{{1, 0, 0, 0, 1, 0, 0, 0, 1}, {}, 9}, 120);
  v.order_rx.reset();
}

TEST(SplatCpu, CovarianceTransformAndKnownProjection) {
  // Scale 2 and a quarter turn about z: Σ' = 4 · R Σ Rᵀ.
  const ModelMatrix m{0, 2, 0, -2, 0, 0, 0, 0, 2};
  const Cov6 c = transform_covariance(m, {1, 0.5f, 0, 3, 0, 2});
  const float want[6] = {12, -2, 0, 4, 0, 8};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(c[i], want[i], 1e-5) << i;

  // An isotropic splat of variance 0.25 m² at 10 m with a focal of 100 points: screen variance
  // 25 + 0.15 square points, half-extent 3 · √25.15, an axis-aligned square.
  const std::vector<std::array<float, 3>> pos{{0, 0, 0}};
  const std::vector<Cov6> cov{{0.25f, 0, 0, 0.25f, 0, 0.25f}};
  const IndexList kept{0};
  const std::vector<std::array<std::uint8_t, 4>> col{{10, 20, 30, 200}};
  SplatProjection in{pos, cov, kept, col, north_camera(), {0, 0, 128, 128}, 1.0, 77};
  const SplatMesh mesh = project_splats_chunk(IndexList{0}, in);
  ASSERT_EQ(mesh.vertices.size(), 4u);
  ASSERT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
  const float e = 3 * std::sqrt(25.15f);
  EXPECT_NEAR(mesh.vertices[0].x, 64 - e, 1e-3);
  EXPECT_NEAR(mesh.vertices[0].y, 64 - e, 1e-3);
  EXPECT_NEAR(mesh.vertices[2].x, 64 + e, 1e-3);
  EXPECT_NEAR(mesh.vertices[2].y, 64 + e, 1e-3);
  EXPECT_EQ(mesh.vertices[1].u, 1);
  EXPECT_EQ(mesh.vertices[3].v, 1);
  EXPECT_EQ(mesh.vertices[0].col, 10u | 20u << 8 | 30u << 16 | 200u << 24);
  EXPECT_EQ(mesh.texture, 77u);
  // Size factor 2: four times the variance.
  in.k = 2;
  const SplatMesh big = project_splats_chunk(IndexList{0}, in);
  EXPECT_NEAR(big.vertices[2].x, 64 + 3 * std::sqrt(100.15f), 1e-3);
}

TEST(SplatCpu, ProjectionLimits) {
  struct Case {
    const char* what;
    std::array<float, 3> pos;
    Cov6 cov;
    std::uint8_t alpha;
    bool drawn;
    std::uint32_t alpha_byte;
    double eye_y = -10;
  } cases[] = {
      {"0.1 m in front", {0, 0, 0}, {}, 255, false, 0, -0.1},
      {"0.1001 m in front", {0, 0, 0}, {}, 255, true, 255, -0.1001},
      {"119 points left", {-18.3f, 0, 0}, {}, 255, true, 255},
      {"121 points left", {-18.5f, 0, 0}, {}, 255, false, 0},
      {"opacity 1", {0, 0, 0}, {}, 1, false, 0},
      {"opacity 2", {0, 0, 0}, {}, 2, true, 2},
      {"NaN covariance", {0, 0, 0}, {NAN, NAN, NAN, NAN, NAN, NAN}, 255, false, 0},
      {"too large", {0, 0, 0}, {400, 0, 0, 400, 0, 400}, 255, false, 0},
      {"needle", {0, 0, 0}, {4, 0, 0, 0, 0, -0.0149f}, 255, false, 0},
  };
  const IndexList kept{0};
  for (const auto& c : cases) {
    const std::vector<std::array<float, 3>> pos{c.pos};
    const std::vector<Cov6> cov{c.cov};
    const std::vector<std::array<std::uint8_t, 4>> col{{1, 2, 3, c.alpha}};
    SplatProjection in{pos, cov, kept, col, north_camera(), {0, 0, 128, 128}, 1.0, 0};
    in.cam.eye[1] = c.eye_y;
    const SplatMesh m = project_splats_chunk(IndexList{0}, in);
    EXPECT_EQ(m.vertices.size(), c.drawn ? 4u : 0u) << c.what;
    if (c.drawn && !m.vertices.empty()) {
      EXPECT_EQ(m.vertices[0].col >> 24, c.alpha_byte) << c.what;
    }
  }
}

TEST(SplatCpu, ChunksJoinInOrderAndRunWithoutThreads) {
  std::vector<std::array<float, 3>> pos;
  for (int i = 0; i < 10; ++i) pos.push_back({static_cast<float>(i) * 0.5f - 2.5f, 0, 0});
  const std::vector<Cov6> cov(pos.size(), Cov6{0.01f, 0, 0, 0.01f, 0, 0.01f});
  const IndexList kept = kept_indices(pos.size(), 0);
  const std::vector<std::array<std::uint8_t, 4>> col(pos.size(), {9, 9, 9, 255});
  const SplatProjection in{pos, cov, kept, col, north_camera(), {0, 0, 128, 128}, 1.0, 0};
  const IndexList order{9, 3, 5, 0, 1, 2, 4, 6, 7, 8};
  const SplatMesh whole = project_splats_chunk(order, in);
  for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{100}}) {
    const auto parts = run_in_chunks(order, chunk, in);
    EXPECT_EQ(parts.size(), (order.size() + chunk - 1) / chunk);
    const SplatMesh joined = collect_chunk_results(parts);
    ASSERT_EQ(joined.indices, whole.indices) << chunk;
    ASSERT_EQ(joined.vertices.size(), whole.vertices.size());
    for (std::size_t i = 0; i < whole.vertices.size(); ++i)
      ASSERT_EQ(joined.vertices[i].x, whole.vertices[i].x);
  }
  EXPECT_TRUE(run_in_chunks(IndexList{}, 4, in).empty());
  EXPECT_TRUE(collect_chunk_results({}).vertices.empty());

  // Transform form: the system refuses every thread, the work is done all the same.
  const auto cloud = cloud_of(pos, 0.01f);
  std::vector<std::array<float, 3>> out(kept.size());
  std::vector<Cov6> out_cov(kept.size());
  fail_next_thread_starts(100);
  run_in_chunks(kept, out, out_cov, 3, ModelMatrix{2, 0, 0, 0, 2, 0, 0, 0, 2}, {1, 2, 3}, *cloud);
  fail_next_thread_starts(0);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    EXPECT_FLOAT_EQ(out[i][0], pos[i][0] * 2 + 1);
    EXPECT_FLOAT_EQ(out[i][1], 2);
    EXPECT_FLOAT_EQ(out[i][2], 3);
    EXPECT_FLOAT_EQ(out_cov[i][0], 0.04f);
  }
}

TEST(SplatCpu, ScreenMeshIsCachedUnderTheCameraKey) {
  SplatViewState v;
  set_splat_model(v, cloud_of({{0, 0, 0}, {1, 5, 0}}));
  update_kept_list(v);
  const SplatPlacement place{ModelMatrix{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}, 1};
  const ViewCamera cam = north_camera();
  const std::array<float, 4> rect{0, 0, 128, 128};
  // The first CPU frame builds the lists and empties the order: nothing to draw yet.
  auto m0 = cpu_splat_mesh(v, cam, rect, place, 5);
  EXPECT_TRUE(m0->vertices.empty());
  request_order(v, cam, place, 120);
  wait_for_order(v);
  auto m1 = cpu_splat_mesh(v, cam, rect, place, 5);
  EXPECT_EQ(m1->vertices.size(), 8u);
  EXPECT_EQ(cpu_splat_mesh(v, cam, rect, place, 5), m1);  // same key: the same mesh
  ViewCamera nudged = cam;
  nudged.eye[0] += 0.001;  // below the 2 cm quantum
  EXPECT_EQ(cpu_splat_mesh(v, nudged, rect, place, 5), m1);
  nudged.eye[0] += 0.05;
  EXPECT_NE(cpu_splat_mesh(v, nudged, rect, place, 5), m1);
  EXPECT_NE(splat_paint_key(cam, 128, 128, 1.0f, 1, 2), splat_paint_key(cam, 128, 128, 1.5f, 1, 2));
  EXPECT_NE(splat_paint_key(cam, 128, 128, 1.0f, 1, 2), splat_paint_key(cam, 129, 128, 1.0f, 1, 2));
  EXPECT_NE(splat_paint_key(cam, 128, 128, 1.0f, 1, 2), splat_paint_key(cam, 128, 128, 1.0f, 2, 2));
}

TEST(SplatCpu, PackingAndSprite) {
  auto c = cloud_of({{1.5f, -2, 3}}, 0.25f, {1, 2, 3, 4});
  c->covariances[0] = {1, 2, 3, 4, 5, 6};
  const auto w = upload_splats(*c);
  ASSERT_EQ(w.size(), 12u);
  float f;
  std::memcpy(&f, &w[0], 4);
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(w[3], 0x04030201u);
  std::memcpy(&f, &w[9], 4);
  EXPECT_EQ(f, 6.0f);
  EXPECT_EQ(w[10], 0u);
  EXPECT_EQ(w[11], 0u);

  const RgbaImage s = gauss_sprite_image();
  ASSERT_EQ(s.width, 64u);
  const auto alpha = [&](int x, int y) { return s.pixels[(y * 64 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(0, 0), 0);  // outside the disc
  EXPECT_EQ(alpha(32, 32),
            static_cast<int>(255 * std::exp(-4.5f * 2 * (0.5f / 31.5f) * (0.5f / 31.5f))));
  EXPECT_EQ(s.pixels[(32 * 64 + 32) * 4], 255);  // white
}

TEST(SplatCpu, RealCapturesProjectAndOrder) {
  TV_REQUIRE_REALDATA();
  for (const char* name :
       {"test-splat.3-points-from-train.ply", "OneSplat.splat", "test.splat", "two.splat"}) {
    auto r = read_splat_file(test::realdata_dir("splat") / name, 0);
    ASSERT_TRUE(r) << name << ": " << r.error();
    SplatViewState v;
    set_splat_model(v, std::make_shared<SplatCloud>(std::move(*r)));
    EXPECT_EQ(upload_splats(*v.splats).size(), v.splats->size() * 12);
    update_kept_list(v);
    ASSERT_FALSE(v.splats->positions.empty()) << name;
    // Look at the cloud's first splat from 10 m.
    const auto& p = v.splats->positions[0];
    ViewCamera cam = north_camera();
    cam.eye = {p[0], p[1] - 10.0, p[2]};
    const SplatPlacement place{ModelMatrix{1, 0, 0, 0, 1, 0, 0, 0, 1}, {}, 1};
    (void)cpu_splat_mesh(v, cam, {0, 0, 128, 128}, place, 1);
    request_order(v, cam, place, 120);
    wait_for_order(v);
    EXPECT_EQ(v.order->size(), v.splats->size()) << name;
    const auto mesh = cpu_splat_mesh(v, cam, {0, 0, 128, 128}, place, 1);
    EXPECT_GE(mesh->vertices.size(), 4u) << name;  // at least the splat looked at
  }
}

}  // namespace
}  // namespace tv
