// Arbitrary text compiled and evaluated as a formula against a tiny dataset, both directly and
// through the virtual channel computation.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/lang.h"
#include "compute/vchan.h"
#include "compute/vchan_eval.h"
#include "compute/vchan_parse.h"

namespace {

// Sends each input down two paths: parsed and evaluated directly on stored channel values, then
// placed as a channel's formula in a copy of the dataset. The fixed channels supply awkward data,
// such as repeated times, a NaN, 1e308, and lengths that differ from the time base. Results are
// not compared with anything.
tv::Dataset tiny_dataset() {
  tv::Dataset ds;
  ds.time = {0, 0.1, 0.2, 0.3, 0.4};
  auto add = [&](const char* name, std::vector<double> v,
                 std::optional<std::vector<double>> t = std::nullopt) {
    tv::Channel c;
    c.name = name;
    c.values = std::move(v);
    c.time = std::move(t);
    ds.channels.push_back(std::move(c));
  };
  add("a", {1, 2, 3, 4, 5});
  add("Speed", {0, -1, 1e308, -0.0, 7}, std::vector<double>{0, 0.05, 0.05, 0.5, 1});
  add("engine rpm", {3, std::nan(""), 2});
  add("g", {9.8});
  add("température", {1, 1, 1, 1, 1, 1, 1}, std::vector<double>{-1, 0, 0, 0.2, 0.3, 0.4, 0.45});
  ds.channels.back().cal = tv::ChannelCal{2, -1, "°C"};
  return ds;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  tv::UI_LANG = size % 2 ? 1 : 0;

  static const tv::Dataset base = tiny_dataset();
  if (auto f = tv::parse_formula(text, base)) {
    tv::FormulaContext ctx;
    ctx.time = base.time;
    // Only the channels the formula refers to are filled in, unresampled: g brings 1 value and
    // Speed 5 against the 5 times of ctx.
    for (std::size_t ref : f->channels) ctx.inputs[ref] = base.channels[ref].values;
    tv::FormulaValue v = tv::eval_formula(*f->root, ctx);
    (void)v;
  }

  // A fresh copy for each run, since base is shared between runs and the computation changes its
  // dataset.
  tv::Dataset ds = base;
  tv::Channel v;
  v.name = "v";
  v.formula = std::string(text);
  ds.channels.push_back(v);
  ds.channels.push_back(ds.channels.back());
  ds.channels.back().name = "w";
  // w names itself as well as v, so the computation meets a circular reference whatever the input
  // text is.
  ds.channels.back().formula = "v + w";
  tv::compute_virtual_channels(ds);
  return 0;
}
