// Placeholder until the GNSS post-processing window lands.
#include "gnss/rtk_window.h"

#include "data/derived_channel.h"
#include "gnss/rtk_state.h"

namespace tv {

std::optional<std::vector<DerivedChannel>> show_rtk_window(RtkState&, const Dataset&) {
  return std::nullopt;
}

}  // namespace tv
