// metadata.xml reading on arbitrary text: a placement or a message, never a crash, and never a
// non-finite number or a latitude or longitude out of range.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "geo/splat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto m = tv::parse_metadata_xml(text);
  if (m) {
    if (!(std::fabs(m->lat) <= 90) || !(std::fabs(m->lon) <= 180)) __builtin_trap();
    for (double v : m->offset)
      if (!std::isfinite(v)) __builtin_trap();
  }
  (void)tv::xml_tag_text(text, "SRSOrigin");
  return 0;
}
