#include "compute/vchan.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "compute/dsp.h"
#include "compute/resample.h"
#include "compute/vchan_eval.h"
#include "compute/vchan_parse.h"

namespace tv {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The channel's calibrated and filtered values on the time base `base` (N values).
std::vector<double> prepare_input(const Dataset& ds, const Channel& ch,
                                  const std::vector<double>& base) {
  const std::vector<double>& times = ds.channel_time(ch);
  std::optional<std::vector<double>> shown = shown_values(ch, times);
  std::vector<double> v = shown ? std::move(*shown) : ch.values;
  // Values past the end of the channel's time axis have no time: they cannot be placed.
  if (v.size() > times.size()) v.resize(times.size());
  if (&times == &base) {
    v.resize(base.size(), kNaN);
    return v;
  }
  return resample_linear(times, v, base);
}

void compute_one(Dataset& ds, std::size_t index) {
  Channel& out = ds.channels[index];
  if (!out.before_formula)
    out.before_formula =
        std::make_shared<const RecordedSeries>(RecordedSeries{out.values, out.time});
  auto compiled = parse_formula(*out.formula, ds);
  if (!compiled) {
    out.values.assign(ds.time.size(), kNaN);
    out.time.reset();
    return;
  }

  // A formula naming its own channel reads the values from before it first applied.
  Channel self;
  const auto& refs = compiled->channels;
  if (std::find(refs.begin(), refs.end(), index) != refs.end()) {
    self.values = out.before_formula->values;
    self.time = out.before_formula->time;
    self.cal = out.cal;
    self.filter = out.filter;
  }
  auto input = [&](std::size_t ref) -> const Channel& {
    return ref == index ? self : ds.channels[ref];
  };

  // The referenced channel with the most samples sets the time base; the later one on a tie.
  const Channel* master = nullptr;
  for (std::size_t ref : compiled->channels) {
    const Channel& c = input(ref);
    if (!master || c.values.size() >= master->values.size()) master = &c;
  }
  const bool own_time = master && master->time;
  const std::vector<double>& base = master ? ds.channel_time(*master) : ds.time;
  const std::size_t n = base.size();

  FormulaContext ctx;
  ctx.time = base;
  for (std::size_t ref : compiled->channels)
    ctx.inputs.emplace(ref, prepare_input(ds, input(ref), base));

  FormulaValue result = eval_formula(*compiled->root, ctx);
  std::vector<double> values =
      result.is_series() ? std::move(result.series) : broadcast_scalar(result.scalar, n);
  values.resize(n, kNaN);
  std::optional<std::vector<double>> time;
  if (own_time) time = base;
  out.values = std::move(values);
  out.time = std::move(time);
}

}  // namespace

Channel make_virtual_channel(std::string name, std::string formula, const std::string& unit) {
  Channel c;
  c.name = std::move(name);
  c.formula = std::move(formula);
  if (!unit.empty()) c.cal = ChannelCal{1.0, 0.0, unit};
  return c;
}

std::vector<std::size_t> compute_virtual_channels(Dataset& ds) {
  std::vector<std::size_t> done;
  for (std::size_t i = 0; i < ds.channels.size(); ++i)
    if (ds.channels[i].formula) done.push_back(i);
  if (!done.empty()) ds.readers.close();  // their values are replaced
  for (std::size_t i : done) compute_one(ds, i);
  // Their values changed in place: what was computed from the old ones is keyed by this.
  if (!done.empty()) ds.generation = next_dataset_generation();
  return done;
}

}  // namespace tv
