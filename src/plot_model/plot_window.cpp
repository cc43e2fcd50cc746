#include "plot_model/plot_window.h"

#include <atomic>
#include <cmath>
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

// What a curve reads from a channel's own values (no filter in between): their range, mean
// and block summaries. A layout puts the same channels in many windows; on a long recording
// each scan and each summary's fresh memory cost milliseconds, so the curves of one channel
// share them while any of them holds the summaries. Keyed by the values' memory and the
// dataset's generation, which changes whenever values change in place.
struct ChannelSummary {
  const double* data = nullptr;
  std::size_t size = 0;
  std::uint64_t generation = 0;
  double lo = 0, hi = 0, mean = 0;
  std::size_t finite = 0;
  std::weak_ptr<const ValueBlocks> blocks;
  std::weak_ptr<PendingValueBlocks> pending;  // when made on a worker
};

std::mutex g_summaries_mutex;
std::vector<ChannelSummary> g_summaries;

std::optional<ChannelSummary> shared_summary(std::span<const double> v, std::uint64_t generation) {
  std::lock_guard l(g_summaries_mutex);
  std::erase_if(g_summaries, [](const ChannelSummary& e) {
    return e.blocks.expired() && e.pending.expired();
  });
  for (const ChannelSummary& e : g_summaries)
    if (e.data == v.data() && e.size == v.size() && e.generation == generation) return e;
  return std::nullopt;
}

void keep_summary(ChannelSummary e) {
  std::lock_guard l(g_summaries_mutex);
  g_summaries.push_back(std::move(e));
}

// Block summaries of long values on a worker: the display values are kept by the worker, a
// channel's own values are read in place under a lease of the dataset. Null when no thread
// could be started (the caller then makes them itself).
std::shared_ptr<PendingValueBlocks> start_value_blocks(const PlotCurve& curve, const Dataset& ds,
                                                       std::span<const double> values) {
  auto pending = std::make_shared<PendingValueBlocks>();
  auto job = Job<bool>::start([pending, values, kept = curve.display_values,
                               lease = ds.readers.lease()](JobContext&) mutable {
    std::shared_ptr<const ValueBlocks> b =
        build_value_blocks(values, [&lease] { return lease.stale(); });
    lease.release();
    kept.reset();
    {
      std::lock_guard l(pending->m);
      pending->blocks = std::move(b);
      pending->done = true;
    }
    return true;
  });
  if (!job) return nullptr;
  return pending;  // the job is dropped: its worker ends by itself, filling `pending`
}

}  // namespace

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

void refresh_curve_values(PlotCurve& curve, const Dataset& ds) {
  static std::atomic<std::uint64_t> generation{0};
  curve.values_generation = generation.fetch_add(1, std::memory_order_relaxed) + 1;
  curve.decimation = DecimationCache{};
  curve.value_blocks.reset();
  curve.pending_blocks.reset();
  curve.instrument_series.reset();
  if (curve.channel_index >= ds.channels.size()) {
    curve.display_values.reset();
    curve.value_min = 0.0;
    curve.value_max = 1.0;
    curve.value_mean = 0.0;
    return;
  }
  const Channel& ch = ds.channels[curve.channel_index];
  const std::vector<double>& times = ds.channel_time(ch);

  std::optional<std::vector<double>> out = shown_values(ch, times, curve.filter);

  if (!out) {
    if (auto e = shared_summary(ch.values, ds.generation)) {
      auto blocks = e->blocks.lock();
      auto pending = e->pending.lock();
      if (blocks || pending) {
        curve.value_min = e->finite > 0 ? e->lo : 0.0;
        curve.value_max = e->finite > 0 ? e->hi : 1.0;
        curve.value_mean = e->mean;
        curve.display_values.reset();
        curve.value_blocks = std::move(blocks);
        curve.pending_blocks = std::move(pending);
        return;
      }
    }
  }
  const std::span<const double> vals = out ? std::span<const double>(*out) : ch.values;
  double lo = std::numeric_limits<double>::infinity(), hi = -lo, sum = 0.0;
  std::size_t n = 0;
  for (double v : vals) {
    if (!std::isfinite(v)) continue;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
    sum += v;
    ++n;
  }
  // A constant series keeps its one value as both ends: the scales built on the range widen a
  // flat one around it (a range of 0 … 1 would pin a dial at 10 to its end).
  if (n > 0) {
    curve.value_min = lo;
    curve.value_max = hi;
  } else {
    curve.value_min = 0.0;
    curve.value_max = 1.0;
  }
  curve.value_mean = n > 0 ? sum / static_cast<double>(n) : 0.0;
  const bool own_values = !out;
  if (out)
    curve.display_values = std::make_shared<const std::vector<double>>(std::move(*out));
  else
    curve.display_values.reset();
  const std::span<const double> shown = curve_values(curve, ds);
  if (shown.size() >= kValueBlocksWorkerSamples)
    curve.pending_blocks = start_value_blocks(curve, ds, shown);
  if (!curve.pending_blocks) curve.value_blocks = build_value_blocks(shown);
  if (own_values && (curve.value_blocks || curve.pending_blocks))
    keep_summary({ch.values.data(), ch.values.size(), ds.generation, lo, hi, curve.value_mean, n,
                  curve.value_blocks, curve.pending_blocks});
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
