/*
 * Draws the time plot and turns pointer, wheel, touch and keys into changes of the window and the
 * shared cursor. The order within a frame matters: area dividers claim the pointer first, the X
 * range is settled between `begin_plot` and `end_plot`, and everything later uses the transform
 * that `end_plot` returns. Box and key zooms come after the curves are drawn, so they wait in
 * `pending_x_view` for the next frame and ask for a repaint. The cursor is final before the
 * readouts are laid out, since these show its values and also serve as click targets.
 */
#include "plot/time_plot.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "base/lang.h"
#include "platform/fonts.h"
#include "platform/input.h"
#include "platform/plot_theme.h"
#include "platform/plot_widget.h"
#include "plot/goto_time.h"
#include "plot/minmax_window.h"
#include "editors/number_input.h"
#include "plot_model/ranges.h"
#include "plot/time_keys.h"
#include "plot/time_menu.h"

namespace tv {

namespace {

// 2^-52, the gap between 1 and the next double; it keeps the domain span positive in
// `clamp_to_domain`.
constexpr double kEps = 0x1p-52;

bool shared_layout(const YLayout& y) {
  return y.kind == YLayout::Kind::SharedAuto || y.kind == YLayout::Kind::SharedAutoVisible ||
         y.kind == YLayout::Kind::SharedFixed;
}

ImU32 u32(Rgba c) { return to_u32(c); }

// Measures the text after `ui_text`, with the current ImGui font when there is none of the
// requested size. `layout_readouts` receives this function as its measure.
float text_width(const std::string& s, float size) {
  const std::string shown = ui_text(s);
  if (ImFont* f = ui_font(size)) return f->CalcTextSizeA(size, FLT_MAX, 0.0f, shown.c_str()).x;
  return ImGui::CalcTextSize(shown.c_str()).x;
}

double snapped(const PlotWindow& w, const Dataset& ds, double t) {
  return w.snap_auto ? snap_to_sample(w.curves, ds, t) : t;
}

}  // namespace

// Traces are compared by duration, each counted from its own start: 100 to 190 s and 300 to 380 s
// give 0 to 90. Durations that are not finite are skipped, and the lower limit keeps the domain
// from being empty when none is usable.
XRange time_domain(const Dataset& ds, std::span<const CompareTrace> traces) {
  if (!traces.empty()) {
    double longest = 0.0;
    for (const CompareTrace& t : traces)
      if (std::isfinite(t.end - t.start)) longest = std::max(longest, t.end - t.start);
    return {0.0, std::max(longest, 1e-6)};
  }
  if (!ds.time.empty() && ds.time.front() < ds.time.back())
    return {ds.time.front(), ds.time.back()};
  return {0.0, 1.0};
}

// The cursor keeps its place on screen because both sides shrink by the same factor. One notch is
// 50 points, so f = exp(-0.125), about 0.8825: the range 0 to 10 with the cursor at 4 becomes
// about 0.47 to 9.30. A NaN cursor anchors the zoom at the left edge. `r` must be in ascending
// order, as `std::clamp` requires.
XRange wheel_zoom_range(XRange r, double cursor, double scroll_points, double zoom) {
  const double f = std::exp(-0.0025 * scroll_points) / std::max(zoom, 1e-6);
  const double c = std::isnan(cursor) ? r.first : std::clamp(cursor, r.first, r.second);
  return {c - f * (c - r.first), c + f * (r.second - c)};
}

// Swapped ends are put in order first. In a domain of 0 to 100, the range -5 to 15 moves to 0 to
// 20, while one of 100 or more becomes the domain itself.
XRange clamp_to_domain(XRange r, XRange domain) {
  const double span_d = std::max(domain.second - domain.first, kEps);
  double lo = std::min(r.first, r.second), hi = std::max(r.first, r.second);
  if (!std::isfinite(lo) || !std::isfinite(hi) || hi - lo >= span_d) return domain;
  if (lo < domain.first) {
    hi += domain.first - lo;
    lo = domain.first;
  }
  if (hi > domain.second) {
    lo -= hi - domain.second;
    hi = domain.second;
  }
  // Moving the range left can push its start below the domain again, by rounding for instance; the
  // whole domain is the fallback.
  if (lo < domain.first) return domain;
  return {lo, hi};
}

// The last area has no boundary below it, so its index is refused. What one area gains the next
// one loses: heights 1 and 1, dragged 30 points in a plot of 300, give d = 0.2 and so 1.2 and 0.8.
void resize_areas(std::vector<float>& heights, std::size_t j, float dy, float plot_height) {
  if (j + 1 >= heights.size()) return;
  double total = 0.0;
  for (float h : heights) total += std::max(static_cast<double>(h), 0.05);
  const double H = std::max(static_cast<double>(plot_height), 1.0);
  double d = total * static_cast<double>(dy) / H;
  const double hj = heights[j], hn = heights[j + 1];
  // The limit for area j is applied last, so it wins when the two areas are too small to satisfy
  // both. With a total of 2 the least height is 0.16.
  d = std::max(std::min(d, hn - 0.08 * total), 0.08 * total - hj);
  // A NaN or infinite shift would spoil both heights for good, so they are left as they were.
  if (!std::isfinite(d)) return;
  heights[j] = static_cast<float>(hj + d);
  heights[j + 1] = static_cast<float>(hn - d);
}

bool finish_box_zoom(PlotWindow& w, ScreenPt from, ScreenPt to, const PlotTransform& t,
                     XRange shown, bool ctrl) {
  // Written as a negated comparison so that a NaN distance is refused as well.
  if (!(std::fabs(to.x - from.x) > 8.0f)) return false;
  // The history gets the range on screen before the new one is requested, so that undo can come
  // back to it.
  push_zoom_history(w, shown);
  const double x0 = t.plot_x(from.x), x1 = t.plot_x(to.x);
  w.pending_x_view = XRange{std::min(x0, x1), std::max(x0, x1)};
  if (ctrl && std::fabs(to.y - from.y) > 8.0f && shared_layout(w.y_layout)) {
    const double y0 = t.plot_y(from.y), y1 = t.plot_y(to.y);
    w.y_layout = YLayout::shared_fixed(std::min(y0, y1), std::max(y0, y1));
  }
  return true;
}

TimePlotResult time_plot_ui(PlotWindow& w, const Dataset& ds, double& cursor,
                            std::span<const CompareTrace> traces, FrameInput& input) {
  TimePlotResult out;
  const ImGuiIO& io = ImGui::GetIO();
  const ThemeColors& theme = theme_colors();
  const bool compare = !traces.empty();
  const bool reference_trace = std::any_of(traces.begin(), traces.end(),
                                           [](const CompareTrace& t) { return t.is_reference; });

  // 1–2. Domain and this frame's zoom inputs.
  const XRange domain = time_domain(ds, traces);
  const double scroll = static_cast<double>(io.MouseWheel) * kWheelPointsPerNotch;
  // Outside touch mode the factor stays 1, which the tests below read as "no pinch".
  const double zoom = w.touch_input ? static_cast<double>(input.pinch_factor()) : 1.0;

  // 3. Areas.
  if (w.area_heights.empty()) w.area_heights = {1.0f};
  // Cut before slots, margin and dividers are computed, so that they agree on at most ten areas.
  if (w.area_heights.size() > 10) w.area_heights.resize(10);

  // 4. Slots, margin and plot width.
  TimePlotFrame f;
  f.slots = slots_in_use(w);
  f.slot_of = curve_slots(w);
  f.compare = compare;
  const float margin = left_margin(w);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const float L = origin.x, R = origin.x + std::max(avail.x, 1.0f);
  const float height = std::max(avail.y, 40.0f);
  const float split = plot_split(L, R, margin);
  // Rounded down to whole points and never below 64, so a very narrow window still reports a
  // usable width.
  w.width_px = static_cast<std::uint64_t>(std::max(std::floor(R - split), 64.0f));

  // 9 (input part). Area dividers take the pointer before the plot does, so that dragging one
  // does not pan the time axis. Their place follows the plot's layout below.
  const float fs = ImGui::GetFontSize();
  // Sets aside two text lines and 8 points under the plot: 34 points for a font size of 13. The
  // dividers drift away from the areas if this no longer matches the plot's own layout.
  const float plot_bottom = origin.y + height - (fs + 6.0f + fs + 2.0f);
  const float plot_h = std::max(plot_bottom - origin.y, 1.0f);
  if (w.area_heights.size() >= 2) {
    const std::vector<ValueRange> bands = area_bands(w.area_heights);
    for (std::size_t j = 0; j + 1 < bands.size(); ++j) {
      // The plot's height stands for 1.03 units, from 1.015 at the top to -0.015 at the bottom. A
      // band starting at 0.5 gives 0.515 / 1.03 = 0.5, the middle of the plot. The grab zone is 8
      // points high, hence the 4 points taken off below.
      const float y = origin.y + static_cast<float>((1.015 - bands[j].first) / 1.03) * plot_h;
      ImGui::SetCursorScreenPos(ImVec2(split, y - 4.0f));
      ImGui::PushID(fmt::format("area_div{}_{}", w.id, j).c_str());
      ImGui::InvisibleButton("##div", ImVec2(std::max(R - split, 1.0f), 8.0f));
      ImGui::PopID();
      if (ImGui::IsItemHovered() || ImGui::IsItemActive())
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
      // The mouse delta covers this frame only, so the boundary moves in steps that add up over
      // the drag.
      if (ImGui::IsItemActive() && io.MouseDelta.y != 0.0f) {
        resize_areas(w.area_heights, j, io.MouseDelta.y, plot_h);
        out.repaint = true;
      }
    }
    f.slot_of = curve_slots(w);
  }

  // 5. Plot set-up.
  PlotOptions opt = themed_plot_options();
  const std::string x_label = ui_text(tr("temps (s)", "time (s)"));
  // The options hold a bare pointer, so `x_label` has to stay alive and unchanged while the plot
  // uses them.
  opt.x_label = x_label.c_str();
  opt.show_y_axis = false;
  opt.wheel_zoom = false;
  opt.wheel_scroll = false;
  opt.box_zoom = false;
  // With a reference trace a horizontal drag shifts that trace's offset in step 11; panning as
  // well would move the axis under it.
  opt.drag_pan = !reference_trace;
  opt.axis_zoom = true;
  opt.double_click_reset = true;
  opt.link_x_group = kTimeAxisGroup;
  opt.cursor_group = kTimeCursorGroup;
  opt.default_bounds = PlotBounds{{domain.first, domain.second}, {0.0, 1.0}};
  opt.linked_cursor_color = u32(theme.accent);
  // The divider buttons moved ImGui's layout position, so it is set back to the plot's corner.
  ImGui::SetCursorScreenPos(ImVec2(split, origin.y));
  const std::string plot_id = fmt::format("plot{}", w.id);
  begin_plot(plot_id.c_str(), R - split, height, opt);
  const PlotResponse& in = plot_frame();
  if (!opt.grid) {
    const ScreenRect& pr = in.transform.rect;
    paint_plot_background(ImGui::GetWindowDrawList(), {pr.x0, pr.y0}, {pr.x1, pr.y1});
  }
  // Taken and cleared before the keys and the box zoom run: the request applies once, and a new
  // one made later in this frame survives until the next.
  const std::optional<XRange> pending = w.pending_x_view;
  w.pending_x_view.reset();

  // 6. This frame's X range.
  XRange shown_before{in.transform.bounds.x.min, in.transform.bounds.x.max};
  // The sources override one another in order: a double click restores the domain, wheel or pinch
  // scales the result, and a pending view replaces both. Clamping comes last so that it covers
  // every source.
  XRange r = in.double_clicked ? domain : shown_before;
  const bool pinch_here =
      zoom != 1.0 && in.transform.rect.contains({input.pinch_centre().x, input.pinch_centre().y});
  if ((in.hovered || in.dragged || pinch_here) && !(scroll == 0.0 && zoom == 1.0))
    r = wheel_zoom_range(r, cursor, scroll, zoom);
  if (pending)
    r = {std::min(pending->first, pending->second), std::max(pending->first, pending->second)};
  r = clamp_to_domain(r, domain);
  // Set before the value ranges and curves are computed, because both depend on the final X range.
  plot_set_x(r.first, r.second);
  f.lo = r.first;
  f.hi = r.second;
  f.cursor = cursor;
  f.range_of = curve_y_ranges(w, ds, f.lo, f.hi);
  f.waiting = curves_waiting(w, f.slots);
  time_plot_curves(w, ds, f, traces, theme);
  const PlotResponse resp = end_plot();
  // From here on the transform of the finished plot counts; overlays placed with an earlier one
  // could miss the curves.
  const PlotTransform& t = resp.transform;
  if (any_curve_waiting(w, f)) {
    const std::string text = ui_text(tr("Préparation…", "Preparing…"));
    const ImVec2 sz = ImGui::CalcTextSize(text.c_str());
    ImGui::GetWindowDrawList()->AddText(
        ImVec2((t.rect.x0 + t.rect.x1 - sz.x) * 0.5f, (t.rect.y0 + t.rect.y1 - sz.y) * 0.5f),
        u32(theme.muted), text.c_str());
  }
  out.transform = t;
  out.plot = t.rect;
  out.hovered = resp.hovered;

  // 7. The range shown, and another frame while linked windows settle.
  const XRange shown{t.bounds.x.min, t.bounds.x.max};
  const double moved =
      std::fabs(shown.first - w.x_range.first) + std::fabs(shown.second - w.x_range.second);
  // The tolerance is a billionth of the span, taken as at least 1: 1e-7 for a span of 100 s. The
  // negated form also asks for a repaint when the difference is NaN.
  if (!(moved <= std::max(std::fabs(shown.second - shown.first), 1.0) * 1e-9)) out.repaint = true;
  w.x_range = shown;
  f.lo = shown.first;
  f.hi = shown.second;

  // 8. Margin separator and value axes.
  ImDrawList* dl = ImGui::GetWindowDrawList();
  draw_margin_axes(dl, w, f, t, L, theme);

  // 10. Lap marks.
  if (!compare) draw_lap_marks(dl, w.laps, t, theme);

  // 11. Offset drag of the reference trace.
  if (reference_trace && resp.dragged && resp.drag_delta.x != 0.0f) {
    // Points times seconds per point: 20 points at 0.05 s each are 1 s. The shift is added to what
    // earlier frames of the drag have gathered.
    const double secs = static_cast<double>(resp.drag_delta.x) * t.x_per_point();
    w.offset_drag = w.offset_drag.value_or(0.0) + secs;
    out.repaint = true;
  }

  // 12. Box zoom with the secondary button.
  if (resp.secondary_drag_started)
    w.box_zoom_start = std::array<float, 2>{io.MouseClickedPos[1].x, io.MouseClickedPos[1].y};
  // The box is redrawn each frame from the stored start to the present pointer, clipped to the
  // plot because the pointer may leave it.
  if (w.box_zoom_start && resp.secondary_dragging) {
    const ImVec2 a(w.box_zoom_start->at(0), w.box_zoom_start->at(1)), b = io.MousePos;
    dl->PushClipRect(ImVec2(t.rect.x0, t.rect.y0), ImVec2(t.rect.x1, t.rect.y1), true);
    dl->AddRectFilled(ImMin(a, b), ImMax(a, b), u32(Rgba{245, 166, 35, 16}));
    dl->AddRect(ImMin(a, b), ImMax(a, b), u32(theme.accent), 0.0f, 0, 1.0f);
    dl->PopClipRect();
  }
  // The box ends when the drag stops, on a plain click, or when the button is found released. Only
  // a stopped drag can zoom; the other two just clear the start, so that no box lingers.
  if (w.box_zoom_start &&
      (resp.secondary_drag_stopped || resp.secondary_clicked || !io.MouseDown[1])) {
    const ScreenPt from{w.box_zoom_start->at(0), w.box_zoom_start->at(1)};
    w.box_zoom_start.reset();
    if (resp.secondary_drag_stopped &&
        finish_box_zoom(w, from, {io.MousePos.x, io.MousePos.y}, t, shown, io.KeyCtrl))
      out.repaint = true;
  }

  // 13. Keyboard.
  if (resp.hovered) {
    // Milliseconds become seconds, with 0.1 ms as the least step, so the arrows still move the
    // cursor when the setting is zero.
    const double step = std::max(w.step_ms / 1000.0, 0.0001);
    if (const auto req = time_plot_keys(input, step, cursor, w, shown, domain)) {
      // Clamped first, then snapped, so that the sample is looked up from a time inside the
      // domain.
      cursor = snapped(w, ds, std::clamp(*req, domain.first, domain.second));
      out.repaint = true;
    }
    if (w.pending_x_view) out.repaint = true;
  }

  // 14. The cursor follows the pointer when it moves over the plot (so that the arrow keys
  // keep their step while the pointer rests), and a tap places it in touch mode.
  ImGuiStorage* store = ImGui::GetStateStorage();
  // The hover state of the last frame lives in ImGui's storage and is read before it is
  // overwritten. Entering the plot thus moves the cursor even when the mouse delta is zero, as
  // when a popup closes under a resting pointer.
  const ImGuiID hover_key = ImGui::GetID((plot_id + "/hovered").c_str());
  const bool entered = resp.pointer && !store->GetBool(hover_key, false);
  store->SetBool(hover_key, resp.pointer.has_value());
  if (resp.pointer && (entered || io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f))
    cursor = snapped(w, ds, resp.pointer->x);
  // Taps do not move the cursor during reference placement. Of several taps inside the plot in one
  // frame, the last one decides.
  if (w.touch_input && !w.place_reference_mode)
    for (const TouchPoint& tap : input.taps())
      if (t.rect.contains({tap.x, tap.y})) cursor = snapped(w, ds, t.plot_x(tap.x));

  // Readout lines for this cursor (also the click targets).
  f.cursor = cursor;
  // Laid out only now that keys, pointer and taps have settled the cursor.
  out.readouts = layout_readouts(w, ds, cursor, traces, t, text_width);
  out.time_box = time_box_text(cursor, w.reference_time);

  // 15. Clicks: a readout line selects its curve; otherwise a pending reference placement.
  bool click_used = false;
  if (resp.clicked) click_used = click_readout(w, out.readouts, {io.MousePos.x, io.MousePos.y});
  // The click changed the selection, so the lines are laid out again before they are drawn.
  if (click_used) out.readouts = layout_readouts(w, ds, cursor, traces, t, text_width);
  if (w.place_reference_mode) {
    if (resp.pointer) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_None);
      const ImVec2 m = io.MousePos;
      dl->AddLine(ImVec2(m.x - 9.0f, m.y), ImVec2(m.x + 10.0f, m.y), u32(theme.text), 1.0f);
      dl->AddLine(ImVec2(m.x, m.y - 9.0f), ImVec2(m.x, m.y + 10.0f), u32(theme.text), 1.0f);
    }
    // A click that hit a readout line is spent on the selection and does not also place the
    // reference.
    if (resp.clicked && !click_used) {
      // The reference takes the pointer's exact time, without the snapping applied to the cursor.
      w.reference_time = resp.pointer ? resp.pointer->x : cursor;
      w.place_reference_mode = false;
      out.repaint = true;
    }
  }

  // 16. Overlays.
  draw_time_overlays(dl, w, ds, f, t, out.readouts, theme);

  // 17. Context menu, or the touch gear.
  const std::string menu_id = fmt::format("time_menu{}", w.id);
  // The menu gets the range shown in this frame, not a pending one, as its starting point for zoom
  // commands.
  touch_gear_button(menu_id.c_str(), t.rect, resp.secondary_clicked, w.touch_input,
                    [&] { time_window_menu_ui(w, cursor, shown, domain, ds); });

  // 18. Companion windows.
  // The window keeps its rows cached on the span it shows (the domain when "All" is set).
  if (w.minmax_window_open) min_max_window(w, ds, domain, cursor);
  // Runs last and may still move the cursor after the overlays are drawn, so its result asks for
  // another frame.
  if (goto_time_window(w, cursor, domain)) out.repaint = true;
  return out;
}

// The window-body entry: the frame's input, the result left aside (the window loop draws a few
// frames after every input, in which linked windows settle).
void time_plot_ui(PlotWindow& w, const Dataset& ds, double& cursor,
                  std::span<const CompareTrace> traces) {
  time_plot_ui(w, ds, cursor, traces, frame_input());
}

}  // namespace tv
