// BRX reader on arbitrary bytes: it refuses or loads, never crashes or hangs. What it loads
// keeps the dataset's invariants, and saves again to a file that reads back alike.
#include <cstddef>
#include <cstdint>

#include "data/brx.h"

namespace {

bool consistent(const tv::Dataset& ds) {
  for (const auto& c : ds.channels)
    if (c.values.size() != (c.time ? c.time->size() : ds.time.size())) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto f = tv::read_brx_image(tv::Bytes(data, size), "fuzz.brx");
  if (!f) return 0;
  if (!consistent(f->dataset)) __builtin_trap();
  auto image = tv::build_brx_image(f->dataset, f->laps.value_or(tv::LapConfig{}), f->aliases);
  if (!image) __builtin_trap();
  auto again = tv::read_brx_image(*image, "fuzz.brx");
  if (!again || again->dataset.channels.size() != f->dataset.channels.size() ||
      again->dataset.time.size() != f->dataset.time.size())
    __builtin_trap();
  for (std::size_t i = 0; i < f->dataset.channels.size(); ++i)
    if (again->dataset.channels[i].values.size() != f->dataset.channels[i].values.size()) __builtin_trap();
  return 0;
}
