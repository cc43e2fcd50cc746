// Splat ordering and the CPU splat frame on generated clouds.
//
//   BM_OrderSplats/1000000        the worker's whole job (depths, 4096-bucket counting sort,
//                                 cloud indices) for 1,000,000 kept splats, its working lists
//                                 reused from the previous job as the view hands them back
//                                 (goal: 15 ms or less)
//   BM_OrderSplatsFresh/1000000   the same with new lists for every job
//   BM_CpuSplatFrame/300000       one CPU-path frame at 1280 × 720 points: projection of
//                                 300,000 splats (the default budget) on the worker chunks
//                                 and the joined screen mesh, cache missed every time

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

#include "geo/splat_order.h"
#include "splat_gen.h"

namespace {

using namespace tv;
using tv::bench::generated_cloud;

void BM_OrderSplats(benchmark::State& state) {
  const auto cloud = generated_cloud(static_cast<std::size_t>(state.range(0)));
  const auto kept = std::make_shared<const IndexList>(kept_indices(cloud->size(), 0));
  SortScratch scratch;
  std::vector<std::uint32_t> pos;
  double a = 0;
  for (auto _ : state) {
    a += 0.05;
    const Vec3d dir{std::cos(a), std::sin(a), -0.3};
    bucket_sort_far_to_near(*cloud, *kept, dir, scratch, pos);
    auto idx = order_to_splat_indices(pos, *kept);
    benchmark::DoNotOptimize(idx->data());
  }
}
BENCHMARK(BM_OrderSplats)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OrderSplatsFresh(benchmark::State& state) {
  const auto cloud = generated_cloud(static_cast<std::size_t>(state.range(0)));
  const auto kept = std::make_shared<const IndexList>(kept_indices(cloud->size(), 0));
  double a = 0;
  for (auto _ : state) {
    a += 0.05;
    SortScratch scratch;
    std::vector<std::uint32_t> pos;
    const Vec3d dir{std::cos(a), std::sin(a), -0.3};
    bucket_sort_far_to_near(*cloud, *kept, dir, scratch, pos);
    auto idx = order_to_splat_indices(pos, *kept);
    benchmark::DoNotOptimize(idx->data());
  }
}
BENCHMARK(BM_OrderSplatsFresh)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CpuSplatFrame(benchmark::State& state) {
  SplatViewState v;
  set_splat_model(v, generated_cloud(static_cast<std::size_t>(state.range(0))));
  update_kept_list(v);
  const SplatPlacement place{ModelMatrix{1, 0, 0, 0, 1, 0, 0, 0, 1}, {}, 1};
  ViewCamera cam;
  cam.eye = {0, -120, 40};
  const double len = std::sqrt(120.0 * 120 + 40 * 40);
  cam.fwd = {0, 120 / len, -40 / len};
  cam.right = {1, 0, 0};
  cam.up = {0, 40 / len, 120 / len};
  cam.focal = 360 / 0.5205670505517462;
  cam.centre = {640, 360};
  const std::array<float, 4> rect{0, 0, 1280, 720};
  update_cpu_lists(v, place);
  // The order, computed here on this thread.
  SortScratch scratch;
  Vec3d dir = cam.fwd;
  bucket_sort_far_to_near(*v.splats, *v.kept_idx, dir, scratch, v.order_pos);
  std::size_t quads = 0;
  for (auto _ : state) {
    v.paint_cache.drop();  // a camera that moves every frame
    const auto mesh = cpu_splat_mesh(v, cam, rect, place, 1);
    quads = mesh->vertices.size() / 4;
    benchmark::DoNotOptimize(mesh->vertices.data());
  }
  state.counters["quads"] = static_cast<double>(quads);
}
BENCHMARK(BM_CpuSplatFrame)->Arg(300000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
