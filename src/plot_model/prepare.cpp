#include "plot_model/prepare.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>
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

std::vector<PlotWindow*> collect_stale_windows(std::span<PlotWindow> windows, const Dataset& source) {
  std::vector<PlotWindow*> out;
  for (PlotWindow& w : windows)
    if (time_window_prepare(w, source)) out.push_back(&w);
  return out;
}

void prepare_window_thread(PlotWindow& w, const Dataset& source) {
  for (const PlotCurve& c : w.curves)
    if (!c.hidden) decimate_curve(c, source, w.width_px, w.x_range.first, w.x_range.second);
}

namespace {

struct PrepareJob {
  PlotWindow* window;
  PrepareStep step;
};

// The steps run on the kept workers already idle and the frame's thread takes the others
// itself: no thread is made for them (making one waits for any library being loaded meanwhile).
std::size_t run_jobs_parallel(std::span<const PrepareJob> jobs, const Dataset& source) {
  struct Shared {
    std::mutex m;
    std::condition_variable cv;
    std::size_t left = 0;
    std::vector<char> dropped;
  };
  auto sh = std::make_shared<Shared>();
  sh->left = jobs.size();
  sh->dropped.assign(jobs.size(), 0);
  // Counts its end once, run or dropped unrun.
  struct Step {
    std::shared_ptr<Shared> sh;
    PrepareJob job;
    const Dataset* source;
    std::size_t index;
    bool owed = true;
    Step(std::shared_ptr<Shared> s, PrepareJob j, const Dataset* d, std::size_t i)
        : sh(std::move(s)), job(j), source(d), index(i) {}
    Step(Step&& o) noexcept
        : sh(std::move(o.sh)),
          job(o.job),
          source(o.source),
          index(o.index),
          owed(std::exchange(o.owed, false)) {}
    ~Step() {
      if (owed) end(true);
    }
    void operator()() {
      owed = false;
      job.step(*job.window, *source);
      end(false);
    }
    void end(bool dropped) {
      std::lock_guard l(sh->m);
      sh->dropped[index] = dropped ? 1 : 0;
      if (--sh->left == 0) sh->cv.notify_all();
    }
  };
  for (std::size_t i = 0; i < jobs.size(); ++i)
    (void)run_on_worker(WorkerTask(Step(sh, jobs[i], &source, i)));
  {
    std::unique_lock l(sh->m);
    sh->cv.wait(l, [&] { return sh->left == 0; });
  }
  std::size_t started = jobs.size();
  for (std::size_t i = 0; i < jobs.size(); ++i)
    if (sh->dropped[i]) {
      jobs[i].step(*jobs[i].window, source);
      --started;
    }
  return started;
}

}  // namespace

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
