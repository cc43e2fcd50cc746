// The gauges: one 240° dial per curve with its value at the cursor, the dials in a near-square
// grid filling the window.
#include <imgui.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/lang.h"
#include "compute/cursor_readouts.h"
#include "editors/curve_menu.h"
#include "editors/hints.h"
#include "editors/small_editors.h"
#include "instruments/cursor_readout.h"
#include "instruments/instrument_kind.h"
#include "instruments/miniature.h"
#include "platform/colour.h"
#include "platform/plot_theme.h"
#include "plot_model/ranges.h"
#include "plot/time_plot_draw.h"

namespace tv {

namespace {

// Spread over a dial of 240°, 40 steps make segments of 6° each, short enough to look round.
constexpr int kArcSteps = 40;

// Angles are in radians and turn anticlockwise. The sine is subtracted because screen y grows
// downwards.
ImVec2 polar(double cx, double cy, double radius, double angle) {
  return ImVec2(static_cast<float>(cx + radius * std::cos(angle)),
                static_cast<float>(cy - radius * std::sin(angle)));
}

// Draws an open line, and nothing for fewer than two points.
void polyline(ImDrawList* dl, const std::vector<PlotPoint>& pts, std::uint32_t colour,
              float width) {
  std::vector<ImVec2> v;
  v.reserve(pts.size());
  for (const PlotPoint& p : pts) v.emplace_back(p.x, p.y);
  if (v.size() >= 2) dl->AddPolyline(v.data(), static_cast<int>(v.size()), colour, 0, width);
}

void gauges_settings_ui(PlotWindow& w, const Dataset& ds, const ScreenRect&) {
  small_dim_text(tr("Jauges", "Gauges"));
  dim_text(tr("Plage du cadran = min/max du canal (ou échelle fixe de la courbe).",
              "Dial range = channel min/max (or the curve's fixed scale)."));
  ImGui::Separator();
  channels_list_section(w, ds);
}

// Draws the full track first, then the coloured part up to the value, the ticks, the end labels,
// the needle and the hub. The coloured arc has to follow the track, as both have the same radius
// and width.
void draw_dial(ImDrawList* dl, const PlotCurve& c, const Dataset& ds, const GaugeGrid& g,
               const GaugeGrid::Cell& cell, double cursor, const ThemeColors& theme) {
  const auto [lo, hi] = readout_scale(c.y_mode, c.value_min, c.value_max);
  const double v = readout_value(c, ds, cursor);
  const double r = g.radius, cx = cell.cx, cy = cell.cy;
  const Rgba colour = curve_rgba(c);
  const std::uint32_t muted = to_u32(theme.muted);
  const PlotPoint centre{static_cast<float>(cx), static_cast<float>(cy)};
  polyline(dl, gauge_arc_points(centre, static_cast<float>(r), 0, kArcSteps),
           to_u32(theme.grid_major), 5.0f);
  // The share of the scale the value has reached: 5 on a scale from 0 to 20 gives 0.25.
  double p = (v - lo) / (hi - lo);
  // NaN has to be caught first, since std::clamp passes it through. A value outside the scale
  // stops at the nearer end.
  p = std::isnan(p) ? 0.0 : std::clamp(p, 0.0, 1.0);
  if (std::isfinite(v)) {
    // The coloured arc uses the same number of steps, squeezed into the reached share: with p =
    // 0.25, step 20 of 40 lies at 0.125 of the dial.
    const auto arc = gauge_arc_collect(0, kArcSteps, [&](int j) {
      const double f = std::clamp(p * j / kArcSteps, 0.0, 1.0);
      const ImVec2 q = polar(cx, cy, r, gauge_angle(f));
      return PlotPoint{q.x, q.y};
    });
    polyline(dl, arc, to_u32(scale_colour(colour, 0.9f)), 5.0f);
  }
  // Ticks at each quarter of the scale, kept inside the track from 9 to 3 px short of the radius.
  for (double t : {0.0, 0.25, 0.5, 0.75, 1.0})
    dl->AddLine(polar(cx, cy, r - 9.0, gauge_angle(t)), polar(cx, cy, r - 3.0, gauge_angle(t)),
                muted, 1.4f);
  // Both end labels use the same number of decimals, worked out from the two ends together.
  const int d = gauge_end_decimals(lo, hi);
  // The labels are centred 11 px outside the track, at the angles where it begins and ends.
  const ImVec2 lo_at = polar(cx, cy, r + 11.0, gauge_angle(0.0));
  const ImVec2 hi_at = polar(cx, cy, r + 11.0, gauge_angle(1.0));
  readout_text(dl, 10.0f, true, lo_at.x, lo_at.y, 0.5f, 0.5f, muted, fmt::format("{:.{}f}", lo, d));
  readout_text(dl, 10.0f, true, hi_at.x, hi_at.y, 0.5f, 0.5f, muted, fmt::format("{:.{}f}", hi, d));
  if (std::isfinite(v)) {
    // The needle uses the clamped share, so it rests at an end of the dial when the value is
    // beyond the scale, while the text below still gives the true number.
    const double a = gauge_angle(p);
    // Adding half a turn puts the needle's tail behind the centre, by 12% of the radius.
    dl->AddLine(polar(cx, cy, 0.12 * r, a + std::numbers::pi), polar(cx, cy, r - 12.0, a),
                to_u32(theme.accent), 2.4f);
  }
  // Drawn after the needle to cover the point where it crosses the centre.
  dl->AddCircleFilled(ImVec2(centre.x, centre.y), 3.5f, muted);
  readout_text(dl, 11.5f, false, centre.x, static_cast<float>(cell.top + 3.0), 0.5f, 0.0f,
               to_u32(colour), curve_label(c, ds));
  readout_text(dl, 12.5f, true, centre.x, static_cast<float>(cy + 0.55 * r), 0.5f, 0.5f,
               to_u32(colour), value_with_unit(v, readout_unit(c, ds)));
}

}  // namespace

void gauges_ui(const BodyContext& ctx) {
  PlotWindow& w = ctx.window;
  const Dataset& ds = ctx.ds;
  if (w.curves.empty()) {
    centered_hint(tr("Glissez des canaux ici : un cadran par canal (valeur au curseur).",
                     "Drop channels here: one gauge per channel (value at cursor)."));
    return;
  }
  const ReadoutArea area = readout_area("gauge_bg", w.id);
  const ScreenRect& r = area.rect;
  const ThemeColors& theme = theme_colors();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The grid holds one radius for all the dials, so they have the same size whatever their curves
  // show.
  const GaugeGrid g = gauge_grid(w.curves.size(), r.width(), r.height());
  for (std::size_t i = 0; i < w.curves.size(); ++i)
    draw_dial(dl, w.curves[i], ds, g, g.cell(i, r.x0, r.y0), ctx.cursor, theme);
  // Comes after the dials are drawn, because the menu may alter the curve list.
  readout_menu(area, w, [&] { gauges_settings_ui(w, ds, r); });
}

// The card of the window carousel.
void gauges_miniature(const Miniature& m) {
  using namespace miniature;
  const ImRect& r = m.r;
  // The dial is open at the bottom, so its centre is moved down by 12% of the height to make it
  // look centred.
  const ImVec2 g(r.GetCenter().x, r.GetCenter().y + 0.12f * r.GetHeight());
  const float rad = 0.4f * std::min(r.GetWidth(), r.GetHeight());
  std::vector<ImVec2> arc;
  for (const PlotPoint& p : gauge_arc_points(PlotPoint{g.x, g.y}, rad, 0, 40)) arc.emplace_back(p.x, p.y);
  // With flags 0 the line is left open; closing it would join the two ends of the arc.
  m.dl->AddPolyline(arc.data(), static_cast<int>(arc.size()), col(m.tc.muted), 0, 3.0f);
  // The needle's position in radians while the window has no curve.
  double angle = 2.115339;
  ImU32 needle = col(m.tc.accent);
  if (!m.w.curves.empty()) {
    const PlotCurve& c = m.w.curves.front();
    const double v = value_at_cursor(c, m.ds, m.cursor);
    // A value that is not finite puts the needle at the start of the dial.
    const float f = std::isfinite(v) ? clamp01(frac(v, range_of(c, 0.0, 1.0))) : 0.0f;
    // From 210° at the start, clockwise over 240°: f = 0.5 gives 90°, straight up, and f = 1 gives
    // -30°.
    angle = (210.0 - 240.0 * f) * M_PI / 180.0;
    needle = col(c.color);
  }
  m.dl->AddLine(g, ImVec2(g.x + 0.8f * rad * static_cast<float>(std::cos(angle)),
                          g.y - 0.8f * rad * static_cast<float>(std::sin(angle))),
                needle, 2.0f);
  m.dl->AddCircleFilled(g, 2.5f, col(m.tc.muted));
}

}  // namespace tv
