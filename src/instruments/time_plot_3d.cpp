// The time window in 3D planes: every visible curve on a vertical plane of its own, the planes
// one behind the other, seen in an orthographic view turned by dragging and zoomed by the wheel.
#include "instruments/time_plot_3d.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "base/lang.h"
#include "compute/scatter.h"
#include "instruments/instrument_bodies.h"
#include "instruments/scene_draw.h"
#include "platform/fonts.h"
#include "platform/input.h"
#include "platform/plot_theme.h"
#include "editors/number_input.h"
#include "plot_model/ranges.h"
#include "plot/time_plot_draw.h"

namespace tv {
namespace {

ImU32 u32(Rgba c) { return to_u32(c); }
Rgba with_alpha(Rgba c, std::uint8_t a) { return Rgba{c.r, c.g, c.b, a}; }

// Two views into the dataset or the curve; it owns nothing, so it must not outlive them.
struct Series {
  std::span<const double> times;
  std::span<const double> values;
};

// The curve's display values win over the channel's raw ones. When the channel is missing, the
// master time is paired with the display values, or with an empty span if there are none.
Series series_of(const PlotCurve& c, const Dataset& ds) {
  const std::span<const double> shown =
      c.display_values ? std::span<const double>(*c.display_values) : std::span<const double>();
  if (c.channel_index >= ds.channels.size()) return {ds.time, shown};
  const Channel& ch = ds.channels[c.channel_index];
  return {ds.channel_time(ch), c.display_values ? shown : std::span<const double>(ch.values)};
}

ImVec2 iv(GgPoint p) { return ImVec2(p.x, p.y); }

}  // namespace

std::vector<std::size_t> time3d_curve_points(const std::vector<PlotCurve>& curves,
                                             std::size_t first, std::size_t last) {
  std::vector<std::size_t> out;
  out.reserve(4);
  // `last` is cut to the number of curves, so a caller may pass a larger one.
  for (std::size_t i = first; i < std::min(last, curves.size()); ++i)
    if (!curves[i].hidden) out.push_back(i);
  return out;
}

std::pair<bool, bool> time_plot_3d_keys() {
  const ImGuiIO& io = ImGui::GetIO();
  if (io.KeyCtrl || io.KeyShift || io.KeyAlt || io.KeySuper) return {false, false};
  FrameInput& in = frame_input();
  const bool down = in.take_key(ImGui::GetKeyIndex(ImGuiKey_PageDown), true);
  const bool up = in.take_key(ImGui::GetKeyIndex(ImGuiKey_PageUp), true);
  return {down, up};
}

void plot3d_settings_ui(std::vector<PlotCurve>& curves, bool& fx3d, float& yaw, float& pitch,
                        float& zoom, std::uint64_t& front, std::span<const std::size_t> visible,
                        const Dataset& ds) {
  ImGui::TextUnformatted(tr("Vue 3D (plans par courbe)", "3D view (per-curve planes)"));
  ImGui::Checkbox(tr("Vue 3D active", "3D view enabled"), &fx3d);
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", tr("Décocher pour revenir au tracé 2D classique",
                               "Uncheck to return to the classic 2D plot"));
  const std::size_t n = visible.size();
  // Besides hiding a pointless choice, n >= 2 keeps `front % n` below from dividing by zero.
  if (n >= 2 && ImGui::BeginMenu(tr("Courbe au premier plan", "Front curve"))) {
    for (std::size_t i = 0; i < n; ++i) {
      const PlotCurve& c = curves[visible[i]];
      // ImGui hides what follows "##" but counts it in the ID, so two curves with the same label
      // stay separate entries.
      const std::string label =
          ui_text("\u25cf " + curve_label(c, ds)) + "##front" + std::to_string(i);
      ImGui::PushStyleColor(ImGuiCol_Text, u32(curve_rgba(c)));
      if (ImGui::Selectable(label.c_str(), i == front % n)) {
        // A position in `visible`, not an index in `curves`.
        front = i;
        ImGui::CloseCurrentPopup();
      }
      ImGui::PopStyleColor();
    }
    ImGui::EndMenu();
  }
  if (ImGui::Button(tr("Réinitialiser la vue", "Reset view"))) {
    // The defaults are read from a fresh settings object, so they are not written a second time
    // here.
    const WindowSettings d;
    yaw = d.fx3d_yaw;
    pitch = d.fx3d_pitch;
    zoom = d.fx3d_zoom;
  }
  ImGui::TextUnformatted(tr("Période = zoom des fenêtres temps (axe lié).",
                            "Period = the time windows' linked zoom."));
}

// Input is handled before anything is projected, so a drag, a wheel turn or a key already shows in
// this frame. The planes go from back to front, then come the texts, then the click test, which
// needs the screen points gathered while the front curve was drawn. `cursor` is written by that
// click alone.
void time_plot_3d_ui(PlotWindow& w, const Dataset& ds, double& cursor) {
  const ImGuiIO& io = ImGui::GetIO();
  // 1. The region, its background and its clip.
  const SceneArea area = scene_area("##fx3d_area");
  const ScreenRect rect = area.rect;
  const ImVec2 origin(rect.x0, rect.y0);
  const ImVec2 avail = area.size;
  [[maybe_unused]] const bool hovered = area.hovered, active = area.active;
  [[maybe_unused]] const bool clicked = area.clicked, secondary = area.secondary;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PushClipRect(origin, ImVec2(rect.x1, rect.y1), true);
  paint_plot_background(dl, {rect.x0, rect.y0}, {rect.x1, rect.y1});
  const ThemeColors& theme = theme_colors();

  // 2. Visible curves.
  const std::vector<std::size_t> visible = time3d_curve_points(w.curves, 0, w.curves.size());
  const std::size_t n = visible.size();

  // 3–4. Drag, wheel and keys.
  if (active && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0.0f)) {
    w.fx3d_yaw += io.MouseDelta.x * 0.01f;
    // 100 pixels of drag turn the view by 1 radian, about 57 degrees. The pitch stops at 1.5
    // radians, just short of a right angle (1.571), so the view cannot tip over the top.
    w.fx3d_pitch = std::clamp(w.fx3d_pitch + io.MouseDelta.y * 0.01f, -1.5f, 1.5f);
  }
  if (hovered) {
    // One wheel notch counts as 50 points of scroll.
    const float d = io.MouseWheel * 50.0f;
    // The exponential makes zooming symmetric: one notch gives d = 50 and a factor of exp(0.1),
    // about 1.105, and a notch back divides by the same factor, unless a limit was reached.
    if (d != 0.0f) w.fx3d_zoom = std::clamp(w.fx3d_zoom * std::exp(0.002f * d), 0.3f, 6.0f);
    if (n >= 2) {
      const auto [down, up] = time_plot_3d_keys();
      // The stored front may exceed n after curves were hidden or removed, so it is reduced first:
      // with n = 3 and front = 5, 5 % 3 = 2, and Page Down gives 0. Page Up adds n - 1 instead of
      // subtracting 1, because the value is unsigned.
      if (down) w.fx3d_front = (w.fx3d_front % n + 1) % n;
      if (up) w.fx3d_front = (w.fx3d_front % n + n - 1) % n;
    }
  }

  // 5. Period.
  double m = 0.0, o = 1.0;
  // The linked zoom comes first, then the recording's full span. If neither has a positive length,
  // 0 to 1 stays, so o - m is never zero in the divisions below.
  if (w.followed_period && w.followed_period->second > w.followed_period->first) {
    m = w.followed_period->first;
    o = w.followed_period->second;
  } else if (!ds.time.empty() && ds.time.front() < ds.time.back()) {
    m = ds.time.front();
    o = ds.time.back();
  }

  const Plane3dView view{
      w.fx3d_yaw, w.fx3d_pitch, w.fx3d_zoom, (rect.x0 + rect.x1) * 0.5f, (rect.y0 + rect.y1) * 0.5f,
      avail.x,    avail.y};
  auto proj = [&](float x, float y, float z) { return iv(plane3d_project(view, {x, y, z})); };

  // 6. The empty hint.
  if (n == 0)
    scene_text(dl, 11.0f, ImVec2(view.cx, view.cy), 0.5f, 0.5f, theme.muted,
               tr("Aucune courbe visible — glissez des canaux ici.",
                  "No visible curve — drop channels here."));

  // 7. Cursor.
  const double cc = std::clamp(cursor, m, o);
  // Time runs from -0.6 to 0.6 across a plane: with m = 10 and o = 20, a cursor at 15 gives 0.5 *
  // 1.2 - 0.6 = 0, the middle. The clamp keeps a cursor outside the period on the plane's edge
  // without changing the shared one.
  const float xc = static_cast<float>((cc - m) / (o - m) * 1.2 - 0.6);
  const int time_decimals = span_decimals(o - m);

  // 8. Planes, back to front.
  std::vector<std::pair<ImVec2, double>> front_points;
  // k counts planes from the front, so the loop runs down to 0: the draw list has no depth test,
  // and what is drawn later covers what came before. The decrement inside the test also makes n =
  // 0 run no pass.
  for (std::size_t k = n; k-- > 0;) {
    const PlotCurve& c = w.curves[visible[time3d_curve_at(k, w.fx3d_front, n)]];
    const bool is_front = k == 0;
    const float Y = time3d_depth(k, n);
    const Rgba col = curve_rgba(c);
    // The plane spans -0.6 to 0.6 in x and -0.38 to 0.38 in z. The cursor line, the value dot and
    // the labels use the same limits, so a change here has to be made there too.
    const ImVec2 quad[4] = {proj(-0.6f, Y, -0.38f), proj(0.6f, Y, -0.38f), proj(0.6f, Y, 0.38f),
                            proj(-0.6f, Y, 0.38f)};
    dl->AddConvexPolyFilled(quad, 4, u32(with_alpha(col, is_front ? 20 : 12)));
    dl->AddPolyline(quad, 4, u32(with_alpha(col, is_front ? 150 : 70)), ImDrawFlags_Closed,
                    is_front ? 1.4f : 0.8f);
    const Series s = series_of(c, ds);
    const auto [lo, hi] = time3d_value_range(c.value_min, c.value_max);
    const auto pts = time3d_plane_points(s.times, s.values, c.shift_x, m, o, lo, hi, Y);
    if (pts.size() >= 2) {
      std::vector<ImVec2> line;
      line.reserve(pts.size());
      for (const Time3dPoint& p : pts) {
        line.push_back(proj(p.p.x, p.p.y, p.p.z));
        // The front curve's vertices are kept with their times as targets for the click test in
        // step 10.
        if (is_front) front_points.emplace_back(line.back(), p.t);
      }
      dl->AddPolyline(line.data(), static_cast<int>(line.size()),
                      u32(is_front ? col : scale_colour(col, 0.75f)), 0, is_front ? 2.2f : 1.2f);
    }
    dl->AddLine(proj(xc, Y, -0.38f), proj(xc, Y, 0.38f),
                u32(is_front ? theme.accent : scale_colour(theme.accent, 0.45f)),
                is_front ? 1.6f : 0.9f);
    // The curve is shown moved by shift_x, so the shift is taken off the cursor to get back to the
    // channel's own time.
    const auto v = time3d_value_at(s.times, s.values, cc - c.shift_x);
    if (v && std::isfinite(*v)) {
      // A value outside the range is held at the plane's edge, so its dot never leaves the plane.
      // The middle of the range, 0.5, lands at 0.5 * 0.76 - 0.38 = 0.
      const double yv = std::clamp((*v - lo) / (hi - lo), 0.0, 1.0);
      dl->AddCircleFilled(proj(xc, Y, static_cast<float>(yv * 0.76 - 0.38)), is_front ? 3.4f : 2.2f,
                          u32(theme.accent));
    }
    scene_text(dl, is_front ? 12.0f : 11.0f, proj(-0.6f, Y, 0.43f), 0.0f, 1.0f,
               is_front ? col : scale_colour(col, 0.7f), curve_label(c, ds));
    // The scale and the period's ends are written on the front plane alone; on every plane they
    // would run into each other.
    if (is_front) {
      const int vd = span_decimals(hi - lo);
      scene_text(dl, 11.0f, proj(-0.63f, Y, 0.38f), 1.0f, 0.5f, theme.muted,
                 fmt::format("{:.{}f}", hi, vd));
      scene_text(dl, 11.0f, proj(-0.63f, Y, -0.38f), 1.0f, 0.5f, theme.muted,
                 fmt::format("{:.{}f}", lo, vd));
      scene_text(dl, 11.0f, proj(-0.6f, Y, -0.43f), 0.5f, 0.0f, theme.muted,
                 fmt::format("{:.{}f} s", m, time_decimals));
      scene_text(dl, 11.0f, proj(0.6f, Y, -0.43f), 0.5f, 0.0f, theme.muted,
                 fmt::format("{:.{}f} s", o, time_decimals));
    }
  }

  // 9. Readout list, the front curve first.
  for (std::size_t k = 0; k < n; ++k) {
    // The same depth order as the planes, so line k belongs to plane k. A second loop puts the
    // texts above all the planes.
    const PlotCurve& c = w.curves[visible[time3d_curve_at(k, w.fx3d_front, n)]];
    const Series s = series_of(c, ds);
    const auto v = time3d_value_at(s.times, s.values, cc - c.shift_x);
    std::string line = (k == 0 && n >= 2) ? "\u25b6 " : "";
    line += curve_label(c, ds) + " = ";
    line += v && std::isfinite(*v) ? fmt::format("{:.3f}", *v) : "NaN";
    // The difference from the reference time is added when both values are finite; otherwise the
    // line ends after the value.
    if (w.reference_time && v && std::isfinite(*v)) {
      const auto r = time3d_value_at(s.times, s.values, *w.reference_time - c.shift_x);
      if (r && std::isfinite(*r)) line += fmt::format("  \u0394{:+.3f}", *v - *r);
    }
    const float top = rect.y0 + 6.0f + 17.0f * static_cast<float>(k);
    if (w.value_mode == ValuePlacement::Left)
      scene_text(dl, 12.0f, ImVec2(rect.x0 + 8.0f, top), 0.0f, 0.0f, curve_rgba(c), line);
    else
      scene_text(dl, 12.0f, ImVec2(rect.x1 - 8.0f, top), 1.0f, 0.0f, curve_rgba(c), line);
  }

  // 10. A click near the front curve moves the cursor.
  if (clicked && !front_points.empty()) {
    const ImVec2 mp = io.MousePos;
    std::size_t best = 0;
    // Starting from infinity lets the first point win. Distances are measured to the drawn
    // vertices, not to the segments between them, and a click 40 pixels or more away changes
    // nothing.
    float best_d = INFINITY;
    for (std::size_t i = 0; i < front_points.size(); ++i) {
      const float dx = front_points[i].first.x - mp.x, dy = front_points[i].first.y - mp.y;
      const float d = std::sqrt(dx * dx + dy * dy);
      if (d < best_d) {
        best_d = d;
        best = i;
      }
    }
    // The click is an input: the window loop draws the frames that follow it.
    if (best_d < 40.0f) cursor = front_points[best].second;
  }

  // 11. Status line.
  scene_text_wrapped(dl, 11.0f, ImVec2(rect.x0 + 6.0f, rect.y1 - 4.0f), 0.0f, 1.0f, theme.muted,
                     fmt::format("\u03b8 {:4.0f}\u00b0   \u03c6 {:3.0f}\u00b0   \u00d7{:.2f}   {}",
                                 yaw_degrees(w.fx3d_yaw), w.fx3d_pitch * 57.29578, w.fx3d_zoom,
                                 tr("glisser : pivoter · molette : zoom · PgUp/PgDn : premier plan",
                                    "drag: rotate · wheel: zoom · PgUp/PgDn: front curve")),
                     rect.x1 - rect.x0 - 12.0f);
  // Matches the push made before the background was painted; each path through this function has
  // to reach it.
  dl->PopClipRect();

  // 12. Settings.
  const std::string menu_id = fmt::format("fx3d_menu{}", w.id);
  // The lambda edits the window after it was drawn, so a change made in the menu shows from the
  // next frame.
  touch_gear_button(menu_id.c_str(), rect, secondary, w.touch_input, [&] {
    plot3d_settings_ui(w.curves, w.fx3d, w.fx3d_yaw, w.fx3d_pitch, w.fx3d_zoom, w.fx3d_front,
                       visible, ds);
  });
}

}  // namespace tv
