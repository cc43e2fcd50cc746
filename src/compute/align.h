// Automatic time alignment of two recordings (or laps) overlaid in compare mode.
#pragma once

#include <cstdint>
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
inline constexpr int kAlignCoarseSteps = 400;          // 401 shifts
inline constexpr int kAlignFineSteps = 40;             // 41 shifts
inline constexpr std::size_t kAlignRefinedMinima = 8;  // coarse minima refined
// Widths of the moving means of the coarse and of the fine scan, in coarse steps.
inline constexpr double kAlignCoarseWidth = 2.0;
inline constexpr double kAlignFineWidth = 2.0;

// A series and the running integral of its linear interpolation, so that its mean over any
// window is two look-ups: `integral[i]` is the area from times[0] to times[i] over the segments
// whose ends are both numbers, `gaps[i]` the number of segments before i with a NaN end.
struct SmoothableSeries {
  SeriesView series;
  std::vector<double> integral;
  std::vector<std::uint32_t> gaps;
};
SmoothableSeries make_smoothable(SeriesView s);

// The series' mean over [x - width/2, x + width/2] (its linear interpolation at x when width is
// 0); NaN when the window leaves the series or covers a NaN value.
double window_mean(const SmoothableSeries& s, double x, double width);

// A pair sampled on the grid: the reference values (NaN where it has no data) and their
// population variance (at least 1e-12).
struct SampledPair {
  SmoothableSeries moved;
  std::vector<double> ref;
  double variance = 1e-12;
};

// The pairs every shift is scored on: those whose reference is not flat over the span and
// whose moved series covers at least 150 of the grid points at shift 0. Both series are seen
// through a moving mean `width` seconds wide (none at 0), which widens a minimum of the cost
// narrower than the search's step to about that width.
struct AlignmentSamples {
  std::vector<double> grid;  // offsets 0 … span inside the span
  double other_start = 0.0;  // start of the span on the moved recording's axis
  double width = 0.0;
  std::vector<SampledPair> pairs;
};

// Linear interpolation at x; NaN outside the series, when it is empty or next to a NaN value.
double interp_at_time(std::span<const double> times, std::span<const double> values, double x);

// The grid and the reference samples of the pairs that take part (computed once per search). A
// flat reference (its finite samples equal to one part in a billion) says nothing about a shift
// and is left out, as is a pair the moved recording does not cover at shift 0.
AlignmentSamples sample_alignment(std::span<const ChannelPair> pairs, double ref_start, double span,
                                  double other_start, double width = 0.0);

// Mean normalised squared difference at `shift` over all the sampled pairs; +infinity when
// there is none or when one of them has fewer than 150 common grid points there (every shift
// is scored on the same pairs, or not at all).
double alignment_cost(const AlignmentSamples& s, double shift);

// What alignment_cost would be at `shift` if the two sides' values were paired at random: per
// pair, over the common grid points, the sum of the two variances and the squared difference
// of the means, over the reference's variance. A shift whose cost comes near it lines up
// nothing.
double unrelated_cost(const AlignmentSamples& s, double shift);

// The shift to add to the moved recording's times so that it best matches the reference over
// [ref_start, ref_start + span], searched within ±max_shift. None when there is no reliable
// alignment: nothing can be scored; the best shift lies in the outermost coarse step on either
// side (the match may be beyond the search); its cost is not well below that of unrelated
// values; or another shift, apart from it, matches nearly as well.
std::optional<double> find_time_offset(std::span<const ChannelPair> pairs, double ref_start,
                                       double span, double other_start, double max_shift);

}  // namespace tv
