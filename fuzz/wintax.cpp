// The same bytes read as a zip holding a whole run and as a lone segment archive (with a small
// inflation limit).
#include <cstddef>
#include <cstdint>

#include "data/wintax.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 24;
  const tv::Bytes bytes(data, size);
  (void)tv::open_wintax_run(bytes, "fuzz.zip", kLimit);
  (void)tv::read_wintax_cable_file(bytes, "fuzz.ztx", kLimit);
  return 0;
}
