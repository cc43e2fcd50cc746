// From a curve's samples to the few points worth drawing for an X range and a plot width.
#pragma once

#include <functional>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "plot_model/plot_window.h"

namespace tv {

inline constexpr std::uint64_t kMinBuckets = 16;
inline constexpr std::uint64_t kMaxBuckets = 8192;

// Samples [first, last) of an ascending time base for [lo, hi] (times already unshifted):
// `lower` = times below lo, `upper` = times not above hi.
struct SampleBounds {
  std::size_t lower = 0, upper = 0;
};
SampleBounds sample_bounds(std::span<const double> times, double lo, double hi);

// Fills `out` (key included) from the samples: every sample of the range when there are at
// most 4 × buckets, else first / min / max / last of each time bucket, a NaN point after a
// bucket holding a non-finite value. `times` and `values` have the usable length.
// `blocks`, when given, must summarise `values`.
void decimate_samples(std::span<const double> times, std::span<const double> values, double shift,
                      std::uint64_t bucket_request, double x_min, double x_max, DecimationCache& out,
                      const ValueBlocks* blocks = nullptr);

// The block summaries of a list of values (none for fewer than a few blocks).
// `stop`, when given, is asked every 64 Ki samples: true gives up (null).
std::shared_ptr<const ValueBlocks> build_value_blocks(std::span<const double> values,
                                                     const std::function<bool()>& stop = {});

// The smallest and largest finite value of values[first, last) and their first samples (lo >
// hi when there is none), reading the summaries for the whole blocks inside when `blocks`
// summarise `values`.
struct ValueExtremes {
  double lo, hi;
  std::size_t imin, imax;
};
ValueExtremes value_extremes(std::span<const double> values, std::size_t first, std::size_t last,
                             const ValueBlocks* blocks);

// The summaries of the values the curve shows now: null when they are of other values.
const ValueBlocks* matching_blocks(const std::shared_ptr<const ValueBlocks>& blocks,
                                   std::span<const double> values);

// The curve's decimation for the range and width, refilled first when its key differs.
const DecimationCache& decimate_curve(const PlotCurve& curve, const Dataset& ds,
                                      std::uint64_t bucket_request, double x_min, double x_max);

// True for a Time window with a shown curve whose cache does not match the window's range,
// width, the curve's shift or its value count.
bool curve_cache_stale(const PlotWindow& w, const Dataset& ds);

// A curve's usable samples: its time base and values cut to the shorter of the two.
struct CurveSamples {
  std::span<const double> t, v;
};
CurveSamples curve_samples(const PlotCurve& curve, const Dataset& ds);

}  // namespace tv
