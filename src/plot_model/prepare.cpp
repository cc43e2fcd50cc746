/*
 * Prepares the plot data of a frame: a chooser picks a step for each window, and the steps run on
 * the calling thread or side by side. Each job works on its own window and gets the dataset as
 * const. Shared state is handed to the windows before drawing, and the X range read back after
 * drawing can serve as the followed period of the next round.
 */
#include "plot_model/prepare.h"

#include <vector>

#include "base/thread.h"
#include "plot_model/decimate.h"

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

PrepareStep time_window_prepare(const PlotWindow& w, const Dataset& source) {
  return w.open && w.kind == WindowKind::Time && curve_cache_stale(w, source) ? prepare_window_thread
                                                                              : nullptr;
}

// The pointers lead into the caller's windows, so they hold only until that storage is moved or
// resized.
std::vector<PlotWindow*> collect_stale_windows(std::span<PlotWindow> windows, const Dataset& source) {
  std::vector<PlotWindow*> out;
  for (PlotWindow& w : windows)
    if (time_window_prepare(w, source)) out.push_back(&w);
  return out;
}

void prepare_window_thread(PlotWindow& w, const Dataset& source) {
  // Width and X range are read from the window as it stands, so both must be set before this runs.
  for (const PlotCurve& c : w.curves)
    if (!c.hidden) decimate_curve(c, source, w.width_px, w.x_range.first, w.x_range.second);
}

namespace {

struct PrepareJob {
  PlotWindow* window;
  PrepareStep step;
};

// On the kept workers already idle, the others on the frame's thread (base/thread.h).
std::size_t run_jobs_parallel(std::span<const PrepareJob> jobs, const Dataset& source) {
  // The lambda refers to the jobs and the source, so both must outlive the last piece.
  return run_pieces(jobs.size(), [&](std::size_t i) { jobs[i].step(*jobs[i].window, source); });
}

}  // namespace

// Takes the list as given, without a staleness test. A window must not be listed twice, or two
// threads could work on it at once.
std::size_t prepare_windows_parallel(std::span<PlotWindow* const> windows, const Dataset& source) {
  std::vector<PrepareJob> jobs;
  jobs.reserve(windows.size());
  for (PlotWindow* w : windows) jobs.push_back({w, prepare_window_thread});
  return run_jobs_parallel(jobs, source);
}

std::size_t prepare_plot_data(std::span<PlotWindow> windows, const Dataset* source, bool compare_mode,
                              PrepareChooser choose) {
  if (compare_mode || !source) return 0;
  std::vector<PrepareJob> jobs;
  for (PlotWindow& w : windows)
    if (const PrepareStep step = choose(w, *source)) jobs.push_back({&w, step});
  // A single job gains nothing from being handed to a worker.
  if (jobs.size() == 1)
    jobs.front().step(*jobs.front().window, *source);
  else if (jobs.size() >= 2)
    run_jobs_parallel(jobs, *source);
  return jobs.size();
}

std::optional<XRange> followed_period_after_draw(std::span<const PlotWindow> windows,
                                                 const std::optional<XRange>& previous) {
  for (const PlotWindow& w : windows)
    if (w.kind == WindowKind::Time) return w.x_range;
  return previous;
}

}  // namespace tv
