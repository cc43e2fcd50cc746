// The merge dialog's work and split mode's marks.
#pragma once

#include "app/app.h"

namespace tv {

// The merge dialog's Add: the native dialog, then the chosen file as a new row (prefix from its
// stem). A file that does not load only replaces `status`.
void add_merge_file(App& app);
// Merges the recording with the rows; on failure the recording and the rows come back.
void run_merge(App& app);
// Split mode's keys for this frame (presses of Escape, L and Enter).
void handle_split_keys(App& app, bool escape, bool l, bool enter);
// The split confirmation's Apply: marks mapped to recording time, merged into the manual cuts,
// laps recomputed, split mode left.
void apply_split(App& app);

}  // namespace tv
