// Binding the windows' curves again by channel name after the channel list changed, and the
// fixed ranges refitted to new values.
#include "app/rebind.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "app/laps.h"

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

}  // namespace tv
