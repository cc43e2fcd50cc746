#include "plot_model/plot_window.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "base/job.h"
#include "compute/dsp.h"
#include "plot_model/decimate.h"

namespace tv {

PlotWindow new_plot_window(std::uint64_t id, std::string title, std::vector<PlotCurve> curves,
                           YLayout y_layout) {
  PlotWindow w;
  w.id = id;
  w.title = std::move(title);
  w.curves = std::move(curves);
  w.y_layout = y_layout;
  return w;
}

PlotCurve new_plot_curve(const Dataset& ds, std::size_t channel_index, CurveColor color) {
  PlotCurve c;
  c.channel_index = channel_index;
  c.color = color;
  refresh_curve_values(c, ds);
  return c;
}

std::span<const double> curve_values(const PlotCurve& curve, const Dataset& ds) {
  if (curve.display_values) return *curve.display_values;
  if (curve.channel_index >= ds.channels.size()) return {};
  return ds.channels[curve.channel_index].values;
}

std::span<const double> curve_times(const PlotCurve& curve, const Dataset& ds) {
  if (curve.channel_index >= ds.channels.size()) return {};
  return ds.channel_time(ds.channels[curve.channel_index]);
}

namespace {

std::uint64_t next_values_generation() {
  static std::atomic<std::uint64_t> generation{0};
  return generation.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::mutex g_hold_mutex;
std::condition_variable g_hold_cv;
bool g_held = false;

// Waits while hold_curve_workers holds the workers, or until `stale` says the columns go.
void wait_while_held(const std::function<bool()>& stale) {
  std::unique_lock l(g_hold_mutex);
  while (g_held && !(stale && stale())) g_hold_cv.wait_for(l, std::chrono::milliseconds(1));
}

// The range of the finite values. `stop`, when given, is asked every 64 Ki samples: true gives
// up (none).
std::optional<ShownRange> scan_range(std::span<const double> vals,
                                     const std::function<bool()>& stop = {}) {
  double lo = std::numeric_limits<double>::infinity(), hi = -lo, sum = 0.0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < vals.size(); ++i) {
    if ((i & 0xFFFF) == 0 && i > 0 && stop && stop()) return std::nullopt;
    const double v = vals[i];
    if (!std::isfinite(v)) continue;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
    sum += v;
    ++n;
  }
  // A constant series keeps its one value as both ends: the scales built on the range widen a
  // flat one around it (a range of 0 … 1 would pin a dial at 10 to its end).
  ShownRange r;
  if (n > 0) r.lo = lo, r.hi = hi;
  r.mean = n > 0 ? sum / static_cast<double>(n) : 0.0;
  r.finite = n;
  return r;
}

void set_range(PlotCurve& c, const ShownRange& r) {
  c.value_min = r.lo;
  c.value_max = r.hi;
  c.value_mean = r.mean;
  c.range_state = CurveRangeState::Ready;
}

// What a curve shows while its copy of the values is being made: nothing.
const std::shared_ptr<const std::vector<double>>& no_values_yet() {
  static const auto empty = std::make_shared<const std::vector<double>>();
  return empty;
}

// What a curve reads from a channel's own values (no filter in between): their range, mean
// and block summaries. A layout puts the same channels in many windows; on a long recording
// each scan and each summary's fresh memory cost milliseconds, so the curves of one channel
// share them while any of them holds the summaries. Keyed by the values' memory and the
// dataset's generation, which changes whenever values change in place.
struct ChannelSummary {
  const double* data = nullptr;
  std::size_t size = 0;
  std::uint64_t generation = 0;
  ShownRange range;  // when made in place
  std::weak_ptr<const ValueBlocks> blocks;
  std::weak_ptr<PendingValueBlocks> pending;  // when made on a worker (the range is in it)
};

std::mutex g_summaries_mutex;
std::vector<ChannelSummary> g_summaries;

bool gave_up(PendingValueBlocks& p) {
  std::lock_guard l(p.m);
  return p.done && !p.range;
}

std::optional<ChannelSummary> shared_summary(std::span<const double> v, std::uint64_t generation) {
  std::lock_guard l(g_summaries_mutex);
  std::erase_if(g_summaries, [](const ChannelSummary& e) {
    if (!e.blocks.expired()) return false;
    const auto p = e.pending.lock();
    return !p || gave_up(*p);  // one that gave up is started again, not shared
  });
  for (const ChannelSummary& e : g_summaries)
    if (e.data == v.data() && e.size == v.size() && e.generation == generation) return e;
  return std::nullopt;
}

void keep_summary(ChannelSummary e) {
  std::lock_guard l(g_summaries_mutex);
  g_summaries.push_back(std::move(e));
}

// Everything a long curve shows, on a worker: the copy (calibrated, filtered) when there is
// one, then the range, then the block summaries. The channel's own values are read in place
// under a lease of the dataset, given back as soon as the copy is made. Null when no thread
// could be started (the caller then makes them itself).
std::shared_ptr<PendingValueBlocks> start_curve_values(std::span<const double> values,
                                                       std::span<const double> times,
                                                       ShownSteps steps, const Dataset& ds) {
  auto pending = std::make_shared<PendingValueBlocks>();
  auto job = Job<bool>::start([pending, values, times, steps = std::move(steps),
                               lease = ds.readers.lease()](JobContext&) mutable {
    const std::function<bool()> stale = [&lease] { return lease.stale(); };
    auto publish = [&pending](auto&& fill) {
      {
        std::lock_guard l(pending->m);
        fill(*pending);
      }
      pending->cv.notify_all();
    };
    auto give_up = [&] {
      lease.release();
      publish([](PendingValueBlocks& p) { p.done = true; });
      return true;
    };
    std::shared_ptr<const std::vector<double>> copy;
    wait_while_held(stale);
    if (steps.any()) {
      std::optional<std::vector<double>> out = shown_values(values, times, steps);
      if (lease.stale() || !out) return give_up();  // what it read is going away
      copy = std::make_shared<const std::vector<double>>(std::move(*out));
      lease.release();  // from here on only the copy is read
    }
    const std::span<const double> shown = copy ? std::span<const double>(*copy) : values;
    const std::function<bool()> stop = copy ? std::function<bool()>{} : stale;
    const std::optional<ShownRange> range = scan_range(shown, stop);
    if (!range) return give_up();
    publish([&](PendingValueBlocks& p) {
      p.range = *range;
      p.display = copy;
    });
    std::shared_ptr<const ValueBlocks> b = build_value_blocks(shown, stop);
    lease.release();
    publish([&](PendingValueBlocks& p) {
      p.blocks = std::move(b);
      p.done = true;
    });
    return true;
  });
  if (!job) return nullptr;
  return pending;  // the job is dropped: its worker ends by itself, filling `pending`
}

// Takes the worker's range and copy once they are there; true when they were.
bool take_landed(PlotCurve& c) {
  std::optional<ShownRange> range;
  std::shared_ptr<const std::vector<double>> display;
  {
    std::lock_guard l(c.pending_blocks->m);
    range = c.pending_blocks->range;
    display = c.pending_blocks->display;
  }
  if (!range) return false;
  set_range(c, *range);
  if (c.values_pending) {
    // New values: everything made from the empty ones meanwhile is made again.
    c.display_values = std::move(display);
    c.values_pending = false;
    c.values_generation = next_values_generation();
    c.decimation = DecimationCache{};
    c.instrument_series.reset();
  }
  return true;
}

void refresh_values(PlotCurve& curve, const Dataset& ds, bool on_worker) {
  const bool had_range =
      curve.values_generation != 0 && curve.range_state != CurveRangeState::Preparing;
  curve.values_generation = next_values_generation();
  curve.decimation = DecimationCache{};
  curve.value_blocks.reset();
  curve.pending_blocks.reset();
  curve.instrument_series.reset();
  curve.values_pending = false;
  curve.range_state = CurveRangeState::Ready;
  if (curve.channel_index >= ds.channels.size()) {
    curve.display_values.reset();
    set_range(curve, ShownRange{});
    return;
  }
  const Channel& ch = ds.channels[curve.channel_index];
  const std::vector<double>& times = ds.channel_time(ch);
  ShownSteps steps = shown_steps(ch, curve.filter);
  const bool copied = steps.any();

  // Until the worker's results land: the previous range, and no values when they are a copy.
  auto wait_for = [&](std::shared_ptr<PendingValueBlocks> p) {
    curve.pending_blocks = std::move(p);
    curve.range_state = had_range ? CurveRangeState::Previous : CurveRangeState::Preparing;
    if (!had_range) {
      curve.value_min = 0.0;
      curve.value_max = 1.0;
      curve.value_mean = 0.0;
    }
    curve.values_pending = copied;
    if (copied)
      curve.display_values = no_values_yet();
    else
      curve.display_values.reset();
    take_landed(curve);  // a shared worker may have made them already
  };

  if (!copied) {
    if (auto e = shared_summary(ch.values, ds.generation)) {
      auto blocks = e->blocks.lock();
      auto pending = e->pending.lock();
      if (blocks) {
        set_range(curve, e->range);
        curve.display_values.reset();
        curve.value_blocks = std::move(blocks);
        return;
      }
      if (pending) {
        wait_for(std::move(pending));
        return;
      }
    }
  }
  if (on_worker && ch.values.size() >= kValueBlocksWorkerSamples) {
    if (auto p = start_curve_values(ch.values, times, steps, ds)) {
      if (!copied)
        keep_summary({ch.values.data(), ch.values.size(), ds.generation, {}, {}, p});
      wait_for(std::move(p));
      return;
    }
  }

  std::optional<std::vector<double>> out = shown_values(ch.values, times, steps);
  const std::span<const double> vals = out ? std::span<const double>(*out) : ch.values;
  const ShownRange range = *scan_range(vals);
  set_range(curve, range);
  if (out)
    curve.display_values = std::make_shared<const std::vector<double>>(std::move(*out));
  else
    curve.display_values.reset();
  curve.value_blocks = build_value_blocks(curve_values(curve, ds));
  if (!out && curve.value_blocks)
    keep_summary({ch.values.data(), ch.values.size(), ds.generation, range, curve.value_blocks, {}});
}

}  // namespace

void hold_curve_workers(bool held) {
  {
    std::lock_guard l(g_hold_mutex);
    g_held = held;
  }
  g_hold_cv.notify_all();
}

std::shared_ptr<const ValueBlocks> curve_value_blocks(const PlotCurve& curve) {
  if (curve.value_blocks || !curve.pending_blocks) return curve.value_blocks;
  std::lock_guard l(curve.pending_blocks->m);
  return curve.pending_blocks->blocks;
}

bool curve_blocks_pending(const PlotCurve& curve) {
  if (!curve.pending_blocks) return false;
  std::lock_guard l(curve.pending_blocks->m);
  return !curve.pending_blocks->done;
}

bool curve_values_preparing(const PlotCurve& curve) {
  return curve.range_state != CurveRangeState::Ready || curve.values_pending;
}

void refresh_curve_values(PlotCurve& curve, const Dataset& ds) { refresh_values(curve, ds, true); }

bool land_curve_values(PlotCurve& curve, const Dataset& ds) {
  if (!curve_values_preparing(curve) || !curve.pending_blocks) return false;
  if (take_landed(curve)) return true;
  if (!gave_up(*curve.pending_blocks)) return false;
  refresh_values(curve, ds, true);
  return true;
}

bool land_window_values(std::span<PlotWindow> windows, const Dataset& ds) {
  bool changed = false;
  for (PlotWindow& w : windows)
    for (auto* list : {&w.curves, &w.xy_x_curves})
      for (PlotCurve& c : *list) changed |= land_curve_values(c, ds);
  return changed;
}

void settle_curve_values(PlotCurve& curve, const Dataset& ds) {
  if (!curve_values_preparing(curve) || !curve.pending_blocks) return;
  {
    PendingValueBlocks& p = *curve.pending_blocks;
    std::unique_lock l(p.m);
    p.cv.wait(l, [&p] { return p.range.has_value() || p.done; });
  }
  if (!take_landed(curve)) refresh_values(curve, ds, false);
}

void push_zoom_history(PlotWindow& w, XRange previous) {
  w.zoom_history.push_back(previous);
  if (w.zoom_history.size() > kZoomHistoryMax)
    w.zoom_history.erase(w.zoom_history.begin(),
                         w.zoom_history.begin() +
                             static_cast<std::ptrdiff_t>(w.zoom_history.size() - kZoomHistoryMax));
  w.zoom_redo.clear();
}

}  // namespace tv
