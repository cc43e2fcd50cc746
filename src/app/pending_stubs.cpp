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

PlotWindow new_plot_window(std::uint64_t id, std::string title, std::vector<PlotCurve> curves,
                           YLayout y_layout) {
  PlotWindow w;
  w.id = id;
  w.title = std::move(title);
  w.curves = std::move(curves);
  w.y_layout = y_layout;
  w.settings.area_heights = {1.0f};
  return w;
}

void refresh_curve_values(PlotCurve& curve, const Dataset& ds) {
  curve.display_values.reset();
  curve.value_min = 0.0;
  curve.value_max = 1.0;
  curve.value_mean = 0.0;
  if (curve.channel_index >= ds.channels.size()) return;
  const Channel& ch = ds.channels[curve.channel_index];
  if (ch.cal) {
    std::vector<double> v;
    v.reserve(ch.values.size());
    for (double x : ch.values) v.push_back(ch.cal->offset + ch.cal->scale * x);
    curve.display_values = std::move(v);
  }
  const std::vector<double>& vals = curve.display_values ? *curve.display_values : ch.values;
  double lo = INFINITY, hi = -INFINITY, sum = 0.0;
  std::size_t n = 0;
  for (double x : vals) {
    if (!std::isfinite(x)) continue;
    lo = std::min(lo, x);
    hi = std::max(hi, x);
    sum += x;
    ++n;
  }
  if (n && lo < hi) {
    curve.value_min = lo;
    curve.value_max = hi;
  }
  curve.value_mean = n ? sum / static_cast<double>(n) : 0.0;
}

std::optional<PlotCurve> curve_from_config(const CurveConfig& c, const Dataset& ds) {
  for (std::size_t i = 0; i < ds.channels.size(); ++i) {
    if (ds.channels[i].name != c.channel) continue;
    PlotCurve p;
    p.channel_index = i;
    p.color = c.color;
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
    refresh_curve_values(p, ds);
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

std::optional<PlotWindow> window_from_config(const WindowConfig& config, const Dataset& ds,
                                             std::uint64_t& next_id) {
  auto resolve = [&ds](const std::vector<CurveConfig>& in) {
    std::vector<PlotCurve> out;
    for (const CurveConfig& c : in)
      if (auto p = curve_from_config(c, ds)) out.push_back(std::move(*p));
    return out;
  };
  std::vector<PlotCurve> curves = resolve(config.curves);
  if (curves.empty() && (config.kind == WindowKind::Time || config.kind == WindowKind::Xy ||
                         config.kind == WindowKind::Table))
    return std::nullopt;
  PlotWindow w = new_plot_window(next_id, config.title, std::move(curves), config.y_layout);
  w.kind = config.kind;
  w.settings = config;
  w.settings.curves.clear();
  w.settings.xy_x_curves.clear();
  if (config.area_heights.empty()) w.settings.area_heights = {1.0f};
  w.layout_rect = config.rect;
  w.xy_x_curves = resolve(config.xy_x_curves);
  ++next_id;
  return w;
}

WindowConfig window_to_config(const PlotWindow& w, const Dataset& ds) {
  WindowConfig c = w.settings;
  c.title = w.title;
  c.y_layout = w.y_layout;
  c.kind = w.kind;
  c.rect = w.placement;
  c.curves.clear();
  for (const PlotCurve& p : w.curves) c.curves.push_back(curve_to_config(p, ds));
  c.xy_x_curves.clear();
  for (const PlotCurve& p : w.xy_x_curves) c.xy_x_curves.push_back(curve_to_config(p, ds));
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

#if !__has_include("data/open.h")
Result<Dataset> load_dataset_by_extension(const std::filesystem::path& path) {
  const std::string ext = path.extension().string();
  const std::string e = ext.empty() ? "" : ext.substr(1);
  if (ascii_iequals(e, "ld")) return read_motec_ld(path);
  if (ascii_iequals(e, "pds")) return read_pds(path);
  if (ascii_iequals(e, "mat")) return read_mat_file(path);
  if (ascii_iequals(e, "zip")) return read_mat_in_zip(path);
  if (ascii_iequals(e, "brx")) {
    auto b = read_brx(path);
    if (!b) return fail(b.error());
    return std::move(b->dataset);
  }
  return read_csv_capture(path);
}
#endif

#if !__has_include("fusion/fusion.h")
FusionConfig default_fusion_config(const Dataset&) { return FusionConfig{}; }
#endif

}  // namespace tv
