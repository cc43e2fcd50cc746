/*
 * Hands shared state to the plot windows and fills the decimation caches of the stale time
 * windows, in parallel when there are two or more. prepare_plot_data returns only when those
 * caches are made, so decimate_curve then finds them ready.
 */
#include "plot/prepare.h"

#include <system_error>
#include <thread>

#include "plot/decimate.h"

namespace tv {

void hand_window_state(std::span<PlotWindow> windows, const std::optional<XRange>& followed_period,
                       const std::vector<Lap>& laps, const std::vector<double>& split_marks,
                       bool touch_mode) {
  for (PlotWindow& w : windows) {
    w.followed_period = followed_period;
    w.laps = laps;
    w.split_marks = split_marks;
    w.touch_input = touch_mode;
  }
}

std::vector<PlotWindow*> collect_stale_windows(std::span<PlotWindow> windows, const Dataset& source) {
  std::vector<PlotWindow*> out;
  // The pointers refer into the caller's span, whose windows must not move while they are in use.
  for (PlotWindow& w : windows)
    if (w.open && w.kind == WindowKind::Time && curve_cache_stale(w, source)) out.push_back(&w);
  return out;
}

void prepare_window_thread(PlotWindow& w, const Dataset& source) {
  // The same width and range that curve_cache_stale compares; others would leave the window stale.
  for (const PlotCurve& c : w.curves)
    if (!c.hidden) decimate_curve(c, source, w.width_px, w.x_range.first, w.x_range.second);
}

std::size_t prepare_windows_parallel(std::span<PlotWindow* const> windows, const Dataset& source) {
  std::vector<std::jthread> threads;
  threads.reserve(windows.size());
  std::vector<PlotWindow*> left;  // windows whose thread could not be started
  for (PlotWindow* w : windows) {
    try {
      // Each thread works on one window, while all read the same dataset, which has to stay
      // unchanged until the join.
      threads.emplace_back([w, &source] { prepare_window_thread(*w, source); });
    } catch (const std::system_error&) {
      left.push_back(w);
    }
  }
  for (PlotWindow* w : left) prepare_window_thread(*w, source);
  // Counted before clear empties the vector.
  const std::size_t started = threads.size();
  threads.clear();  // joins
  return started;
}

std::size_t prepare_plot_data(std::span<PlotWindow> windows, const Dataset* source, bool compare_mode) {
  if (compare_mode || !source) return 0;
  const std::vector<PlotWindow*> stale = collect_stale_windows(windows, *source);
  if (stale.size() == 1)
    prepare_window_thread(*stale.front(), *source);
  else if (stale.size() >= 2)
    prepare_windows_parallel(stale, *source);
  return stale.size();
}

std::optional<XRange> followed_period_after_draw(std::span<const PlotWindow> windows,
                                                 const std::optional<XRange>& previous) {
  // The first time window in order decides, open or not.
  for (const PlotWindow& w : windows)
    if (w.kind == WindowKind::Time) return w.x_range;
  return previous;
}

}  // namespace tv
