// Per-frame window state and plot-data preparation of the time windows: stale windows are
// decimated before the central area is drawn, on one scoped thread each when there are two or
// more of them.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "plot_model/plot_window.h"

namespace tv {

// Copies the application's shared state into every window before any is drawn.
void hand_window_state(std::span<PlotWindow> windows, const std::optional<XRange>& followed_period,
                       const std::vector<Lap>& laps, const std::vector<double>& split_marks,
                       bool touch_mode);

// One window's preparation for this frame, run with the window and the source; null when the
// window needs none. A chooser picks it per window (the kinds table gives each kind's).
using PrepareStep = void (*)(PlotWindow&, const Dataset&);
using PrepareChooser = PrepareStep (*)(const PlotWindow&, const Dataset&);

// The time windows' preparation: the decimation, for an open time window whose curve cache is
// stale.
PrepareStep time_window_prepare(const PlotWindow& w, const Dataset& source);

// The open time windows with a shown curve that needs a new decimation, in window order.
std::vector<PlotWindow*> collect_stale_windows(std::span<PlotWindow> windows, const Dataset& source);

// Decimates every shown curve of the window for its X range and width.
void prepare_window_thread(PlotWindow& w, const Dataset& source);

// Prepares every listed window on a thread of its own and returns when all have finished; a
// window whose thread cannot be started is prepared on the calling thread. Returns the number
// of threads started.
std::size_t prepare_windows_parallel(std::span<PlotWindow* const> windows, const Dataset& source);

// The preparation step of a frame: nothing in compare mode or without a source; the windows
// `choose` gives a step for, the one such window on the calling thread, two or more in
// parallel. Returns the number of windows prepared.
std::size_t prepare_plot_data(std::span<PlotWindow> windows, const Dataset* source, bool compare_mode,
                              PrepareChooser choose = time_window_prepare);

// After the windows have been drawn: the X range of the first time window, else `previous`.
std::optional<XRange> followed_period_after_draw(std::span<const PlotWindow> windows,
                                                 const std::optional<XRange>& previous);

}  // namespace tv
