// The numeric table on a two-hour capture at 100 Hz (720,000 samples per channel), shown at
// 10 kHz so that the table holds its 2,000,000-row maximum: one frame of visible rows deep in
// the table, and the copy of four columns (the 200,000-value cap).
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "compute/numeric_table.h"

namespace {

constexpr std::size_t kTwoHoursAt100 = 720'001;

struct Capture {
  std::vector<double> t, v;
  Capture() : t(kTwoHoursAt100), v(kTwoHoursAt100) {
    for (std::size_t i = 0; i < kTwoHoursAt100; ++i) {
      t[i] = static_cast<double>(i) / 100.0;
      v[i] = std::sin(0.01 * static_cast<double>(i));
    }
  }
};

const Capture& capture() {
  static const Capture c;
  return c;
}

std::vector<tv::TableColumn> columns(std::size_t n) {
  const Capture& c = capture();
  return std::vector<tv::TableColumn>(n, tv::TableColumn{"speed", c.t, c.v, 0.0});
}

// What one frame computes for a window 1000 points high with 8 columns, scrolled near the end.
void BM_TableVisibleFrame(benchmark::State& st) {
  const tv::TableModel m = tv::table_model(capture().t, 10000.0);
  const auto cols = columns(8);
  tv::TableScroll s{m.row_count, 22.0, 1000.0, 0.0};
  std::size_t row = m.row_count - 1;
  for (auto _ : st) {
    s.follow(row);
    const auto vis = s.visible();
    double sum = 0.0;
    for (std::size_t k = 0; k < vis.count; ++k)
      for (const auto& c : cols) sum += tv::table_value(c, m.row_time(vis.first + k));
    benchmark::DoNotOptimize(sum);
    row = row > 5000 ? row - 4999 : m.row_count - 1;
  }
}

void BM_TableCopyFourColumns(benchmark::State& st) {
  const tv::TableModel m = tv::table_model(capture().t, 100.0);
  const auto cols = columns(4);
  for (auto _ : st) benchmark::DoNotOptimize(tv::table_copy_text(m, cols));
  st.SetItemsProcessed(st.iterations() * static_cast<std::int64_t>(tv::kTableCopyValues));
}

}  // namespace

BENCHMARK(BM_TableVisibleFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TableCopyFourColumns)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
