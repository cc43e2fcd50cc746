// Compare mode's sources and selections: the toolkit-free edits behind the compare panel
// (ticking items, offsets, the mouse-offset target, adding a file, the automatic alignment).
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "data/channel_change.h"
#include "platform/file_dialog.h"

namespace tv {

// The label of a recording: the file name of its source path, else the whole path text (no
// file name, or a name that is not valid UTF-8).
std::string compare_file_label(std::string_view source);

// Selection colour n: entry n mod 8 of the curve colours of the theme in force.
CurveColor compare_colour(std::uint32_t counter);

// One item of compare mode: a source (none = the current recording) and a lap (none = the
// whole recording).
struct CompareItem {
  std::optional<std::size_t> file;
  std::optional<std::size_t> lap;
  bool operator==(const CompareItem&) const = default;
};

// The position of the item in `compare_selections`, if it is there.
std::optional<std::size_t> find_compare_item(const App& app, const CompareItem& item);

// Unticks the item when it is in the list (the mouse-offset target follows the entries it
// pointed at), else appends it with offset 0 and the next colour.
void toggle_compare_item(App& app, const CompareItem& item);

// What the panel's widgets asked for in one frame, applied after they were drawn.
struct CompareRequests {
  bool untick_all = false;
  std::vector<CompareItem> toggles;                          // in the order clicked
  std::vector<std::pair<std::size_t, double>> offset_edits;  // selection index, new offset
  std::optional<std::optional<std::size_t>> drag_target;     // the new mouse-offset target
  std::vector<std::size_t> alignments;                       // selection indices
  bool add_file = false;
};

// Applies the requests in order: untick all, toggles, offset edits, the mouse-offset choice,
// alignments (index 0 or past the end skipped); then the Add button's dialog.
void apply_compare_requests(App& app, const CompareRequests& requests);

// A row of the panel's source list: the current recording (no file index) or compare file i.
struct CompareSourceRow {
  std::optional<std::size_t> file;
  std::string label;
  std::size_t lap_count = 0;
};
// The current recording's row followed by one row per compare file.
std::vector<CompareSourceRow> collect_compare_sources(CompareSourceRow current,
                                                      std::span<const CompareFile> files);
// The texts of a sorted set, in that order.
std::vector<std::string> collect_compare_labels(const std::set<std::string>& texts);

// The one filter of the Add dialog, in the current language.
std::vector<FileFilter> compare_file_filters();
// Reads `path` and appends it as a compare file: the current recording's formulas it lacks,
// the calibration and filter of every channel the current recording has too, then everything
// baked into the values; laps recomputed. A failure only replaces `status`.
void add_compare_file(App& app, const std::filesystem::path& path);
// The native open dialog, then add_compare_file; cancelling does nothing.
void add_compare_file_dialog(App& app);

// The formula channels that `change` adds, edits or removes on `current` (before it is
// applied), without their values: what the compare files follow.
ChannelChange formula_part(const ChannelChange& change, const Dataset& current);
// Every compare file follows `formulas` (from formula_part), once `current` carries them: its
// formula channels of those names are removed or put in place of the old ones, a missing one is
// added (a recorded channel of the name stays); its formulas are then evaluated on its values
// with the current recording's calibration and filter, and baked in like the rest.
void follow_formulas_on_compare_files(App& app, const ChannelChange& formulas);
// The formula channels of `ds` that cannot be evaluated there: each with the inputs of the
// current recording's formula that `ds` lacks.
std::map<std::string, std::vector<std::string>> missing_formula_inputs(const Dataset& current,
                                                                       const Dataset& ds);

// Shifts selection k so that the channels shown in the time windows line up with the
// reference (selection 0), compared as they are shown. A failure only replaces `status`.
void align_compare_selection(App& app, std::size_t k);

}  // namespace tv
