// A five-operator formula over three 1,000,000-sample channels on three different time bases:
// two inputs are resampled onto the third, then the tree is evaluated column-wise.
#include <benchmark/benchmark.h>

#include <cmath>

#include "compute/vchan.h"
#include "compute/vchan_eval.h"
#include "compute/vchan_parse.h"

namespace {

// Times one formula at two depths over the same synthetic recording: the whole virtual channel
// computation, starting from the formula text stored in the dataset, and the walk over an already
// parsed tree. Both benchmarks build the dataset before their timed loop, so that cost stays out
// of the figures.
constexpr std::size_t kSamples = 1'000'000;

tv::Dataset make_dataset() {
  tv::Dataset ds;
  ds.time.resize(kSamples);
  for (std::size_t i = 0; i < kSamples; ++i) ds.time[i] = 0.01 * static_cast<double>(i);
  auto channel = [](const char* name, double step, double shift, double freq) {
    tv::Channel c;
    c.name = name;
    std::vector<double> t(kSamples), v(kSamples);
    for (std::size_t i = 0; i < kSamples; ++i) {
      t[i] = shift + step * static_cast<double>(i);
      // The sine plus 2 stays between 1 and 3, so on the raw values throttle - 0.5 is at least 0.5
      // and the formula's division never meets zero.
      v[i] = std::sin(freq * t[i]) + 2.0;
    }
    c.values = std::move(v);
    // A channel without its own times follows ds.time: speed (step 0.01, shift 0) does, while rpm
    // and throttle keep theirs and so need resampling.
    if (step != 0.01 || shift != 0) c.time = std::move(t);
    return c;
  };
  ds.channels.push_back(channel("speed", 0.01, 0.0, 0.3));
  ds.channels.push_back(channel("rpm", 0.0099, 0.003, 1.1));
  ds.channels.push_back(channel("throttle", 0.0101, 0.007, 0.7));
  ds.channels.back().cal = tv::ChannelCal{0.5, 1.0, "%"};
  tv::Channel v;
  v.name = "power";
  v.formula = "(speed + rpm * 2) / (throttle - 0.5) + speed";
  ds.channels.push_back(std::move(v));
  return ds;
}

void BM_ComputeVirtualChannel(benchmark::State& state) {
  tv::Dataset ds = make_dataset();
  for (auto _ : state) {
    auto done = tv::compute_virtual_channels(ds);
    benchmark::DoNotOptimize(ds.channels.back().values.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kSamples));
}
BENCHMARK(BM_ComputeVirtualChannel)->Unit(benchmark::kMillisecond);

// Evaluation alone, inputs already on the time base.
void BM_EvalFormula(benchmark::State& state) {
  tv::Dataset ds = make_dataset();
  auto f = tv::parse_formula(*ds.channels.back().formula, ds);
  tv::FormulaContext ctx;
  ctx.time = ds.time;
  // The values go in as stored, with no resampling here; all three inputs have kSamples entries,
  // the length of ctx.time.
  for (std::size_t i = 0; i < 3; ++i) ctx.inputs[i] = ds.channels[i].values;
  for (auto _ : state) {
    tv::FormulaValue r = tv::eval_formula(*f->root, ctx);
    benchmark::DoNotOptimize(r.series.data());
  }
}
BENCHMARK(BM_EvalFormula)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
