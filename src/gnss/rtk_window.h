// The GNSS post-processing window.
#pragma once

#include <optional>
#include <vector>

namespace tv {

struct Dataset;
struct DerivedChannel;
struct RtkState;

// Returns, once, the channels of a finished correction.
std::optional<std::vector<DerivedChannel>> show_rtk_window(RtkState& state, const Dataset& ds);

}  // namespace tv
