// The merge dialog: the loaded recording as the base row, the further sources with their
// prefix and offset, and the requests the shell serves after the window is drawn.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tv {

struct MergeSource;

struct MergeRequests {
  std::optional<std::size_t> remove_row;
  bool add_file = false;
  bool merge = false;
  bool close = false;
};

// The drag editor's limits of a manual offset, in seconds.
inline constexpr double kMergeOffsetLimit = 1e6;

// "UTC auto (+12.35 s)": a row's clock minus the base's.
std::string utc_auto_text(double row_epoch, double base_epoch);

// The merge button: greyed while `can_merge` is off; a click sets `request` (never clears it).
void merge_button(bool can_merge, bool& request);

// The window's content (inside the window the shell opens): edits the rows' prefix and offset
// in place and raises the requests; never adds, removes or reorders rows.
void merge_dialog(std::vector<MergeSource>& rows, const std::string& base_name,
                  std::optional<double> base_epoch_utc, MergeRequests& requests);

}  // namespace tv
