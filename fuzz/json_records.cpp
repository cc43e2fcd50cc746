// The record reader on arbitrary bytes: never crashes, and whatever it accepts writes back
// to a text that reads again to the same text (compact and indented).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings/channel_settings_json.h"
#include "settings/elevation_json.h"
#include "settings/enums.h"
#include "settings/georef.h"
#include "settings/lap_settings_json.h"

namespace {

template <class T>
void round_trip(std::string_view text) {
  auto r = tv::from_json<T>(text);
  if (!r) return;
  std::string a = tv::to_json(*r, tv::NonFinite::Clamp);
  auto again = tv::from_json<T>(a);
  if (!again || tv::to_json(*again, tv::NonFinite::Clamp) != a) std::abort();
  auto pretty = tv::from_json<T>(tv::to_json_pretty(*r, tv::NonFinite::Clamp));
  if (!pretty || tv::to_json(*pretty, tv::NonFinite::Clamp) != a) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the record; the rest is the text.
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 8) {
    case 0: round_trip<tv::LapConfig>(text); break;
    case 1: round_trip<std::vector<tv::AliasConfig>>(text); break;
    case 2: round_trip<std::vector<tv::GlossaryEntry>>(text); break;
    case 3: round_trip<std::vector<tv::ChannelFilterConfig>>(text); break;
    case 4: round_trip<tv::ChannelCalConfig>(text); break;
    case 5: round_trip<tv::TopoResp>(text); break;
    case 6: round_trip<tv::GeoRef>(text); break;
    default: round_trip<std::vector<tv::TimeAxis>>(text); break;
  }
  return 0;
}
