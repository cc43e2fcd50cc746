/*
 * Converts plot windows and curves to and from their saved layout records. A saved curve refers to
 * its channel by name and a live one by index, so every load looks the name up in the current
 * dataset and every save turns the index back into a name. Loading a window builds its curves
 * first, because whether any is left decides if there is a window at all.
 */
#include "plot_model/plot_window_config.h"

namespace tv {

namespace {

// Curves without a matching channel are left out, so positions can shift: saved A, B, C on a
// dataset without B gives A at 0 and C at 1.
std::vector<PlotCurve> curves_from_config(const std::vector<CurveConfig>& configs, const Dataset& ds) {
  std::vector<PlotCurve> out;
  for (const CurveConfig& c : configs)
    if (auto curve = curve_from_config(c, ds)) out.push_back(std::move(*curve));
  return out;
}

std::vector<CurveConfig> curves_to_config(const std::vector<PlotCurve>& curves, const Dataset& ds) {
  std::vector<CurveConfig> out;
  out.reserve(curves.size());
  for (const PlotCurve& c : curves) out.push_back(curve_to_config(c, ds));
  return out;
}

}  // namespace

std::optional<PlotCurve> curve_from_config(const CurveConfig& config, const Dataset& ds) {
  for (std::size_t i = 0; i < ds.channels.size(); ++i) {
    if (ds.channels[i].name != config.channel) continue;
    PlotCurve c;
    c.channel_index = i;
    settings_of(c) = settings_of(config);
    refresh_curve_values(c, ds);  // one computation with the curve filter in place
    return c;
  }
  return std::nullopt;
}

CurveConfig curve_to_config(const PlotCurve& curve, const Dataset& ds) {
  CurveConfig c;
  settings_of(c) = settings_of(curve);
  // The index can lie past the end when the dataset has fewer channels; the settings are still
  // saved then.
  if (curve.channel_index < ds.channels.size()) c.channel = ds.channels[curve.channel_index].name;
  return c;
}

std::optional<PlotWindow> window_from_config(const WindowConfig& config, const Dataset& ds,
                                             std::uint64_t& next_id, bool needs_curves) {
  std::vector<PlotCurve> curves = curves_from_config(config.curves, ds);
  // Only the main curves count here; missing X curves never drop the window.
  if (curves.empty() && needs_curves) return std::nullopt;
  PlotWindow w = new_plot_window(next_id, config.title, std::move(curves), config.y_layout);
  settings_of(w) = settings_of(config);
  // Without saved heights the window keeps those it got from new_plot_window.
  if (!config.area_heights.empty()) w.area_heights = config.area_heights;
  w.layout_rect = config.rect;
  w.xy_x_curves = curves_from_config(config.xy_x_curves, ds);
  ++next_id;
  return w;
}

WindowConfig window_to_config(const PlotWindow& window, const Dataset& ds) {
  WindowConfig c;
  settings_of(c) = settings_of(window);
  c.title = window.title;
  c.y_layout = window.y_layout;
  c.curves = curves_to_config(window.curves, ds);
  // A window not placed yet (its tab not shown, tiles mode) keeps the place it was loaded with.
  c.rect = window.placement ? window.placement : window.layout_rect;
  c.area_heights = window.area_heights;
  c.xy_x_curves = curves_to_config(window.xy_x_curves, ds);
  return c;
}

}  // namespace tv
