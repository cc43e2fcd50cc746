// Observation reader on arbitrary text, with a wide and a narrow time window.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "gnss/rinex.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)tv::read_rinex_obs(text, -1e300, 1e300);
  (void)tv::read_rinex_obs(text, 1609459200.0, 1609459230.0);
  return 0;
}
