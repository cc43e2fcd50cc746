// Split mode's marks at the cursor and their merge into the manual lap cuts.
#pragma once

#include <span>
#include <vector>

namespace tv {

// Marks closer than this are one mark; cuts closer than this are one cut.
inline constexpr double kSplitTolerance = 1e-6;

// Adds t unless a mark lies within the tolerance, then keeps the list ascending.
void add_split_mark(std::vector<double>& marks, double t);
// Appends the times, sorts, and of a run of cuts closer than the tolerance keeps the first.
void merge_cut_times(std::vector<double>& manual, std::span<const double> times);

}  // namespace tv
