// Automatic time alignment of two recordings (or laps) overlaid in compare mode.
#pragma once

#include <optional>
#include <span>
#include <vector>

namespace tv {

struct SeriesView {
  std::span<const double> times;  // ascending, seconds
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
inline constexpr std::size_t kAlignRefinedMinima = 8;  // coarse minima refined

// A pair sampled on the grid: the reference values (NaN where it has no data) and their
// population variance (at least 1e-12).
struct SampledPair {
  SeriesView moved;
  std::vector<double> ref;
  double variance = 1e-12;
};

// The pairs every shift is scored on: those whose reference is not flat over the span and
// whose moved series covers at least 150 of the grid points at shift 0.
struct AlignmentSamples {
  std::vector<double> grid;  // offsets 0 … span inside the span
  double other_start = 0.0;  // start of the span on the moved recording's axis
  std::vector<SampledPair> pairs;
};

// Linear interpolation at x; NaN outside the series, when it is empty or next to a NaN value.
double interp_at_time(std::span<const double> times, std::span<const double> values, double x);

// The grid and the reference samples of the pairs that take part (computed once per search). A
// flat reference (its finite samples equal to one part in a billion) says nothing about a shift
// and is left out, as is a pair the moved recording does not cover at shift 0.
AlignmentSamples sample_alignment(std::span<const ChannelPair> pairs, double ref_start, double span,
                                  double other_start);

// Mean normalised squared difference at `shift` over all the sampled pairs; +infinity when
// there is none or when one of them has fewer than 150 common grid points there (every shift
// is scored on the same pairs, or not at all).
double alignment_cost(const AlignmentSamples& s, double shift);

// The shift to add to the moved recording's times so that it best matches the reference over
// [ref_start, ref_start + span], searched within ±max_shift. None when there is no reliable
// alignment: nothing can be scored, or the best shift lies in the outermost coarse step on
// either side (the match may be beyond the search, or the channels too fast or featureless for
// it).
std::optional<double> find_time_offset(std::span<const ChannelPair> pairs, double ref_start,
                                       double span, double other_start, double max_shift);

}  // namespace tv
