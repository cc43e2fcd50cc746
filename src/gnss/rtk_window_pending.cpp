// Placeholder until the GNSS post-processing window lands.
#include "app/app.h"
#include "gnss/rtk_window.h"

namespace tv {

std::optional<std::vector<DerivedChannel>> show_rtk_window(RtkState&, const Dataset&) { return std::nullopt; }

}  // namespace tv
