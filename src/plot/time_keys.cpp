/*
 * Turns key presses into edits of plot state, for a time window and for an X/Y window. Both
 * handlers leave at once while a text field has the focus, then test the shortcuts one after
 * another, so several can act in one frame. The time handler writes to the window directly but
 * hands the arrows' cursor time back to its caller. The X/Y handler works through references: it
 * keeps its own undo and redo stacks of views and leaves the view to apply in `xy_pending_view`.
 */
#include "plot/time_keys.h"

#include <SDL_scancode.h>
#include <fmt/format.h>
#include <imgui.h>

#include "platform/input.h"
#include "plot/zoom_menu.h"

namespace tv {

namespace {

// Ctrl, or the command key where the platform uses it.
bool ctrl_held() {
  const ImGuiIO& io = ImGui::GetIO();
  return io.KeyCtrl || (io.ConfigMacOSXBehaviors && io.KeySuper);
}

// `|=` does not short-circuit, so each code is offered to `take_key` even after a hit. Two keys of
// the same command pressed in one frame are both consumed and give one action.
bool take_any(FrameInput& in, std::initializer_list<int> codes, bool repeat = false) {
  bool taken = false;
  for (int c : codes) taken |= in.take_key(c, repeat);
  return taken;
}

bool zoom_in_key(FrameInput& in) {
  return take_any(in, {SDL_SCANCODE_EQUALS, SDL_SCANCODE_KP_PLUS, SDL_SCANCODE_KP_EQUALS}, true);
}
bool zoom_out_key(FrameInput& in) {
  return take_any(in, {SDL_SCANCODE_MINUS, SDL_SCANCODE_KP_MINUS}, true);
}

}  // namespace

// With 3 curves the selection runs none, 0, 1, 2, 0. An index left beyond the end of a shortened
// list also goes back to 0.
std::optional<std::size_t> next_selected_curve(std::optional<std::size_t> selected,
                                               std::size_t curve_count) {
  if (curve_count == 0) return selected;
  if (!selected || *selected + 1 >= curve_count) return 0;
  return *selected + 1;
}

// Each edge's distance from the centre is multiplied by k, so k below 1 zooms in: X from 0 to 10
// with k = 0.5 becomes 2.5 to 7.5.
XyView scale_xy_view(XyView v, double k) {
  const double mx = (v.x_min + v.x_max) / 2, my = (v.y_min + v.y_max) / 2;
  return {mx - k * (mx - v.x_min), mx + k * (v.x_max - mx), my - k * (my - v.y_min),
          my + k * (v.y_max - my)};
}

std::optional<double> time_plot_keys(FrameInput& in, double step, double cursor, PlotWindow& w,
                                     XRange current, XRange domain) {
  if (in.text_field_focused()) return std::nullopt;
  const bool ctrl = ctrl_held();
  const bool shift = ImGui::GetIO().KeyShift;
  std::optional<double> request;

  // The modifier is tested before `take_key` because taking consumes the press: Ctrl+Left is left
  // untouched for others. When both arrows arrive in one frame, the right one overwrites the
  // request.
  if (!ctrl && in.take_key(SDL_SCANCODE_LEFT, true)) request = cursor - step;
  if (!ctrl && in.take_key(SDL_SCANCODE_RIGHT, true)) request = cursor + step;
  if (in.take_key(SDL_SCANCODE_D)) {
    if (ctrl)
      w.reference_time.reset();
    else
      w.reference_time = cursor;
  }
  if ((ctrl || shift) && in.take_key(SDL_SCANCODE_M)) {
    if (ctrl)
      w.minmax_window_open = !w.minmax_window_open;
    else
      w.show_minmax = !w.show_minmax;
  }
  // The text starts from the cursor rounded to three decimals, 12.34567 giving "12.346".
  if (!ctrl && in.take_key(SDL_SCANCODE_INSERT)) {
    w.goto_open = true;
    w.goto_text = fmt::format("{:.3f}", cursor);
  }
  if (!ctrl && in.take_key(SDL_SCANCODE_HOME)) zoom_max(w, current, domain);
  if (!ctrl && zoom_in_key(in)) zoom_by(w, current, cursor, kZoomInFactor, domain);
  if (!ctrl && zoom_out_key(in)) zoom_by(w, current, cursor, kZoomOutFactor, domain);
  if (ctrl && in.take_key(SDL_SCANCODE_Z)) zoom_undo(w, current);
  if (ctrl && in.take_key(SDL_SCANCODE_Y)) zoom_redo(w, current);
  if (!ctrl && in.take_key(SDL_SCANCODE_TAB))
    w.selected_curve = next_selected_curve(w.selected_curve, w.curves.size());
  // H is consumed even without a valid selection; the bound check covers an index that outlived
  // its curve.
  if (!ctrl && in.take_key(SDL_SCANCODE_H)) {
    if (w.selected_curve && *w.selected_curve < w.curves.size())
      w.curves[*w.selected_curve].hidden = !w.curves[*w.selected_curve].hidden;
  }
  // Escape works in two stages: the first press leaves reference placement and keeps the
  // selection, the next one clears the selection.
  if (in.take_key(SDL_SCANCODE_ESCAPE)) {
    if (w.place_reference_mode)
      w.place_reference_mode = false;
    else
      w.selected_curve.reset();
  }
  return request;
}

void xy_plot_keys(FrameInput& in, std::vector<PlotCurve>& curves,
                  std::optional<std::size_t>& selected_curve,
                  std::optional<std::size_t>& xy_single_curve, std::vector<XyView>& xy_zoom_undo,
                  std::vector<XyView>& xy_zoom_redo, std::optional<XyView>& xy_pending_view,
                  XyView current, std::pair<double, double> x_extent) {
  if (in.text_field_focused()) return;
  const bool ctrl = ctrl_held();
  // Must run before a new view is requested. It saves the view on screen for undo and empties
  // redo, whose views followed on from a state that is now abandoned.
  auto push = [&] {
    xy_zoom_undo.push_back(current);
    xy_zoom_redo.clear();
  };
  if (!ctrl && in.take_key(SDL_SCANCODE_HOME)) {
    push();
    xy_pending_view = XyView{x_extent.first, x_extent.second, -0.02, 1.02};
  }
  if (!ctrl && zoom_in_key(in)) {
    push();
    xy_pending_view = scale_xy_view(current, kZoomInFactor);
  }
  if (!ctrl && zoom_out_key(in)) {
    push();
    xy_pending_view = scale_xy_view(current, kZoomOutFactor);
  }
  // The key is taken before the stack is checked, so Ctrl+Z is consumed even with nothing to undo.
  // The view on screen moves to the other stack, which lets Ctrl+Y return to it.
  if (ctrl && in.take_key(SDL_SCANCODE_Z) && !xy_zoom_undo.empty()) {
    xy_pending_view = xy_zoom_undo.back();
    xy_zoom_undo.pop_back();
    xy_zoom_redo.push_back(current);
  }
  if (ctrl && in.take_key(SDL_SCANCODE_Y) && !xy_zoom_redo.empty()) {
    xy_pending_view = xy_zoom_redo.back();
    xy_zoom_redo.pop_back();
    xy_zoom_undo.push_back(current);
  }
  const std::size_t n = curves.size();
  // With 3 curves, Right runs through all curves, 0, 1, 2, then all curves again; Left below goes
  // the opposite way.
  if (!ctrl && in.take_key(SDL_SCANCODE_RIGHT, true)) {
    if (!xy_single_curve)
      xy_single_curve = n ? std::optional<std::size_t>(0) : std::nullopt;
    else if (*xy_single_curve + 1 < n)
      xy_single_curve = *xy_single_curve + 1;
    else
      xy_single_curve.reset();
  }
  if (!ctrl && in.take_key(SDL_SCANCODE_LEFT, true)) {
    // The empty case comes first because `n - 1` would wrap around in unsigned arithmetic. Further
    // down, an outdated index is dropped when its predecessor is also out of range: 5 with 3
    // curves resets.
    if (n == 0)
      xy_single_curve.reset();
    else if (!xy_single_curve)
      xy_single_curve = n - 1;
    else if (*xy_single_curve > 0 && *xy_single_curve - 1 < n)
      xy_single_curve = *xy_single_curve - 1;
    else
      xy_single_curve.reset();
  }
  if (!ctrl && in.take_key(SDL_SCANCODE_TAB)) selected_curve = next_selected_curve(selected_curve, n);
  if (!ctrl && in.take_key(SDL_SCANCODE_H)) {
    if (selected_curve && *selected_curve < n) curves[*selected_curve].hidden = !curves[*selected_curve].hidden;
  }
  if (in.take_key(SDL_SCANCODE_ESCAPE)) {
    selected_curve.reset();
    xy_single_curve.reset();
  }
}

}  // namespace tv
