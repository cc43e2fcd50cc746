// The laps dialog.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>

namespace tv {

struct App;
struct Lap;

struct LapsDialogResult {
  bool laps_changed = false;
  std::optional<std::pair<double, double>> zoom_to;
};

LapsDialogResult laps_dialog(App& app);

// The erase and merge buttons at the right end of the row of lap i of n, drawn right to left.
struct LapRowRequest {
  bool erase = false;
  bool merge = false;
};
LapRowRequest lap_row_buttons(std::size_t i, std::size_t n);

// Where the time windows zoom for a lap of the list: the lap itself on the recording, or, while
// a lap selection is shown, the part of the joined view that comes from that lap (none when the
// lap is not in the selection).
std::optional<std::pair<double, double>> lap_zoom_range(const App& app, const Lap& lap);

// The list edits of the dialog: lap i merged with the next one, or erased; the laps renumbered,
// markers and selected laps kept in step, the list marked edited and the selection rebuilt. An
// index without the lap(s) it needs does nothing.
void merge_lap_with_next(App& app, std::size_t i);
void erase_lap(App& app, std::size_t i);

}  // namespace tv
