// What the frame serves after the windows were drawn: the windows' one-frame requests,
// calibration edits, the fusion run and the elevation poll.
#include "app/requests.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "app/channel_change.h"
#include "app/laps.h"
#include "base/lang.h"
#include "compute/vchan.h"
#include "fusion/fusion.h"
#include "platform/window_loop.h"

namespace tv {

namespace {

template <class F>
void for_each_window(App& app, F&& f) {
  for (PlotWindow& w : app.windows) f(w);
  for (Tab& t : app.tabs)
    for (PlotWindow& w : t.windows) f(w);
}

}  // namespace

double map_selection_time(const App& app, double t) {
  if (!app.lap_time_map || app.lap_time_map->empty()) return t;
  for (const KeptInterval& k : *app.lap_time_map)
    if (k.offset <= t && t <= k.offset + (k.end - k.start)) return k.start + (t - k.offset);
  return t <= 0.0 ? app.lap_time_map->front().start : app.lap_time_map->back().end;
}

void serve_window_requests(App& app) {
  std::vector<double> cuts;
  std::optional<std::pair<double, double>> zoom;
  double offset = 0.0;
  for (PlotWindow& w : app.windows) {
    if (w.cut_request) cuts.push_back(*w.cut_request);
    if (w.zoom_all_request) zoom = w.zoom_all_request;
    if (w.offset_drag) offset += *w.offset_drag;
    w.cut_request.reset();
    w.zoom_all_request.reset();
    w.offset_drag.reset();
  }
  if (offset != 0.0 && app.compare_reference &&
      *app.compare_reference < app.compare_selections.size())
    app.compare_selections[*app.compare_reference].offset += offset;
  if (!cuts.empty()) {
    for (double t : cuts) app.lap_config.manual.push_back(map_selection_time(app, t));
    std::sort(app.lap_config.manual.begin(), app.lap_config.manual.end());
    recompute_laps(app);
  }
  if (app.map && app.map->picked_gate) {
    app.lap_config.gate = gate_config_of(*app.map->picked_gate);
    app.map->picked_gate.reset();
    recompute_laps(app);
  }
  if (zoom) zoom_time_windows_to(app, zoom->first, zoom->second);
}

void apply_calibration_edits(App& app) {
  std::vector<CalEditRequest> edits;
  for (PlotWindow& w : app.windows) {
    if (w.cal_edit_request) edits.push_back(std::move(*w.cal_edit_request));
    w.cal_edit_request.reset();
  }
  if (edits.empty() || !app.dataset) return;
  Dataset& ds = *app.dataset;
  std::set<std::size_t> changed;
  for (CalEditRequest& e : edits) {
    if (e.channel_index >= ds.channels.size()) continue;
    ds.channels[e.channel_index].cal = std::move(e.cal);
    changed.insert(e.channel_index);
  }
  if (changed.empty()) return;
  // The values behind these names changed in place, also in a recording without formulas: what
  // is keyed by the generation (compare values, the 3D view's and render window's tracks) is
  // made again.
  ds.generation = next_dataset_generation();
  for (std::size_t i : compute_virtual_channels(ds)) changed.insert(i);
  if (app.lap_selection) {
    refresh_lap_selection(app);  // the view is rebuilt from the edited recording
    return;
  }
  for_each_window(app, [&](PlotWindow& w) {
    w.minmax_cache = MinMaxCache{};  // made from the values shown
    for (PlotCurve& c : w.curves)
      if (changed.count(c.channel_index)) refresh_curve_values(c, ds);
    for (PlotCurve& c : w.xy_x_curves)
      if (changed.count(c.channel_index)) refresh_curve_values(c, ds);
  });
}

namespace {

// A fusion run's result as a channel change: every derived channel is replaced by the fused
// ones, then the kept altitude and GNSS correction channels come back after them, in order.
ChannelChange fusion_change(const App& app, std::vector<Channel> fused) {
  ChannelChange change;
  change.drop_derived = true;
  for (Channel& c : fused) {
    c.is_virtual = true;
    change.added.push_back(std::move(c));
  }
  if (app.elevation_values)
    // On gps_lat's own times when it has them, else on the master axis.
    change.added.push_back(
        derived_channel("altitude", *app.elevation_values, app.elevation_times, ""));
  if (app.correction_channels)
    for (const DerivedChannel& d : *app.correction_channels)
      change.added.push_back(derived_channel(d.name, d.values, d.time, d.unit));
  return change;
}

bool same_time_axis(const std::vector<double>& a, const std::vector<double>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); });
}

}  // namespace

void run_fusion_step(App& app) {
  const bool requested = app.fusion_requested;
  app.fusion_requested = false;
  if (!requested || !app.fusion || !app.dataset) return;
  if (app.dataset->time.size() > app.fusion_worker_samples) {
    // A long recording: the engine works on copies while the frames go on.
    auto job = Job<FusionRun>::start([inputs = fusion_input_copy(*app.dataset, *app.fusion),
                                      cfg = *app.fusion](JobContext&) mutable {
      return run_fusion_on_copy(std::move(inputs), cfg);
    });
    if (job) {
      app.fusion_job = std::move(*job);  // a pending run is dropped
      return;
    }
    app.status = job.error();  // no thread: run in the frame
  }
  app.fusion_job.reset();                // this run is newer than a pending one
  const FusionConfig cfg = *app.fusion;  // the engine works on a copy
  FusionOutcome run = run_fusion(*app.dataset, cfg);
  app.fusion_notes = std::move(run.notes);
  apply_channel_change(app, fusion_change(app, std::move(run.channels)), RefitRanges::All);
}

void poll_fusion_job(App& app, WindowLoop* loop) {
  if (!app.fusion_job) return;
  switch (app.fusion_job->poll()) {
    case JobState::Pending:
      if (loop) loop->request_repaint_after(100);  // the spinner turns, the result shows
      return;
    case JobState::Failed:
      app.status = trf("Fusion : {}", "Fusion: {}",
                       app.fusion_job->error().empty() ? tr("le calcul a échoué", "the run failed")
                                                       : app.fusion_job->error());
      app.fusion_job.reset();
      return;
    case JobState::Ready:
      break;
  }
  FusionRun run = app.fusion_job->take();
  app.fusion_job.reset();
  // A run for another time axis (the recording was cut, merged or replaced) no longer fits.
  if (!app.dataset || !same_time_axis(run.time, app.dataset->time)) return;
  app.fusion_notes = std::move(run.notes);
  apply_channel_change(app, fusion_change(app, std::move(run.channels)), RefitRanges::All);
}

void poll_elevation(App& app, WindowLoop* loop) {
  if (!app.elevation_job) return;
  switch (app.elevation_job->poll()) {
    case JobState::Pending:
      if (loop) loop->request_repaint_after(150);  // the result shows even when nothing moves
      return;
    case JobState::Failed:
      // The worker ended without a result; an exception's text is still worth showing.
      if (!app.elevation_job->error().empty())
        app.status =
            fmt::format("{} {}", tr("Altitude :", "Elevation:"), app.elevation_job->error());
      app.elevation_job.reset();
      return;
    case JobState::Ready:
      break;
  }
  ElevationResult msg = app.elevation_job->take();
  app.elevation_job.reset();
  if (!msg.values) {
    app.status = fmt::format("{} {}", tr("Altitude :", "Elevation:"), msg.error);
    return;
  }
  app.status.reset();  // the change may have a word to say
  if (app.dataset) {
    // Replacing an earlier "altitude" moves the channels after it: the change binds them again.
    ChannelChange change;
    change.added.push_back(derived_channel("altitude", *msg.values, msg.time, ""));
    apply_channel_change(app, std::move(change));
  }
  app.elevation_values = std::move(msg.values);
  app.elevation_times = std::move(msg.time);
}

namespace {

WindowLoop* g_frame_loop = nullptr;
int g_quit_requests = 0;

}  // namespace

WindowLoop* frame_loop() { return g_frame_loop; }
void set_frame_loop(WindowLoop* loop) { g_frame_loop = loop; }

void request_quit() {
  ++g_quit_requests;
  if (g_frame_loop) g_frame_loop->request_close();
}

int quit_requests() { return g_quit_requests; }

}  // namespace tv
