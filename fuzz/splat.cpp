// The splat model reader on arbitrary bytes, read both as a .ply and as a .splat: refuse or
// load, never crash, and a loaded model always has lists of one length.
#include <cstddef>
#include <cstdint>

#include "geo/splat.h"

namespace {

void check(const tv::Result<tv::SplatCloud>& c, std::size_t size) {
  if (!c) return;
  const std::size_t n = c->positions.size();
  if (c->covariances.size() != n || c->colours.size() != n || n > c->total || c->total > size) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  // The first byte also picks a budget, so that thinning is reached.
  const std::uint64_t budget = size > 0 ? data[0] % 4 : 0;
  check(tv::read_splat_bytes(bytes, "ply", budget), size);
  check(tv::read_splat_bytes(bytes, "splat", budget), size);
  return 0;
}
