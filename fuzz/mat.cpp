// A MAT file parsed and turned into channels (with a small inflation limit).
#include <cstddef>
#include <cstdint>

#include "data/mat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto vars = tv::parse_mat_v5(tv::Bytes(data, size), 1 << 24);
  if (vars) (void)tv::build_mat_channels("fuzz.mat", std::move(*vars));
  return 0;
}
