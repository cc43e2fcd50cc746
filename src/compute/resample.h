// Linear resampling of a series onto another ascending time base.
#pragma once

#include <span>
#include <vector>

namespace tv {

// One value per target time; NaN outside the source's span and on segments touching a
// non-finite value. Source and target times ascending. Only the first min(|t|, |v|) pairs count.
std::vector<double> resample_linear(std::span<const double> times, std::span<const double> values,
                                    std::span<const double> target);

}  // namespace tv
