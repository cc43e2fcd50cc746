/*
 * Draws the menu of one curve and edits that curve in place, while two results go back through
 * optional slots for the caller to act on: a calibration request and the index of a curve to
 * remove. The slots are written only when the user asks, so a caller must start them empty to tell
 * a new request from an old one. Scale choices are applied before the rows that depend on them, so
 * the menu follows a click within the same frame.
 */
#include "plot/curve_menus.h"

#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "base/lang.h"
#include "editors/curve_menu.h"
#include "editors/curve_menu_entries.h"
#include "editors/small_editors.h"
#include "platform/fonts.h"
#include "editors/number_input.h"
#include "plot_model/ranges.h"
#include "plot/ref_lines.h"
#include "plot/zoom_menu.h"

namespace tv {

std::string curve_menu_label(const PlotCurve& curve, const Dataset& ds) {
  return "\u25CF " + curve_label(curve, ds);
}

// Takes the range once, over the window's current X span; the limits then stay put when the view
// moves, unlike the automatic modes.
CurveYMode frozen_curve_range(const PlotCurve& curve, const Dataset& ds, XRange window_range) {
  const ValueRange r = curve_value_range(curve, ds, window_range.first, window_range.second);
  return CurveYMode::fixed(r.first, r.second);
}

namespace {

// A Selectable closes its popup on click by default; this flag lets several settings be changed in
// one visit.
constexpr ImGuiSelectableFlags kKeepOpen = ImGuiSelectableFlags_DontClosePopups;

bool keep_open_entry(const char* label, const char* id, bool selected) {
  return ImGui::Selectable((ui_text(label) + "##" + id).c_str(), selected, kKeepOpen);
}

void calibration_entry(const Dataset& ds, std::size_t channel,
                       std::optional<CalibrationRequest>& cal_slot) {
  // A curve may name a channel the dataset doesn't have; the check keeps the index in bounds, and
  // the editor then starts from no calibration.
  const bool known = channel < ds.channels.size();
  CalibrationWorking cw = calibration_working(known ? ds.channels[channel].cal : std::nullopt);
  // ImGui takes the ID from "###" onwards only, so the submenu stays open when the label changes
  // from "…" to "✓".
  const char* label = cw.present ? "Calibration ✓###calibration" : "Calibration…###calibration";
  if (ImGui::BeginMenu(ui_text(label).c_str())) {
    // A local request, copied out only when filled, so drawing the menu without a change leaves
    // the caller's slot alone.
    std::optional<CalibrationRequest> request;
    calibration_editor_ui(cw.slope, cw.offset, cw.unit, request, channel, cw.present);
    if (request) cal_slot = request;
    ImGui::EndMenu();
  }
}

}  // namespace

void curve_scale_menu(PlotCurve& curve, const Dataset& ds,
                      std::optional<CalibrationRequest>& cal_slot, XRange window_range,
                      std::uint64_t window_id, std::size_t curve_index, std::size_t area_count,
                      bool manual_layout, std::optional<std::size_t>& removal) {
  using K = CurveYMode::Kind;
  ImGui::PushID("curve_menu");
  color_row(curve.color);
  signal_filter_entry(ds, curve);
  calibration_entry(ds, curve.channel_index, cal_slot);

  ImGui::Separator();
  small_dim_text(tr("Échelle (superposé / décalé)", "Scale (overlay / lanes)"));
  if (keep_open_entry(tr("Auto (tout)", "Auto (all)"), "auto_full",
                      curve.y_mode.kind == K::AutoFull))
    curve.y_mode = CurveYMode{K::AutoFull};
  if (keep_open_entry("Auto (visible)", "auto_visible", curve.y_mode.kind == K::AutoVisible))
    curve.y_mode = CurveYMode{K::AutoVisible};
  // Choosing Fixed again while it is active takes the range afresh and overwrites limits typed
  // below.
  if (keep_open_entry(tr("Fixe", "Fixed"), "fixed", curve.y_mode.kind == K::Fixed))
    curve.y_mode = frozen_curve_range(curve, ds, window_range);
  // Tested after the entries above, so the two fields appear in the frame Fixed is clicked,
  // already filled with the frozen range.
  if (curve.y_mode.kind == K::Fixed) {
    num_input({"cfix_min", window_id, curve_index}, "min", curve.y_mode.min);
    num_input({"cfix_max", window_id, curve_index}, "max", curve.y_mode.max);
  }

  ImGui::Separator();
  if (keep_open_entry(tr("Cacher la courbe  (H)", "Hide graph  (H)"), "hide", curve.hidden))
    curve.hidden = !curve.hidden;
  x_shift_row(curve.shift_x);
  if (area_count >= 2) {
    // Areas count from 0 in the data and from 1 on screen: area 0 reads "Area: 1".
    const std::string label = trf("Zone : {}###area", "Area: {}###area", curve.area + 1);
    if (ImGui::BeginMenu(ui_text(label).c_str())) {
      curve_area_menu(area_count, curve.area);
      ImGui::EndMenu();
    }
  }
  if (manual_layout) top_bottom_row(curve.man_top, curve.man_bottom);
  if (ImGui::BeginMenu(
          ui_text(tr("Ligne de référence###ref_lines", "Reference line###ref_lines")).c_str())) {
    measurements_menu(curve.ref_lines);
    ImGui::EndMenu();
  }

  ImGui::Separator();
  // Only the index is reported, since this function holds a reference to the curve and not to its
  // container. Without the keep-open flag, the click also closes the menu.
  if (ImGui::Selectable(
          ui_text(tr("Supprimer la courbe##remove", "Remove the curve##remove")).c_str()))
    removal = curve_index;
  ImGui::PopID();
}

}  // namespace tv
