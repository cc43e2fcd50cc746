// Both Compact RINEX decoders on arbitrary text; what they produce goes to the observation
// reader, as in the alignment worker.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "gnss/crinex.h"
#include "gnss/rinex.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (auto decode : {&tv::crinex1_to_rinex, &tv::crinex3_to_rinex}) {
    auto r = decode(text, UINT64_MAX);
    if (r) (void)tv::read_rinex_obs(*r, -1e300, 1e300);
  }
  return 0;
}
