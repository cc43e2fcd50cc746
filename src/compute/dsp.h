// Channel filters: first-order low-pass along irregular times, centred moving average.
#pragma once

#include <span>
#include <vector>

#include "settings/channel_settings.h"

namespace tv {

// The filtered values, as many as `values`; `times` has at least as many entries.
std::vector<double> apply_channel_filter(const Filter& f, std::span<const double> times,
                                         std::span<const double> values);

}  // namespace tv
