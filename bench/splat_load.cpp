// Reading Gaussian-splat models generated at run time (target: a 1,000,000-splat .ply in well
// under a second).
//
//   BM_ReadPly/1000000        a 3DGS trainer's layout: 62 floats per splat (about 248 MB), all kept
//   BM_ReadPly/1000000/300000 the same file thinned to a budget of 300,000 (every 4th splat)
//   BM_ReadSplat/1000000      the 32-byte .splat form of the same number of splats
// Times are whole calls: reading the file from the page cache, parsing and converting.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "geo/splat.h"

namespace {

namespace fs = std::filesystem;

fs::path g_dir;

void write_bytes(const fs::path& p, const std::vector<char>& b) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(b.data(), static_cast<std::streamsize>(b.size()));
}

// x y z nx ny nz f_dc_0..2 f_rest_0..44 opacity scale_0..2 rot_0..3, as trainers write them.
fs::path make_ply(std::uint64_t n) {
  const fs::path p = g_dir / ("model_" + std::to_string(n) + ".ply");
  if (fs::exists(p)) return p;
  std::vector<std::string> names = {"x", "y", "z", "nx", "ny", "nz", "f_dc_0", "f_dc_1", "f_dc_2"};
  for (int i = 0; i < 45; ++i) names.push_back("f_rest_" + std::to_string(i));
  for (const char* s : {"opacity", "scale_0", "scale_1", "scale_2", "rot_0", "rot_1", "rot_2", "rot_3"})
    names.push_back(s);
  std::string h = "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(n) + "\n";
  for (const auto& s : names) h += "property float " + s + "\n";
  h += "end_header\n";
  std::vector<char> b(h.begin(), h.end());
  const std::size_t stride = names.size() * 4;
  b.resize(h.size() + n * stride);
  std::mt19937 rng(7);
  std::normal_distribution<float> g(0.0f, 1.0f);
  std::vector<float> rec(names.size());
  for (std::uint64_t i = 0; i < n; ++i) {
    for (auto& v : rec) v = g(rng);
    for (int k = 0; k < 3; ++k) rec[55 + k] = -4.0f + 0.5f * rec[55 + k];  // log scales
    std::memcpy(b.data() + h.size() + i * stride, rec.data(), stride);
  }
  write_bytes(p, b);
  return p;
}

fs::path make_splat(std::uint64_t n) {
  const fs::path p = g_dir / ("model_" + std::to_string(n) + ".splat");
  if (fs::exists(p)) return p;
  std::vector<char> b(n * 32);
  std::mt19937 rng(9);
  for (std::uint64_t i = 0; i < n; ++i) {
    float f[6];
    for (int k = 0; k < 3; ++k) f[k] = static_cast<float>(rng() % 2000) * 0.01f;
    for (int k = 3; k < 6; ++k) f[k] = 0.01f + static_cast<float>(rng() % 100) * 0.001f;
    std::memcpy(b.data() + i * 32, f, 24);
    for (int k = 24; k < 32; ++k) b[i * 32 + k] = static_cast<char>(rng());
  }
  write_bytes(p, b);
  return p;
}

void run(benchmark::State& state, const fs::path& file, std::uint64_t budget) {
  std::size_t kept = 0;
  for (auto _ : state) {
    auto c = tv::read_splat_file(file, budget);
    if (!c) {
      state.SkipWithError(c.error().c_str());
      return;
    }
    kept = c->size();
    benchmark::DoNotOptimize(c->covariances.data());
  }
  state.counters["kept"] = static_cast<double>(kept);
  state.counters["file_MB"] = static_cast<double>(fs::file_size(file)) / 1e6;
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kept));
}

void BM_ReadPly(benchmark::State& state) {
  const auto n = static_cast<std::uint64_t>(state.range(0));
  const auto budget = state.range(1) > 0 ? static_cast<std::uint64_t>(state.range(1)) : 0;
  run(state, make_ply(n), budget);
}
BENCHMARK(BM_ReadPly)->Args({1000000, 0})->Args({1000000, 300000})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadSplat(benchmark::State& state) {
  run(state, make_splat(static_cast<std::uint64_t>(state.range(0))), 0);
}
BENCHMARK(BM_ReadSplat)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  g_dir = fs::temp_directory_path() / ("tv_bench_splat_" + std::to_string(::getpid()));
  fs::create_directories(g_dir);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(g_dir);
  return 0;
}
