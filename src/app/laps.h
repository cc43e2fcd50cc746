// Laps of the recording and of the compare files, the lap-selection view, the zoom of every
// time window and the compare traces.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "app/app.h"
#include "plot_model/compare_trace.h"

namespace tv {

void recompute_laps(App& app);
void refresh_lap_selection(App& app);
// Rebuilds the lap-selection view's data from the recording (after its channel list changed),
// keeping the joined axis and leaving the curves and maps alone; nothing without a view.
void rebuild_lap_selection_view(App& app);
void zoom_time_windows_to(App& app, double t0, double t1);
void remove_selected_lap(std::vector<std::size_t>& selected, std::size_t position);
std::vector<CompareTrace> build_plot_context(bool compare_mode,
                                             std::span<const CompareSelection> selections,
                                             std::optional<std::size_t> reference,
                                             std::span<const Lap> laps,
                                             std::span<const CompareFile> files,
                                             const Dataset* source);

}  // namespace tv
