// The workspace as a layout record and back. A layout is outside input (Layout ▸ Load… takes
// any file): every number read from it is brought into range before it is used.
#include "app/layout_apply.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "app/aliases.h"
#include "app/channel_change.h"
#include "app/laps.h"
#include "app/tabs.h"
#include "base/lang.h"
#include "base/utf.h"
#include "compute/vchan.h"
#include "instruments/instrument_kind.h"
#include "plot_model/plot_window_config.h"

namespace tv {

namespace {

TabConfig tab_to_config(const std::string& name, const std::vector<PlotWindow>& windows,
                        const std::optional<MapView>& map, const Dataset& ds) {
  TabConfig t;
  t.name = name;
  t.windows.reserve(windows.size());
  for (const PlotWindow& w : windows) t.windows.push_back(window_to_config(w, ds));
  t.map_open = map.has_value();
  if (map) {
    // A map not placed yet keeps the rectangle its layout gave it.
    t.map_rect = map->rect ? map->rect : map->pending_rect;
    t.map_lat = map->lat_name;
    t.map_lng = map->lng_name;
  }
  return t;
}

float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }
double finite_or(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

// A rectangle of fractions of the central area: finite, inside [0, 1], not degenerate.
std::optional<RectFrac> sane_rect(const std::optional<RectFrac>& r) {
  if (!r) return std::nullopt;
  for (float v : *r)
    if (!std::isfinite(v)) return std::nullopt;
  RectFrac out = *r;
  out[0] = std::clamp(out[0], 0.0f, 0.95f);
  out[1] = std::clamp(out[1], 0.0f, 0.95f);
  out[2] = std::clamp(out[2], 0.05f, 1.0f - out[0]);
  out[3] = std::clamp(out[3], 0.05f, 1.0f - out[1]);
  return out;
}

void sanitize_curve(CurveConfig& c) {
  static const CurveSettings d;  // the defaults stand in for values that are not numbers
  c.shift_x = finite_or(c.shift_x, d.shift_x);
  c.man_top = d.man_band_limits.clamp(c.man_top, d.man_top);
  c.man_bottom = d.man_band_limits.clamp(c.man_bottom, d.man_bottom);
  if (c.y_mode.kind == CurveYMode::Kind::Fixed &&
      !(std::isfinite(c.y_mode.min) && std::isfinite(c.y_mode.max)))
    c.y_mode = CurveYMode::fixed(0.0, 1.0);
  if (c.best_fit) c.best_fit = std::min(*c.best_fit, d.best_fit_max);
  if (c.filter.kind != Filter::Kind::None && !(std::isfinite(c.filter.param)))
    c.filter = Filter::none();
}

}  // namespace

// Every size, count and coordinate of a window record kept within what the windows can
// draw and allocate.
void sanitize_window_config(WindowConfig& w) {
  static const WindowSettings d;  // the defaults stand in for values that are not numbers
  for (CurveConfig& c : w.curves) sanitize_curve(c);
  for (CurveConfig& c : w.xy_x_curves) sanitize_curve(c);
  w.rect = sane_rect(w.rect);
  if (w.y_layout.kind == YLayout::Kind::SharedFixed &&
      !(std::isfinite(w.y_layout.min) && std::isfinite(w.y_layout.max)))
    w.y_layout = YLayout::shared_fixed(0.0, 1.0);
  w.step_ms = d.step_ms_limits.clamp(w.step_ms, d.step_ms);
  if (w.area_heights.size() > w.max_areas) w.area_heights.resize(w.max_areas);
  for (float& h : w.area_heights) h = w.area_height_limits.clamp(h, 1.0f);
  w.fx3d_yaw = finite_or(w.fx3d_yaw, d.fx3d_yaw);
  w.fx3d_pitch = finite_or(w.fx3d_pitch, d.fx3d_pitch);
  w.fx3d_zoom = d.fx3d_zoom_limits.clamp(w.fx3d_zoom, d.fx3d_zoom);
  w.xy_point_radius = d.xy_point_radius_limits.clamp(w.xy_point_radius, d.xy_point_radius);
  w.table_hz = d.table_hz_limits.clamp(w.table_hz, d.table_hz);
  w.hist_bins = d.hist_bins_limits.clamp(w.hist_bins, d.hist_bins);
  w.psd_nfft = d.psd_nfft_limits.clamp(w.psd_nfft, d.psd_nfft);
  w.rain_nfft = d.rain_nfft_limits.clamp(w.rain_nfft, d.rain_nfft);
  w.rain_db = d.rain_db_limits.clamp(w.rain_db, d.rain_db);
  w.gg_max = d.gg_max_limits.clamp(w.gg_max, d.gg_max);
  w.xyz_yaw = finite_or(w.xyz_yaw, d.xyz_yaw);
  w.xyz_pitch = finite_or(w.xyz_pitch, d.xyz_pitch);
  w.xyz_zoom = d.xyz_zoom_limits.clamp(w.xyz_zoom, d.xyz_zoom);
}

LayoutConfig build_layout_config(const App& app) {
  LayoutConfig out;
  out.touch_zoom = 0.0f;
  if (!app.dataset) return out;
  const Dataset& ds = *app.dataset;

  out.tabs.reserve(app.tabs.size());
  for (std::size_t i = 0; i < app.tabs.size(); ++i) {
    const Tab& t = app.tabs[i];
    if (i == app.active_tab)
      out.tabs.push_back(tab_to_config(t.name, app.windows, app.map, ds));
    else
      out.tabs.push_back(tab_to_config(t.name, t.windows, t.map, ds));
  }
  out.active_tab = app.active_tab;
  out.mode = app.mode;
  out.lang = app.lang == 1 ? Lang::En : Lang::Fr;
  out.theme = app.theme;
  out.fusion = app.fusion;
  for (const Channel& c : ds.channels) {
    if (c.cal) out.channel_cals.push_back({c.name, c.cal->scale, c.cal->offset, c.cal->unit});
    if (!c.filter.is_none()) out.channel_filters.push_back({c.name, c.filter});
    if (c.formula) out.virtual_channels.push_back({c.name, *c.formula});
  }
  out.maptiler_key = app.maptiler_key;
  out.laps = LapConfig{};
  out.channel_sort_az = app.channel_sort_az;
  out.touch_mode = app.touch_mode;
  out.touch_zoom = app.touch_zoom;
  out.aliases = app.aliases;
  // std::map already orders by channel name, byte by byte.
  for (const auto& [channel, description] : app.glossary)
    if (!trim_unicode(description).empty()) out.glossary.push_back({channel, description});
  return out;
}

namespace {

// The layout's channel settings and formulas, as one channel change with the aliases: the
// formulas are computed once, and the windows built after it find every channel they show.
void apply_layout_channels(App& app, const LayoutConfig& layout, bool keep_recording_settings) {
  ChannelChange change = alias_channel_change(app);
  Dataset& ds = *app.dataset;

  // The layout's calibration and filter of a channel replace its own; without one the channel
  // has none, unless the recording's own settings are kept.
  std::map<std::string, const ChannelCalConfig*> cals;
  for (const ChannelCalConfig& cc : layout.channel_cals) cals.emplace(cc.channel, &cc);
  std::map<std::string, const ChannelFilterConfig*> filters;
  for (const ChannelFilterConfig& f : layout.channel_filters) filters.emplace(f.channel, &f);
  auto settle = [&](Channel& c) {
    if (auto it = cals.find(c.name); it != cals.end())
      c.cal = ChannelCal{finite_or(it->second->scale, 1.0), finite_or(it->second->offset, 0.0),
                         it->second->unit};
    else if (!keep_recording_settings)
      c.cal.reset();
    if (auto it = filters.find(c.name); it != filters.end())
      c.filter = std::isfinite(it->second->filter.param) ? it->second->filter : Filter::none();
    else if (!keep_recording_settings)
      c.filter = Filter::none();
  };
  for (Channel& c : ds.channels) settle(c);
  for (Channel& c : change.added) settle(c);

  // The layout's formulas take the place of the current ones.
  std::set<std::string> named;
  for (const VirtualChannelConfig& v : layout.virtual_channels) named.insert(v.channel);
  if (!keep_recording_settings)
    for (const Channel& c : ds.channels) {
      if (!c.formula || named.count(c.name)) continue;
      if (made_by_formula(c)) {
        change.removed.push_back(c.name);
        continue;
      }
      // A recorded channel that carried a formula gets its own values back.
      Channel own = c;
      own.formula.reset();
      if (c.before_formula) {
        own.values = c.before_formula->values;
        own.time = c.before_formula->time;
      }
      own.before_formula.reset();
      change.replaced.emplace_back(c.name, std::move(own));
    }
  std::set<std::string> done;
  for (const VirtualChannelConfig& v : layout.virtual_channels) {
    if (v.channel.empty() || !done.insert(v.channel).second) continue;
    if (const Channel* old = find_exact_channel(ds, v.channel); old && old->formula) {
      Channel edited = *old;  // keeps the values it had before its formula
      edited.formula = v.formula;
      change.replaced.emplace_back(v.channel, std::move(edited));
      continue;
    }
    Channel c = make_virtual_channel(v.channel, v.formula, "");
    settle(c);
    change.added.push_back(std::move(c));  // refused, with a word, when the name is taken
  }
  apply_channel_change(app, std::move(change));
}

}  // namespace

void apply_layout_config(App& app, const LayoutConfig& layout, bool keep_recording_settings) {
  if (!layout.aliases.empty()) app.aliases = layout.aliases;
  if (!layout.glossary.empty()) {
    app.glossary.clear();
    for (const GlossaryEntry& e : layout.glossary) app.glossary[e.channel] = e.description;
  }
  if (!app.dataset) return;
  apply_layout_channels(app, layout, keep_recording_settings);
  const Dataset& ds = *app.dataset;

  std::uint64_t counter = 0;
  std::vector<Tab> tabs;
  auto build_tab = [&](const TabConfig& tc, std::size_t position) {
    Tab tab;
    tab.name = trim_unicode(tc.name).empty() ? panel_name(position) : tc.name;
    for (const WindowConfig& wc : tc.windows) {
      WindowConfig clean = wc;
      sanitize_window_config(clean);
      if (auto w = window_from_config(clean, ds, counter, instrument_kind(clean.kind).needs_curves))
        tab.windows.push_back(std::move(*w));
    }
    if (tc.map_open) {
      auto channel_for = [&ds](const std::optional<std::string>& saved, const char* standard) {
        if (saved) return *saved;
        if (auto i = find_channel(ds, standard)) return ds.channels[*i].name;
        return std::string(standard);
      };
      const std::string lat = channel_for(tc.map_lat, "gps_lat");
      const std::string lng = channel_for(tc.map_lng, "gps_lng");
      MapView m = new_map_view(ds, counter, lat, lng);
      ++counter;
      m.pending_rect = sane_rect(tc.map_rect);
      tab.map = std::move(m);
    }
    tabs.push_back(std::move(tab));
  };
  for (std::size_t i = 0; i < layout.tabs.size(); ++i) build_tab(layout.tabs[i], i + 1);
  if (layout.tabs.empty()) {
    TabConfig single;
    single.name = panel_name(1);
    single.windows = layout.windows;
    single.map_open = layout.map_open;
    build_tab(single, 1);
  }
  app.next_window_id = counter;

  const std::size_t active =
      static_cast<std::size_t>(std::min<std::uint64_t>(layout.active_tab, tabs.size() - 1));
  app.active_tab = active;
  app.windows = std::move(tabs[active].windows);
  tabs[active].windows.clear();
  app.map = std::move(tabs[active].map);
  tabs[active].map.reset();
  app.tabs = std::move(tabs);
  app.renaming_tab.reset();

  app.mode = layout.mode;
  if (layout.fusion) app.fusion = layout.fusion;
  if (!layout.maptiler_key.empty()) app.maptiler_key = layout.maptiler_key;
  app.channel_sort_az = layout.channel_sort_az;
  app.touch_mode = layout.touch_mode;
  app.touch_zoom = layout.touch_zoom_limits.clamp(layout.touch_zoom, LayoutConfig{}.touch_zoom);
  recompute_laps(app);
}

}  // namespace tv
