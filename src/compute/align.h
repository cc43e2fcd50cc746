// Automatic time alignment of two recordings (or laps) overlaid in compare mode.
#pragma once

#include <span>
#include <vector>

namespace tv {

struct SeriesView {
  std::span<const double> times;   // ascending, seconds
  std::span<const double> values;
};

// The same channel in the reference and in the recording to be moved.
struct ChannelPair {
  SeriesView reference;
  SeriesView moved;
};

// Number of grid points across the span, coarse and fine shift counts.
inline constexpr int kAlignGridPoints = 300;
inline constexpr int kAlignCoarseSteps = 400;  // 401 shifts
inline constexpr int kAlignFineSteps = 40;     // 41 shifts

// A pair sampled on the grid: the reference values (NaN where it has no data) and their
// population variance (at least 1e-12).
struct SampledPair {
  SeriesView moved;
  std::vector<double> ref;
  double variance = 1e-12;
};

struct AlignmentSamples {
  std::vector<double> grid;  // offsets 0 … span inside the span
  double other_start = 0.0;  // start of the span on the moved recording's axis
  std::vector<SampledPair> pairs;
};

// Linear interpolation at x; NaN outside the series, when it is empty or next to a NaN value.
double interp_at_time(std::span<const double> times, std::span<const double> values, double x);

// The grid and the reference samples of every pair (computed once per search).
AlignmentSamples sample_alignment(std::span<const ChannelPair> pairs, double ref_start, double span,
                                  double other_start);

// Mean normalised squared difference at `shift` over the pairs with at least 150 common grid
// points; +infinity when none has.
double alignment_cost(const AlignmentSamples& s, double shift);

// The shift to add to the moved recording's times so that it best matches the reference over
// [ref_start, ref_start + span], searched within ±max_shift; 0 when nothing can be scored.
double find_time_offset(std::span<const ChannelPair> pairs, double ref_start, double span,
                        double other_start, double max_shift);

}  // namespace tv
