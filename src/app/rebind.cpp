// Binding the windows' curves again by channel name after the channel list changed, and the
// fixed ranges refitted to new values.
#include "app/rebind.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "app/laps.h"
#include "plot/y_layout_menu.h"
#include "plot_model/ranges.h"

namespace tv {

namespace {

// Keeps plotted curves on their channels when the channel list changes, since a curve holds only
// an index into that list. The caller takes a snapshot of the names before the change, passes it
// through rename_in_snapshot if a channel was renamed, and rebinds afterwards. Names are matched
// to windows and curves by position, so neither may be reordered in between. Refitting fixed
// ranges is a separate step that works on the values.
std::vector<std::string> curve_names(const Dataset& ds, const std::vector<PlotCurve>& curves) {
  std::vector<std::string> out;
  out.reserve(curves.size());
  // An index out of range still adds an entry, an empty name, to keep the names parallel to the
  // curves. first_named finds nothing for it, so that curve is dropped on rebinding.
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
  // Survivors keep their order. With channels A, B, C, removing B drops its curve and moves a
  // curve on C from index 2 to 1.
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
  // Windows beyond the snapshot are left untouched: with three windows and two entries, the third
  // keeps its old indices.
  const std::size_t n = std::min(windows.size(), snapshot.size());
  for (std::size_t i = 0; i < n; ++i) {
    rebind_curves(ds, windows[i].curves, snapshot[i].first);
    rebind_curves(ds, windows[i].xy_x_curves, snapshot[i].second);
  }
}

void rebind_workspace(App& app, const WorkspaceSnapshot& snap) {
  if (!app.dataset) return;
  rebuild_lap_selection_view(app);  // the view gets the recording's new channel list
  // Taken after the rebuild, so the reference cannot point into a view which that rebuild
  // replaced.
  const Dataset& ds = *app.source();
  refresh_windows_channels(ds, app.windows, snap.active);
  const std::size_t n = std::min(app.tabs.size(), snap.stored.size());
  for (std::size_t i = 0; i < n; ++i)
    refresh_windows_channels(ds, app.tabs[i].windows, snap.stored[i]);
}

void rename_in_snapshot(WorkspaceSnapshot& snap, const std::string& from, const std::string& to) {
  auto rename = [&](NameSnapshot& names) {
    for (WindowNames& w : names) {
      // Only whole names match, so renaming "speed" leaves "speed_raw" alone.
      std::replace(w.first.begin(), w.first.end(), from, to);
      std::replace(w.second.begin(), w.second.end(), from, to);
    }
  };
  rename(snap.active);
  for (NameSnapshot& tab : snap.stored) rename(tab);
}

void refit_fixed_ranges(PlotWindow& w, const Dataset& ds) {
  // The fixed limits are taken from the new values' ranges: waited for, being made.
  const bool shared = w.y_layout.kind == YLayout::Kind::SharedFixed;
  // Shared limits depend on every curve, so all are settled; otherwise only the curves in Fixed
  // mode need it.
  for (PlotCurve& c : w.curves)
    if (shared || c.y_mode.kind == CurveYMode::Kind::Fixed) settle_curve_values(c, ds);
  if (shared) {
    const auto [lo, hi] = shared_fixed_limits(w.curves);
    w.y_layout = YLayout::shared_fixed(lo, hi);
  }
  for (PlotCurve& c : w.curves) {
    if (c.y_mode.kind != CurveYMode::Kind::Fixed) continue;
    const auto [lo, hi] = shown_value_range(c.value_min, c.value_max);
    c.y_mode = CurveYMode::fixed(lo, hi);
  }
}

}  // namespace tv
