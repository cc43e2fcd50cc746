// A layout file of arbitrary bytes: the reader never crashes and nests no deeper than its
// limit; an accepted layout writes back to a text that reads again to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings/layout_settings_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto layout = tv::from_json<tv::LayoutConfig>(text);
  if (!layout) return 0;
  std::string a = tv::to_json(*layout, tv::NonFinite::Clamp);
  auto again = tv::from_json<tv::LayoutConfig>(a);
  if (!again || tv::to_json(*again, tv::NonFinite::Clamp) != a) std::abort();
  auto pretty = tv::from_json<tv::LayoutConfig>(tv::to_json_pretty(*layout, tv::NonFinite::Clamp));
  if (!pretty || !(*pretty == *again)) std::abort();
  return 0;
}
