// What the frame serves after the windows were drawn: the windows' one-frame requests,
// calibration edits, re-binding of curves after the channel list changed, the fusion run and
// the elevation poll.
#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "app/app.h"
#include "base/lang.h"
#include "compute/vchan.h"

#include "fusion/fusion.h"

namespace tv {

namespace {

std::vector<std::string> curve_names(const Dataset& ds, const std::vector<PlotCurve>& curves) {
  std::vector<std::string> out;
  out.reserve(curves.size());
  for (const PlotCurve& c : curves)
    out.push_back(c.channel_index < ds.channels.size() ? ds.channels[c.channel_index].name
                                                       : std::string());
  return out;
}

std::optional<std::size_t> first_named(const Dataset& ds, const std::string& name) {
  if (name.empty()) return std::nullopt;
  return exact_channel_index(ds, name);
}

void rebind_curves(const Dataset& ds, std::vector<PlotCurve>& curves,
                   const std::vector<std::string>& names) {
  std::vector<PlotCurve> kept;
  kept.reserve(curves.size());
  for (std::size_t j = 0; j < curves.size(); ++j) {
    if (j >= names.size()) continue;
    auto idx = first_named(ds, names[j]);
    if (!idx) continue;
    curves[j].channel_index = *idx;
    refresh_curve_values(curves[j], ds);
    kept.push_back(std::move(curves[j]));
  }
  curves = std::move(kept);
}

bool ordered_finite(double a, double b) { return std::isfinite(a) && std::isfinite(b) && a < b; }

template <class F>
void for_each_window(App& app, F&& f) {
  for (PlotWindow& w : app.windows) f(w);
  for (Tab& t : app.tabs)
    for (PlotWindow& w : t.windows) f(w);
}

}  // namespace

NameSnapshot snapshot_names(const Dataset& ds, std::span<const PlotWindow> windows) {
  NameSnapshot out;
  out.reserve(windows.size());
  for (const PlotWindow& w : windows)
    out.emplace_back(curve_names(ds, w.curves), curve_names(ds, w.xy_x_curves));
  return out;
}

WorkspaceSnapshot snapshot_workspace(const App& app) {
  WorkspaceSnapshot s;
  if (!app.dataset) return s;
  s.active = snapshot_names(*app.dataset, app.windows);
  for (const Tab& t : app.tabs) s.stored.push_back(snapshot_names(*app.dataset, t.windows));
  return s;
}

void refresh_windows_channels(const Dataset& ds, std::vector<PlotWindow>& windows,
                              const NameSnapshot& snapshot) {
  const std::size_t n = std::min(windows.size(), snapshot.size());
  for (std::size_t i = 0; i < n; ++i) {
    rebind_curves(ds, windows[i].curves, snapshot[i].first);
    rebind_curves(ds, windows[i].xy_x_curves, snapshot[i].second);
  }
}

void rebind_workspace(App& app, const WorkspaceSnapshot& snap) {
  if (!app.dataset) return;
  rebuild_lap_selection_view(app);  // the view gets the recording's new channel list
  const Dataset& ds = *app.source();
  refresh_windows_channels(ds, app.windows, snap.active);
  const std::size_t n = std::min(app.tabs.size(), snap.stored.size());
  for (std::size_t i = 0; i < n; ++i)
    refresh_windows_channels(ds, app.tabs[i].windows, snap.stored[i]);
}

void rename_in_snapshot(WorkspaceSnapshot& snap, const std::string& from, const std::string& to) {
  auto rename = [&](NameSnapshot& names) {
    for (WindowNames& w : names) {
      std::replace(w.first.begin(), w.first.end(), from, to);
      std::replace(w.second.begin(), w.second.end(), from, to);
    }
  };
  rename(snap.active);
  for (NameSnapshot& tab : snap.stored) rename(tab);
}

void refit_fixed_ranges(PlotWindow& w) {
  if (w.y_layout.kind == YLayout::Kind::SharedFixed) {
    double lo = INFINITY, hi = -INFINITY;
    for (const PlotCurve& c : w.curves) {
      if (!std::isnan(c.value_min)) lo = std::min(lo, c.value_min);
      if (!std::isnan(c.value_max)) hi = std::max(hi, c.value_max);
    }
    w.y_layout =
        ordered_finite(lo, hi) ? YLayout::shared_fixed(lo, hi) : YLayout::shared_fixed(0.0, 1.0);
  }
  for (PlotCurve& c : w.curves) {
    if (c.y_mode.kind != CurveYMode::Kind::Fixed) continue;
    const double a = c.value_min, b = c.value_max;
    if (ordered_finite(a, b)) {
      c.y_mode = CurveYMode::fixed(a, b);
    } else if (std::isfinite(a) && std::isfinite(b)) {
      const double d = std::max(0.05 * std::fabs(a), 0.5);
      c.y_mode = CurveYMode::fixed(a - d, a + d);
    } else {
      c.y_mode = CurveYMode::fixed(0.0, 1.0);
    }
  }
}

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
  for (std::size_t i : compute_virtual_channels(ds)) changed.insert(i);
  if (app.lap_selection) {
    refresh_lap_selection(app);  // the view is rebuilt from the edited recording
    return;
  }
  for_each_window(app, [&](PlotWindow& w) {
    for (PlotCurve& c : w.curves)
      if (changed.count(c.channel_index)) refresh_curve_values(c, ds);
    for (PlotCurve& c : w.xy_x_curves)
      if (changed.count(c.channel_index)) refresh_curve_values(c, ds);
  });
}

namespace {

// The App's windows as the fusion step sees them: one curve list per `curves` and
// `xy_x_curves` of each window, active tab first.
class AppCurveHost final : public FusionCurveHost {
 public:
  explicit AppCurveHost(App& app) : app_(app) {}

  std::vector<std::vector<std::size_t>> curve_positions() const override {
    std::vector<std::vector<std::size_t>> out;
    for_lists([&](std::vector<PlotCurve>& l) {
      std::vector<std::size_t> p;
      for (const PlotCurve& c : l) p.push_back(c.channel_index);
      out.push_back(std::move(p));
    });
    return out;
  }
  void rebind_curves(std::size_t list, const std::vector<std::optional<std::size_t>>& positions,
                     const Dataset& ds) override {
    std::size_t k = 0;
    for_lists([&](std::vector<PlotCurve>& l) {
      if (k++ != list) return;
      std::vector<PlotCurve> kept;
      for (std::size_t j = 0; j < l.size(); ++j) {
        if (j >= positions.size() || !positions[j]) continue;
        l[j].channel_index = *positions[j];
        refresh_curve_values(l[j], ds);
        kept.push_back(std::move(l[j]));
      }
      l = std::move(kept);
    });
  }
  void refit_fixed_ranges() override {
    for (PlotWindow& w : app_.windows) tv::refit_fixed_ranges(w);
  }

 private:
  template <class F>
  void for_lists(F&& f) const {
    auto windows = [&](std::vector<PlotWindow>& ws) {
      for (PlotWindow& w : ws) {
        f(w.curves);
        f(w.xy_x_curves);
      }
    };
    windows(app_.windows);
    for (Tab& t : app_.tabs) windows(t.windows);
  }
  App& app_;
};

}  // namespace

namespace {

// The derived channels a fusion run adds back, and where the kept altitude goes.
struct KeptForFusion {
  std::vector<KeptChannelView> kept;
  std::optional<std::vector<double>> master_altitude;
};

KeptForFusion kept_for_fusion(const App& app) {
  KeptForFusion k;
  // An altitude on gps_lat's own times comes back on them, ahead of the other kept channels
  // as the master-time one would.
  const bool own_time_altitude = app.elevation_values && app.elevation_times;
  if (own_time_altitude)
    k.kept.push_back({"altitude", *app.elevation_values, &*app.elevation_times, ""});
  else
    k.master_altitude = app.elevation_values;
  if (app.correction_channels)
    for (const DerivedChannel& d : *app.correction_channels)
      k.kept.push_back({d.name, d.values, d.time ? &*d.time : nullptr, d.unit});
  return k;
}

bool same_time_axis(const std::vector<double>& a, const std::vector<double>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](double x, double y) {
    return x == y || (std::isnan(x) && std::isnan(y));
  });
}

}  // namespace

void run_fusion_step(App& app) {
  const bool requested = app.fusion_requested;
  app.fusion_requested = false;
  if (!requested || !app.fusion || !app.dataset) return;
  if (app.dataset->time.size() > app.fusion_worker_samples) {
    // A long recording: the engine works on copies while the frames go on.
    auto job = Job<FusionRun>::start(
        [inputs = fusion_input_copy(*app.dataset, *app.fusion), cfg = *app.fusion](
            JobContext&) mutable { return run_fusion_on_copy(std::move(inputs), cfg); });
    if (job) {
      app.fusion_job = std::move(*job);  // a pending run is dropped
      return;
    }
    app.status = job.error();  // no thread: run in the frame
  }
  app.fusion_job.reset();  // this run is newer than a pending one
  const KeptForFusion k = kept_for_fusion(app);
  AppCurveHost host(app);
  recompute_fusion(true, &*app.dataset, app.fusion, k.master_altitude, k.kept, &host,
                   &app.fusion_notes);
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
  const KeptForFusion k = kept_for_fusion(app);
  AppCurveHost host(app);
  install_fusion_run(*app.dataset, std::move(run.channels), k.master_altitude, k.kept, &host);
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
  if (app.dataset) {
    // Replacing an earlier "altitude" moves the channels after it: bind curves again.
    const WorkspaceSnapshot snap = snapshot_workspace(app);
    add_derived_channel(*app.dataset, "altitude", *msg.values, msg.time, "");
    rebind_workspace(app, snap);
  }
  app.elevation_values = std::move(msg.values);
  app.elevation_times = std::move(msg.time);
  app.status.reset();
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
