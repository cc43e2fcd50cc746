// Saving and loading a two-hour, 100 Hz, 20-channel recording as BRX, against loading the same
// recording from its logger CSV (about 100 MB, generated at run time).
//
//   BM_SaveBrx   write_brx of the dataset; MB/s of the dataset's samples (time + values, f64)
//   BM_LoadBrx   read_brx of that file; MB/s of the same samples
//   BM_LoadCsv   read_csv_capture of the CSV; MB/s of the same samples
// The sizes are reported once: the BRX file against the CSV and against the CSV gzipped at
// level 6.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/lang.h"
#include "base/zlib.h"
#include "data/brx.h"
#include "capture_gen.h"
#include "data/csv.h"

namespace {

namespace fs = std::filesystem;


fs::path g_csv, g_brx;
tv::Dataset g_ds;
double g_sample_bytes = 0;

void BM_SaveBrx(benchmark::State& state) {
  for (auto _ : state) {
    auto w = tv::write_brx(g_brx, g_ds, tv::LapConfig{}, {});
    if (!w) {
      state.SkipWithError(w.error().c_str());
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_sample_bytes));
}
BENCHMARK(BM_SaveBrx)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_LoadBrx(benchmark::State& state) {
  for (auto _ : state) {
    auto f = tv::read_brx(g_brx);
    if (!f) {
      state.SkipWithError(f.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(f->dataset.time.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_sample_bytes));
}
BENCHMARK(BM_LoadBrx)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_LoadCsv(benchmark::State& state) {
  for (auto _ : state) {
    auto ds = tv::read_csv_capture(g_csv);
    if (!ds) {
      state.SkipWithError(ds.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(ds->time.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_sample_bytes));
}
BENCHMARK(BM_LoadCsv)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The file sizes, and a check that the saved recording comes back within the tolerance.
void BM_Sizes(benchmark::State& state) {
  double brx = 0, csv = 0, gz = 0;
  for (auto _ : state) {
    if (!tv::write_brx(g_brx, g_ds, tv::LapConfig{}, {})) {
      state.SkipWithError("write_brx failed");
      return;
    }
    auto text = tv::read_whole_file(g_csv);
    if (!text) {
      state.SkipWithError(text.error().c_str());
      return;
    }
    brx = static_cast<double>(fs::file_size(g_brx));
    csv = static_cast<double>(text->size());
    gz = static_cast<double>(tv::gzip_deflate(*text, 6).size());
    auto back = tv::read_brx(g_brx);
    if (!back || back->dataset.channels.size() != g_ds.channels.size()) {
      state.SkipWithError("read_brx failed");
      return;
    }
    for (std::size_t c = 0; c < g_ds.channels.size(); ++c)
      for (std::size_t i = 0; i < g_ds.time.size(); ++i) {
        const double want = g_ds.channels[c].values[i], got = back->dataset.channels[c].values[i];
        if (std::fabs(got - want) > std::fabs(want) * 1e-9 + 1e-30) {
          state.SkipWithError("a value did not come back within the tolerance");
          return;
        }
      }
    std::string encs;
    for (const auto& ch : g_ds.channels) {
      const auto e = tv::choose_value_encoding(ch.values);
      static const char* names[] = {"U8", "U16", "U32", "F32", "F64"};
      encs += std::string(encs.empty() ? "" : " ") + names[static_cast<int>(e.kind)];
    }
    state.SetLabel(encs);
  }
  state.counters["brx_MB"] = brx / 1e6;
  state.counters["csv_MB"] = csv / 1e6;
  state.counters["csv_gz6_MB"] = gz / 1e6;
  state.counters["brx_over_csv"] = brx / csv;
  state.counters["brx_over_gz"] = brx / gz;  // target: below 1
}
BENCHMARK(BM_Sizes)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  tv::UI_LANG = 1;
  benchmark::Initialize(&argc, argv);  // first: --help leaves before anything is generated
  const fs::path dir = fs::temp_directory_path() / ("tv_bench_brx_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  g_csv = dir / "capture.csv";
  g_brx = dir / "capture.brx";
  tv::bench::generate_capture(g_csv, &g_ds);
  // Prefer the dataset exactly as the CSV reader delivers it, when it reads the capture.
  if (auto ds = tv::read_csv_capture(g_csv)) g_ds = std::move(*ds);
  if (auto w = tv::write_brx(g_brx, g_ds, tv::LapConfig{}, {}); !w) {
    std::fprintf(stderr, "bench_brx: %s\n", w.error().c_str());
    return 1;
  }
  g_sample_bytes = static_cast<double>(g_ds.time.size()) * 8;
  for (const auto& c : g_ds.channels) g_sample_bytes += static_cast<double>(c.values.size()) * 8;

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(dir);
  return 0;
}
