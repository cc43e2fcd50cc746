// Linear resampling of a series onto another ascending time base.
#pragma once

#include <span>
#include <vector>

namespace tv {

// One value per target time; NaN outside the source's span and on segments touching a
// non-finite value. Source and target times ascending. Only the first min(|t|, |v|) pairs count.
std::vector<double> resample_linear(std::span<const double> times, std::span<const double> values,
                                    std::span<const double> target);

// The same values, for a target far sparser than the source: the source is searched (by
// doubling steps from the last place) rather than walked, so that a few thousand targets on a
// long series cost their number, not the series' length.
std::vector<double> resample_linear_sparse(std::span<const double> times,
                                           std::span<const double> values,
                                           std::span<const double> target);

}  // namespace tv
