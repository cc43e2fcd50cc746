// Minimal bodies of the interfaces declared in pending.h, until their modules land. Each one
// does the least that keeps the shell usable; none draws anything.
#include <algorithm>
#include <cmath>

#include "app/pending.h"
#include "base/lang.h"
#include "base/utf.h"
#include "data/csv.h"
#include "data/mat.h"
#include "data/motec.h"
#include "data/pds.h"

namespace tv {

// ---- plot window and curve model -------------------------------------------------------------

std::optional<PlotCurve> curve_from_config(const CurveConfig& c, const Dataset& ds) {
  for (std::size_t i = 0; i < ds.channels.size(); ++i) {
    if (ds.channels[i].name != c.channel) continue;
    PlotCurve p = new_plot_curve(ds, i, c.color);
    p.filter = c.filter;
    p.y_mode = c.y_mode;
    p.hidden = c.hidden;
    p.shift_x = c.shift_x;
    p.ref_lines = c.ref_lines;
    p.area = c.area;
    p.man_top = c.man_top;
    p.man_bottom = c.man_bottom;
    p.best_fit = c.best_fit;
    p.x_axis = c.x_axis;
    if (!p.filter.is_none()) refresh_curve_values(p, ds);
    return p;
  }
  return std::nullopt;
}

CurveConfig curve_to_config(const PlotCurve& p, const Dataset& ds) {
  CurveConfig c;
  c.channel = p.channel_index < ds.channels.size() ? ds.channels[p.channel_index].name : "";
  c.color = p.color;
  c.filter = p.filter;
  c.y_mode = p.y_mode;
  c.hidden = p.hidden;
  c.shift_x = p.shift_x;
  c.ref_lines = p.ref_lines;
  c.area = p.area;
  c.man_top = p.man_top;
  c.man_bottom = p.man_bottom;
  c.best_fit = p.best_fit;
  c.x_axis = p.x_axis;
  return c;
}

namespace {

std::vector<PlotCurve> resolve_curves(const std::vector<CurveConfig>& in, const Dataset& ds) {
  std::vector<PlotCurve> out;
  for (const CurveConfig& c : in)
    if (auto p = curve_from_config(c, ds)) out.push_back(std::move(*p));
  return out;
}

}  // namespace

std::optional<PlotWindow> window_from_config(const WindowConfig& config, const Dataset& ds,
                                             std::uint64_t& next_id) {
  std::vector<PlotCurve> curves = resolve_curves(config.curves, ds);
  if (curves.empty() && (config.kind == WindowKind::Time || config.kind == WindowKind::Xy ||
                         config.kind == WindowKind::Table))
    return std::nullopt;
  PlotWindow w = new_plot_window(next_id, config.title, std::move(curves), config.y_layout);
  w.kind = config.kind;
  w.layout_rect = config.rect;
  if (!config.area_heights.empty()) w.area_heights = config.area_heights;
  w.xy_x_curves = resolve_curves(config.xy_x_curves, ds);
  w.cursor_mode = config.cursor_mode;
  w.value_mode = config.value_mode;
  w.step_ms = config.step_ms;
  w.snap_auto = config.snap_auto;
  w.show_minmax = config.show_minmax;
  w.fx3d = config.fx3d;
  w.fx3d_yaw = config.fx3d_yaw;
  w.fx3d_pitch = config.fx3d_pitch;
  w.fx3d_zoom = config.fx3d_zoom;
  w.xy_mode = config.xy_mode;
  w.xy_points = config.xy_points;
  w.xy_marker = config.xy_marker;
  w.xy_point_radius = config.xy_point_radius;
  w.xy_point_filled = config.xy_point_filled;
  w.table_hz = config.table_hz;
  w.hist_bins = config.hist_bins;
  w.hist_percent = config.hist_percent;
  w.hist_overlay = config.hist_overlay;
  w.hist_follow = config.hist_follow;
  w.psd_nfft = config.psd_nfft;
  w.psd_db = config.psd_db;
  w.psd_window = config.psd_window;
  w.psd_follow = config.psd_follow;
  w.rain_nfft = config.rain_nfft;
  w.rain_db = config.rain_db;
  w.rain_follow = config.rain_follow;
  w.gg_follow = config.gg_follow;
  w.gg_max = config.gg_max;
  w.trend_stat = config.trend_stat;
  w.bars_follow = config.bars_follow;
  w.xyz_yaw = config.xyz_yaw;
  w.xyz_pitch = config.xyz_pitch;
  w.xyz_zoom = config.xyz_zoom;
  w.xyz_persp = config.xyz_persp;
  w.xyz_connect = config.xyz_connect;
  w.xyz_follow = config.xyz_follow;
  ++next_id;
  return w;
}

WindowConfig window_to_config(const PlotWindow& w, const Dataset& ds) {
  WindowConfig c;
  c.title = w.title;
  c.y_layout = w.y_layout;
  for (const PlotCurve& p : w.curves) c.curves.push_back(curve_to_config(p, ds));
  c.kind = w.kind;
  c.rect = w.placement;
  c.area_heights = w.area_heights;
  for (const PlotCurve& p : w.xy_x_curves) c.xy_x_curves.push_back(curve_to_config(p, ds));
  c.cursor_mode = w.cursor_mode;
  c.value_mode = w.value_mode;
  c.step_ms = w.step_ms;
  c.snap_auto = w.snap_auto;
  c.show_minmax = w.show_minmax;
  c.fx3d = w.fx3d;
  c.fx3d_yaw = w.fx3d_yaw;
  c.fx3d_pitch = w.fx3d_pitch;
  c.fx3d_zoom = w.fx3d_zoom;
  c.xy_mode = w.xy_mode;
  c.xy_points = w.xy_points;
  c.xy_marker = w.xy_marker;
  c.xy_point_radius = w.xy_point_radius;
  c.xy_point_filled = w.xy_point_filled;
  c.table_hz = w.table_hz;
  c.hist_bins = w.hist_bins;
  c.hist_percent = w.hist_percent;
  c.hist_overlay = w.hist_overlay;
  c.hist_follow = w.hist_follow;
  c.psd_nfft = w.psd_nfft;
  c.psd_db = w.psd_db;
  c.psd_window = w.psd_window;
  c.psd_follow = w.psd_follow;
  c.rain_nfft = w.rain_nfft;
  c.rain_db = w.rain_db;
  c.rain_follow = w.rain_follow;
  c.gg_follow = w.gg_follow;
  c.gg_max = w.gg_max;
  c.trend_stat = w.trend_stat;
  c.bars_follow = w.bars_follow;
  c.xyz_yaw = w.xyz_yaw;
  c.xyz_pitch = w.xyz_pitch;
  c.xyz_zoom = w.xyz_zoom;
  c.xyz_persp = w.xyz_persp;
  c.xyz_connect = w.xyz_connect;
  c.xyz_follow = w.xyz_follow;
  return c;
}

// ---- GPS map ---------------------------------------------------------------------------------

void refit_map_view(MapView& map, const Dataset& ds) {
  map.track.clear();
  const auto find = [&ds](const std::string& n) -> const Channel* {
    for (const Channel& c : ds.channels)
      if (c.name == n) return &c;
    return nullptr;
  };
  const Channel* lat = find(map.lat_channel);
  const Channel* lng = find(map.lng_channel);
  if (!lat || !lng) return;
  const std::size_t n = std::min(lat->values.size(), lng->values.size());
  for (std::size_t i = 0; i < n; ++i)
    if (std::isfinite(lat->values[i]) && std::isfinite(lng->values[i]) &&
        (lat->values[i] != 0.0 || lng->values[i] != 0.0))
      map.track.push_back({lat->values[i], lng->values[i]});
}

std::optional<MapView> new_map_view(const Dataset& ds, std::uint64_t id, const std::string& lat,
                                    const std::string& lng) {
  MapView m;
  m.id = id;
  m.lat_channel = lat;
  m.lng_channel = lng;
  refit_map_view(m, ds);
  if (m.track.empty()) return std::nullopt;
  return m;
}

RenderView new_render_view() { return RenderView{}; }

// ---- BRX, open dispatch, fusion defaults -----------------------------------------------------

#if !__has_include("data/brx.h")
Result<BrxFile> read_brx(const std::filesystem::path&) {
  return fail(tr("Lecteur BRX indisponible.", "BRX reader unavailable."));
}
Result<void> write_brx(const std::filesystem::path&, const Dataset&, const LapConfig&,
                       const std::vector<AliasConfig>&) {
  return fail(tr("Écriture BRX indisponible.", "BRX writer unavailable."));
}
#endif

}  // namespace tv
