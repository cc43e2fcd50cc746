/*
 * Both functions edit the caller's vector in place and leave it sorted.
 */
#include "compute/split_marks.h"

#include <algorithm>
#include <cmath>

namespace tv {

void add_split_mark(std::vector<double>& marks, double t) {
  const bool near = std::any_of(marks.begin(), marks.end(),
                                [t](double m) { return std::fabs(m - t) < kSplitTolerance; });
  if (!near) marks.push_back(t);
  std::sort(marks.begin(), marks.end());
}

// Distance is measured from the last cut kept, not the previous time: of 0, 0.6e-6 and 1.2e-6 the
// middle one goes and the third stays.
void merge_cut_times(std::vector<double>& manual, std::span<const double> times) {
  manual.insert(manual.end(), times.begin(), times.end());
  std::sort(manual.begin(), manual.end());
  std::vector<double> kept;
  kept.reserve(manual.size());
  for (double t : manual)
    if (kept.empty() || !(std::fabs(t - kept.back()) < kSplitTolerance)) kept.push_back(t);
  manual = std::move(kept);
}

}  // namespace tv
