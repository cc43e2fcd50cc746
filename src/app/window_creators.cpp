/*
 * Builds analysis windows from the channels a recording has and appends them to App's window list,
 * which belongs to the active tab. The kind creators look up a title and default channels in the
 * kinds table, turn the channels into curves and pass them to add_window, which numbers the
 * window. The GPS layout prepares its windows and map first, then opens a tab and places them in
 * it. Both paths draw ids from `next_window_id` and must leave it past the last one used.
 */
#include "app/window_creators.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/tabs.h"
#include "base/lang.h"
#include "geo/map_view.h"
#include "instruments/instrument_kind.h"
#include "platform/plot_theme.h"

namespace tv {

CurveColor palette_colour(std::size_t n) {
  // Eight entries, then round again: curve 8 has the colour of curve 0.
  const Rgba c = theme_colors().palette[n % 8];
  return CurveColor{c.r, c.g, c.b, c.a};
}

std::vector<PlotCurve> curves_for_channels(const Dataset& ds,
                                           std::span<const std::string_view> names) {
  std::vector<PlotCurve> out;
  // The colour index is the number of curves made so far, so a missing channel uses up no colour:
  // if only the second name exists, its curve takes entry 0.
  for (std::string_view n : names)
    if (const auto idx = find_channel(ds, n))
      out.push_back(new_plot_curve(ds, *idx, palette_colour(out.size())));
  return out;
}

namespace {

std::string numbered_title(std::string_view label, std::uint64_t id) {
  return fmt::format("{} — #{}", label, id);
}

void add_window(App& app, WindowKind kind, const std::string& label,
                std::vector<PlotCurve> curves) {
  // The same id goes into the window and its title, and the counter moves on only once the window
  // is in the list.
  const std::uint64_t id = app.next_window_id;
  PlotWindow w = new_plot_window(id, numbered_title(label, id), std::move(curves),
                                 YLayout{YLayout::Kind::Overlay});
  w.kind = kind;
  app.windows.push_back(std::move(w));
  app.next_window_id += 1;
}

}  // namespace

void add_instrument_window(App& app, WindowKind kind, const std::string& label) {
  if (!app.dataset) return;
  add_window(app, kind, label, {});
}

void add_kind_window(App& app, WindowKind kind) {
  const Dataset* ds = app.source();
  if (!ds) return;
  const InstrumentKind& row = instrument_kind(kind);
  std::vector<PlotCurve> curves;
  const bool all_exist =
      std::all_of(row.default_channels.begin(), row.default_channels.end(),
                  [&](const char* n) { return find_channel(*ds, n).has_value(); });
  // All or nothing: one missing default channel leaves the window without curves rather than with
  // a partial set.
  if (!row.default_channels.empty() && all_exist) {
    std::vector<std::string_view> names(row.default_channels.begin(), row.default_channels.end());
    curves = curves_for_channels(*ds, names);
  }
  add_window(app, kind, row.title.text(), std::move(curves));
}

void add_xy_window(App& app) { add_kind_window(app, WindowKind::Xy); }
void add_xyz_window(App& app) { add_kind_window(app, WindowKind::Xyz); }
void add_numeric_table_window(App& app) { add_kind_window(app, WindowKind::Table); }
void add_histogram_window(App& app) { add_kind_window(app, WindowKind::Histogram); }
void add_psd_window(App& app) { add_kind_window(app, WindowKind::Psd); }
void add_rainfall_window(App& app) { add_kind_window(app, WindowKind::Rainfall); }
void add_gg_window(App& app) { add_kind_window(app, WindowKind::Gg); }

void add_gps_layout_tab(App& app) {
  if (!app.source()) return;
  const Dataset& ds = *app.source();  // the lap-selection view when laps are selected
  // Only these five channels open the layout; a recording with just `altitude` or `fused_speed`
  // gets the status message.
  bool any = false;
  for (std::string_view n : {"gps_lat", "gps_lng", "gps_speed_kmh", "gps_alt", "gps_course"})
    any = any || find_channel(ds, n).has_value();
  if (!any) {
    app.status =
        tr("Aucun canal GPS (gps_*) dans ce fichier.", "No GPS channels (gps_*) in this file.");
    return;
  }
  struct Group {
    const char* fr;
    const char* en;
    std::vector<std::string_view> channels;
  };
  const Group groups[] = {
      {"Vitesse GPS", "GPS speed", {"gps_speed_kmh", "fused_speed"}},
      {"Cap GPS", "GPS course", {"gps_course", "fused_yaw"}},
      {"Altitude", "Altitude", {"gps_alt", "altitude", "fused_alt"}},
      {"État du fix GPS",
       "GPS fix status",
       {"gps_valid", "gps_sats", "gps_hdop", "gps_speed_valid"}},
  };
  // Ids are counted locally and written back at the end. From 10 with three groups present, the
  // windows take 10 to 12, the map is given 13 and the next free id is 14.
  std::uint64_t id = app.next_window_id;
  std::vector<PlotWindow> windows;
  for (const Group& g : groups) {
    std::vector<PlotCurve> curves = curves_for_channels(ds, g.channels);
    // A group with no channel in the recording makes no window and uses no id.
    if (curves.empty()) continue;
    if (curves.size() == 1) settle_curve_values(curves[0], ds);  // its range makes the scale
    // A lone curve gets a fixed scale over its own range, several get a lane each. This is worked
    // out before the curves are moved into the window.
    const YLayout layout = curves.size() == 1
                               ? YLayout::shared_fixed(curves[0].value_min, curves[0].value_max)
                               : YLayout{YLayout::Kind::Lanes};
    PlotWindow w =
        new_plot_window(id, numbered_title(tr(g.fr, g.en), id), std::move(curves), layout);
    w.kind = WindowKind::Time;
    windows.push_back(std::move(w));
    ++id;
  }
  std::optional<MapView> map = new_default_map_view(ds, id);
  // add_panel stashes the previous tab's windows and map and leaves App empty, so the new ones can
  // be assigned only after it.
  add_panel(app);
  app.tabs[app.active_tab].name = "GPS";
  app.windows = std::move(windows);
  app.map = std::move(map);
  app.next_window_id = id + 1;
  app.tile_frames = 3;
}

}  // namespace tv
