// Laps of the recording and of the compare files, the lap-selection view, the zoom of every
// time window and the compare traces.
#include "app/laps.h"

#include <algorithm>
#include <utility>

#include "app/compare.h"

namespace tv {

namespace {

// Falls back to the standard name without a recording or a match, so the lap computation is given
// a name either way.
std::string gate_channel(const Dataset* ds, const char* standard) {
  if (ds)
    if (auto i = find_channel(*ds, standard)) return ds->channels[*i].name;
  return standard;
}

// Walks the current windows as well as the tabs: the active tab's windows are moved out into
// `app.windows`, so the tabs alone would miss them. The X curves of XY windows are included.
template <class F>
void for_each_curve(App& app, F&& f) {
  auto windows = [&](std::vector<PlotWindow>& ws) {
    for (PlotWindow& w : ws) {
      for (PlotCurve& c : w.curves) f(c);
      for (PlotCurve& c : w.xy_x_curves) f(c);
    }
  };
  windows(app.windows);
  for (Tab& t : app.tabs) windows(t.windows);
}

}  // namespace

// Takes the gate's channel names from the open map, else from the recording, and uses the same
// pair for the compare files. Selections hold lap indices, so they are trimmed to the new lap
// counts before the view is rebuilt from them.
void recompute_laps(App& app) {
  std::string lat, lng;
  if (app.map) {
    lat = app.map->lat_name;
    lng = app.map->lng_name;
  } else {
    const Dataset* ds = app.dataset ? &*app.dataset : nullptr;
    lat = gate_channel(ds, "gps_lat");
    lng = gate_channel(ds, "gps_lng");
  }
  app.laps =
      app.dataset ? compute_laps(*app.dataset, app.lap_config, lat, lng) : std::vector<Lap>{};
  app.laps_erased = false;
  for (CompareFile& f : app.compare_files)
    f.laps = compute_laps(f.dataset, app.lap_config, lat, lng);

  const std::size_t n = app.laps.size();
  // With 3 laps left, selected indices 0 to 2 stay and 3 or more go.
  std::erase_if(app.selected_laps, [n](std::size_t i) { return i >= n; });
  // Existing markers keep their values; only laps beyond the old count start at 255.
  app.lap_markers.resize(n, 255);
  // A selection without a lap stands for the whole recording or file, so it survives any change of
  // laps.
  std::erase_if(app.compare_selections, [&](const CompareSelection& s) {
    if (!s.lap) return false;
    if (!s.file) return *s.lap >= n;
    return *s.file >= app.compare_files.size() || *s.lap >= app.compare_files[*s.file].laps.size();
  });
  if (app.compare_reference && *app.compare_reference >= app.compare_selections.size())
    app.compare_reference.reset();
  refresh_lap_selection(app);
}

namespace {

// The selected laps of the recording, by start; empty in compare mode.
std::vector<Lap> chosen_laps(const App& app) {
  std::vector<Lap> chosen;
  if (app.compare_mode || !app.dataset) return chosen;
  for (std::size_t i : app.selected_laps)
    if (i < app.laps.size()) chosen.push_back(app.laps[i]);
  std::sort(chosen.begin(), chosen.end(),
            [](const Lap& a, const Lap& b) { return a.start < b.start; });
  return chosen;
}

}  // namespace

void rebuild_lap_selection_view(App& app) {
  if (!app.lap_selection) return;
  const std::vector<Lap> chosen = chosen_laps(app);
  // With no chosen lap the old view's data stays; clearing it is left to `refresh_lap_selection`.
  if (chosen.empty()) return;
  app.lap_selection = std::move(concat_lap_intervals(*app.dataset, chosen).dataset);
}

// Clears the view, its time map and its laps together, then refills them from one result so that
// they agree. With no chosen lap, or in compare mode, they stay cleared.
void refresh_lap_selection(App& app) {
  // Read before the reset, so that leaving a view refits the maps just as entering one does.
  const bool had_view = app.lap_selection.has_value();
  app.lap_selection.reset();
  app.lap_time_map.reset();
  app.selection_laps.clear();
  app.lap_selection_length = 0.0;

  {
    const std::vector<Lap> chosen = chosen_laps(app);
    if (!chosen.empty()) {
      LapSelection sel = concat_lap_intervals(*app.dataset, chosen);
      app.lap_selection = std::move(sel.dataset);
      app.lap_time_map = std::move(sel.intervals);
      app.selection_laps = std::move(sel.laps);
      app.lap_selection_length = sel.length;
      // The joined axis starts at 0: with 95 s of chosen laps, a cursor at 300 moves to 95.
      app.cursor = std::clamp(app.cursor, 0.0, sel.length);
    }
  }

  // Asked for only after the view has been settled, so curves and maps are refreshed from the new
  // state.
  if (const Dataset* src = app.source()) {
    for_each_curve(app, [src](PlotCurve& c) { refresh_curve_values(c, *src); });
    if (had_view || app.lap_selection) {
      if (app.map) refit_map_view(*app.map, *src);
      for (Tab& t : app.tabs)
        if (t.map) refit_map_view(*t.map, *src);
    }
  }
}

// An empty or reversed range changes no zoom, but the cursor still moves to `t0`.
void zoom_time_windows_to(App& app, double t0, double t1) {
  if (t0 < t1) {
    for (PlotWindow& w : app.windows) {
      if (w.kind != WindowKind::Time) continue;
      // The current range goes into the history before the new view is requested, so the user's
      // earlier zoom is kept.
      push_zoom_history(w, w.x_range);
      w.pending_x_view = std::pair{t0, t1};
    }
  }
  app.cursor = t0;
}

// `position` indexes the selection list, not the laps, and must be below its size; erasing at the
// end is undefined.
void remove_selected_lap(std::vector<std::size_t>& selected, std::size_t position) {
  selected.erase(selected.begin() + static_cast<std::ptrdiff_t>(position));
}

// The traces point into `files` and `source` instead of copying their data, so they must not
// outlive either, nor a change to the list of files. Selections whose recording, file, lap or
// samples are absent are skipped.
std::vector<CompareTrace> build_plot_context(bool compare_mode,
                                             std::span<const CompareSelection> selections,
                                             std::optional<std::size_t> reference,
                                             std::span<const Lap> laps,
                                             std::span<const CompareFile> files,
                                             const Dataset* source) {
  std::vector<CompareTrace> out;
  if (!compare_mode) return out;
  for (std::size_t i = 0; i < selections.size(); ++i) {
    const CompareSelection& s = selections[i];
    const Dataset* ds = nullptr;
    std::string label;
    std::span<const Lap> source_laps;
    if (!s.file) {
      if (!source) continue;
      ds = source;
      label = compare_file_label(source->source);
      source_laps = laps;
    } else {
      if (*s.file >= files.size()) continue;
      ds = &files[*s.file].dataset;
      label = files[*s.file].label;
      source_laps = files[*s.file].laps;
    }
    CompareTrace t;
    if (s.file) t.missing_inputs = &files[*s.file].missing_inputs;
    if (s.lap) {
      if (*s.lap >= source_laps.size()) continue;
      const Lap& lap = source_laps[*s.lap];
      t.start = lap.start;
      t.end = lap.end;
      label += " · Lap " + std::to_string(lap.number);
    } else {
      if (ds->time.empty()) continue;
      t.start = ds->time.front();
      t.end = ds->time.back();
    }
    t.label = std::move(label);
    t.source = ds;
    t.offset = s.offset;
    t.colour = s.colour;
    // Compared with the selection's index, not the trace's: if selection 1 of 0, 1, 2 is skipped,
    // reference 2 still marks the right one, now the second trace.
    t.is_reference = reference && *reference == i;
    out.push_back(std::move(t));
  }
  return out;
}

}  // namespace tv
