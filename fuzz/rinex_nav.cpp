// Navigation reader on arbitrary text, and the gzip unpacking on the same bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "gnss/rinex_nav.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)tv::read_rinex_nav(std::string_view(reinterpret_cast<const char*>(data), size));
  (void)tv::gunzip_to_vec(std::span<const std::uint8_t>(data, size), 1u << 20);
  return 0;
}
