// Split mode: the keys that mark cuts at the cursor, the banner shown while it is on and the
// confirmation window that turns the marks into manual lap cuts.
#pragma once

#include <span>
#include <vector>

#include "compute/split_marks.h"

namespace tv {

// The banner row of the status bar while split mode is on.
void split_banner(std::span<const double> marks);

struct SplitDialogResult {
  bool apply = false;
  bool cancel = false;
};
// The confirmation window (centred, with a close button that counts as Cancel).
SplitDialogResult confirm_split_dialog(std::span<const double> marks);

}  // namespace tv
