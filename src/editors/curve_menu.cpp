/*
 * Draws the curve menus and applies most choices directly to the PlotCurve; calibration requests
 * and the menus' removals go back to the caller instead. curve_menu_head supplies the rows both
 * curve menus share. A new filter or channel is collected while its submenu is drawn and applied
 * after it ends, followed by refresh_curve_values so that the values match the new setting.
 * channels_list_section differs in erasing from the window's curves itself.
 */
#include "editors/curve_menu.h"

#include <string>

#include <imgui.h>

#include "base/lang.h"
#include "editors/channel_picker.h"
#include "editors/filter_menu.h"
#include "editors/small_editors.h"
#include "platform/fonts.h"

namespace tv {

void signal_filter_entry(const Dataset& ds, PlotCurve& curve) {
  std::optional<Filter> pending;
  if (ImGui::BeginMenu((ui_text("⚙") + "###signal_filter").c_str())) {
    signal_filter_menu(curve.filter, pending);
    ImGui::EndMenu();
  }
  if (pending) {
    curve.filter = *pending;
    refresh_curve_values(curve, ds);
  }
}

void channel_entry(const Dataset& ds, const char* label, std::vector<PlotCurve>& curves,
                   std::size_t index) {
  std::optional<std::size_t> picked;
  if (ImGui::BeginMenu(ui_text(label).c_str())) {
    const std::optional<std::size_t> current =
        index < curves.size() ? std::optional<std::size_t>(curves[index].channel_index)
                              : std::nullopt;
    picked = channel_picker(ds, current);
    ImGui::EndMenu();
  }
  // The index is checked again because the picker is drawn, and can return a pick, even for an
  // index past the end.
  if (picked && index < curves.size()) {
    curves[index].channel_index = *picked;
    refresh_curve_values(curves[index], ds);
  }
}

namespace {
// Colour, "⚙" and linearization: the head of both curve menus.
void curve_menu_head(PlotCurve& curve, const Dataset& ds, std::optional<CalEditRequest>& cal_slot,
                     bool colour_row = true) {
  if (colour_row) color_row(curve.color);
  signal_filter_entry(ds, curve);
  // The slot is written only when there is a request, so one already waiting there is kept.
  if (auto r = linearization_entry(ds, curve.channel_index)) cal_slot = std::move(r);
}
}  // namespace

bool curve_menu_ui(std::vector<PlotCurve>& curves, std::size_t position, const Dataset& ds,
                   std::optional<CalEditRequest>& cal_slot, std::size_t x_curve_count,
                   bool manual_layout, std::optional<std::size_t>& removal) {
  if (position >= curves.size()) return false;
  PlotCurve& curve = curves[position];
  curve_menu_head(curve, ds, cal_slot);
  ImGui::Separator();
  bool fit_changed = false;
  if (x_curve_count >= 2) fit_changed |= x_axis_row(curve.x_axis, x_curve_count);
  // Hiding keeps the menu open, so that several curves can be toggled in turn.
  if (ImGui::Selectable(ui_text(tr("Cacher  (H)", "Hide  (H)")).c_str(), curve.hidden,
                        ImGuiSelectableFlags_DontClosePopups))
    curve.hidden = !curve.hidden;
  // With |= this row is drawn even when the axis has just changed; a short-circuiting || would
  // skip it for that frame.
  fit_changed |= best_fit_row(curve.best_fit);
  if (manual_layout) top_bottom_row(curve.man_top, curve.man_bottom);
  // Only the position is recorded: erasing here would invalidate the curve reference and shift the
  // curves behind it.
  if (curves.size() >= 2 && ImGui::MenuItem(ui_text(tr("Supprimer", "Remove")).c_str()))
    removal = position;
  return fit_changed;
}

void remove_window_curve(std::vector<PlotCurve>& curves, std::size_t position, const Dataset& ds,
                         std::optional<CalEditRequest>& cal_slot,
                         std::optional<std::size_t>& removal, bool colour_row, bool keep_last) {
  if (position >= curves.size()) return;
  curve_menu_head(curves[position], ds, cal_slot, colour_row);
  if ((!keep_last || curves.size() >= 2) &&
      ImGui::MenuItem(ui_text(tr("Supprimer", "Remove")).c_str()))
    removal = position;
}

bool channels_list_section(PlotWindow& window, const Dataset& ds) {
  small_dim_text(tr("Canaux", "Channels"));
  std::optional<std::size_t> marked;
  for (std::size_t k = 0; k < window.curves.size(); ++k) {
    const PlotCurve& c = window.curves[k];
    // The "×" buttons share one label, so the row number keeps their identities apart.
    ImGui::PushID(static_cast<int>(k));
    if (ImGui::SmallButton(ui_text("×").c_str())) marked = k;
    ImGui::SameLine();
    // ImGui takes colour parts from 0 to 1: 255 becomes 1.0, 128 about 0.5.
    const ImVec4 colour(c.color[0] / 255.0f, c.color[1] / 255.0f, c.color[2] / 255.0f,
                        c.color[3] / 255.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(ui_text(channel_label(ds, c.channel_index)).c_str());
    ImGui::PopStyleColor();
    ImGui::PopID();
  }
  if (window.curves.empty())
    dim_text(tr("(glisser-déposer depuis le panneau)", "(drag from the panel)"));
  // The erase waits for the end of the loop, so that indices and references stay valid while the
  // rows are drawn.
  if (!marked) return false;
  window.curves.erase(window.curves.begin() + static_cast<std::ptrdiff_t>(*marked));
  return true;
}

}  // namespace tv
