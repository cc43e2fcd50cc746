// Split mode: the keys that mark cuts at the cursor, the banner shown while it is on and the
// confirmation window that turns the marks into manual lap cuts.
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

// The banner row of the status bar while split mode is on.
void split_banner(std::span<const double> marks);

struct SplitDialogResult {
  bool apply = false;
  bool cancel = false;
};
// The confirmation window (centred, with a close button that counts as Cancel).
SplitDialogResult confirm_split_dialog(std::span<const double> marks);

}  // namespace tv
