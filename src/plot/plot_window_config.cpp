/*
 * Converts plot windows to layout records and back. Loading finds each curve's channel by name in
 * the dataset and drops a curve whose channel is absent; a window that cannot do without curves is
 * dropped when none is left. Saving keeps every curve. The two copy templates serve both
 * directions, so a setting listed there is saved and restored by one line; fields that need
 * different treatment are handled by their callers.
 */
#include "plot/plot_window_config.h"

namespace tv {

namespace {

// The settings a window and its layout record share under the same names, either way.
template <class To, class From>
void copy_window_settings(To& to, const From& from) {
  // Each field here has to exist under the same name in PlotWindow and WindowConfig, or one of the
  // two uses does not compile.
  to.kind = from.kind;
  to.cursor_mode = from.cursor_mode;
  to.value_mode = from.value_mode;
  to.step_ms = from.step_ms;
  to.snap_auto = from.snap_auto;
  to.show_minmax = from.show_minmax;
  to.fx3d = from.fx3d;
  to.fx3d_yaw = from.fx3d_yaw;
  to.fx3d_pitch = from.fx3d_pitch;
  to.fx3d_zoom = from.fx3d_zoom;
  to.xy_mode = from.xy_mode;
  to.xy_points = from.xy_points;
  to.xy_marker = from.xy_marker;
  to.xy_point_radius = from.xy_point_radius;
  to.xy_point_filled = from.xy_point_filled;
  to.table_hz = from.table_hz;
  to.hist_bins = from.hist_bins;
  to.hist_percent = from.hist_percent;
  to.hist_overlay = from.hist_overlay;
  to.hist_follow = from.hist_follow;
  to.psd_nfft = from.psd_nfft;
  to.psd_db = from.psd_db;
  to.psd_window = from.psd_window;
  to.psd_follow = from.psd_follow;
  to.rain_nfft = from.rain_nfft;
  to.rain_db = from.rain_db;
  to.rain_follow = from.rain_follow;
  to.gg_follow = from.gg_follow;
  to.gg_max = from.gg_max;
  to.trend_stat = from.trend_stat;
  to.bars_follow = from.bars_follow;
  to.xyz_yaw = from.xyz_yaw;
  to.xyz_pitch = from.xyz_pitch;
  to.xyz_zoom = from.xyz_zoom;
  to.xyz_persp = from.xyz_persp;
  to.xyz_connect = from.xyz_connect;
  to.xyz_follow = from.xyz_follow;
}

template <class To, class From>
void copy_curve_settings(To& to, const From& from) {
  // Colour and filter are left out: loading has to set the filter before the values are computed,
  // ahead of this copy.
  to.y_mode = from.y_mode;
  to.hidden = from.hidden;
  to.shift_x = from.shift_x;
  to.ref_lines = from.ref_lines;
  to.man_top = from.man_top;
  to.man_bottom = from.man_bottom;
  to.best_fit = from.best_fit;
  to.area = from.area;
  to.x_axis = from.x_axis;
}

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
    // The first channel of that name wins when several share it.
    if (ds.channels[i].name != config.channel) continue;
    PlotCurve c;
    c.channel_index = i;
    c.color = config.color;
    c.filter = config.filter;
    refresh_curve_values(c, ds);  // one computation with the curve filter in place
    copy_curve_settings(c, config);
    return c;
  }
  return std::nullopt;
}

CurveConfig curve_to_config(const PlotCurve& curve, const Dataset& ds) {
  CurveConfig c;
  // An index past the channels leaves the name as a new CurveConfig has it.
  if (curve.channel_index < ds.channels.size()) c.channel = ds.channels[curve.channel_index].name;
  c.color = curve.color;
  c.filter = curve.filter;
  copy_curve_settings(c, curve);
  return c;
}

std::optional<PlotWindow> window_from_config(const WindowConfig& config, const Dataset& ds,
                                             std::uint64_t& next_id) {
  std::vector<PlotCurve> curves = curves_from_config(config.curves, ds);
  const bool needs_curves = config.kind == WindowKind::Time || config.kind == WindowKind::Xy ||
                            config.kind == WindowKind::Table;
  // Other kinds of window come back even with no curve left.
  if (curves.empty() && needs_curves) return std::nullopt;
  PlotWindow w = new_plot_window(next_id, config.title, std::move(curves), config.y_layout);
  copy_window_settings(w, config);
  // An empty record keeps the heights new_plot_window gave.
  if (!config.area_heights.empty()) w.area_heights = config.area_heights;
  // Loading fills layout_rect, while saving reads placement.
  w.layout_rect = config.rect;
  w.xy_x_curves = curves_from_config(config.xy_x_curves, ds);
  // Raised only on success: starting at 7, a restored window uses 7 and leaves 8, a refused one
  // leaves 7.
  ++next_id;
  return w;
}

WindowConfig window_to_config(const PlotWindow& window, const Dataset& ds) {
  WindowConfig c;
  c.title = window.title;
  c.y_layout = window.y_layout;
  c.curves = curves_to_config(window.curves, ds);
  copy_window_settings(c, window);
  c.rect = window.placement;
  c.area_heights = window.area_heights;
  c.xy_x_curves = curves_to_config(window.xy_x_curves, ds);
  return c;
}

}  // namespace tv
