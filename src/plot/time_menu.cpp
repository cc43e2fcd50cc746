/*
 * Fills the time window's settings menu, whose entries either edit the window in place or leave it
 * a request, as the lap cut does. The curve submenus run in a loop over the curve list and report
 * a removal through a local index, which is carried out once the loop is over. The outer entry
 * point supplies the calibration slot and passes a filled one on to the window.
 */
#include "plot/time_menu.h"

#include <string>

#include <imgui.h>

#include "base/lang.h"
#include "editors/small_editors.h"
#include "platform/colour.h"
#include "platform/fonts.h"
#include "plot/cursor_menu.h"
#include "plot/curve_menus.h"
#include "editors/number_input.h"
#include "plot/y_layout_menu.h"
#include "plot/zoom_menu.h"

namespace tv {

// An index out of range is ignored. With curve 2 selected, removing 0 makes the selection 1,
// removing 2 clears it and removing 3 leaves it alone.
void remove_window_curve_at(PlotWindow& w, std::size_t i) {
  if (i >= w.curves.size()) return;
  w.curves.erase(w.curves.begin() + static_cast<std::ptrdiff_t>(i));
  if (w.selected_curve) {
    if (*w.selected_curve == i)
      w.selected_curve.reset();
    else if (*w.selected_curve > i)
      --*w.selected_curve;
  }
}

void time_window_menu(PlotWindow& w, double& cursor, XRange shown, XRange domain, const Dataset& ds,
                      std::optional<CalibrationRequest>& cal_slot) {
  ImGui::PushID("time_menu");
  // The range the window had when the frame began, for a curve's "Fixed".
  const XRange window_range = w.x_range;

  // ImGui takes the ID from the part after "###" only, so the submenu keeps its identity when the
  // language changes.
  if (ImGui::BeginMenu(ui_text(tr("Curseur###cursor", "Cursor###cursor")).c_str())) {
    cursor_style_menu(w, cursor);
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu("Zoom###zoom")) {
    time_zoom_menu(w, shown, domain.first, domain.second, cursor);
    ImGui::EndMenu();
  }
  // `Selectable` only reads the flag passed by value, so the click has to flip it. This entry
  // closes the menu, while the next one keeps it open through its flag.
  if (ImGui::Selectable(ui_text("Max & Min…  (Ctrl+M)##minmax_window").c_str(),
                        w.minmax_window_open))
    w.minmax_window_open = !w.minmax_window_open;
  if (ImGui::Selectable(ui_text(tr("Min/Max sur le tracé  (Maj+M)##minmax_marks",
                                   "Min/Max on graph  (Shift+M)##minmax_marks"))
                            .c_str(),
                        w.show_minmax, ImGuiSelectableFlags_DontClosePopups))
    w.show_minmax = !w.show_minmax;

  ImGui::Separator();
  y_layout_section(w, ds);
  if (ImGui::BeginMenu(ui_text(tr("Zones###areas", "Areas###areas")).c_str())) {
    areas_menu(w.curves, w.area_heights);
    ImGui::EndMenu();
  }
  ImGui::Checkbox(
      ui_text(tr("Vue 3D (plans par courbe)###fx3d", "3D view (per-curve planes)###fx3d")).c_str(),
      &w.fx3d);
  // The hover test refers to the item drawn last, so it has to stay directly behind the checkbox.
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s",
                      ui_text(tr("Chaque courbe sur son plan de profondeur — glisser : pivoter,\n"
                                 "molette : zoom, PgUp/PgDn : courbe de premier plan",
                                 "Each curve on its own depth plane — drag: rotate,\n"
                                 "wheel: zoom, PgUp/PgDn: front curve"))
                          .c_str());
  // Only the cursor time is stored here; no lap is cut in the menu.
  if (ImGui::Selectable(
          ui_text(tr("🏁  Couper le lap au curseur##split", "🏁  Split lap at cursor##split"))
              .c_str()))
    w.cut_request = cursor;
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s",
                      ui_text(tr("Ajoute une coupe manuelle (Outils ▸ Laps… pour gérer la découpe)",
                                 "Adds a manual cut (Tools ▸ Laps… to manage the split)"))
                          .c_str());

  ImGui::Separator();
  small_dim_text(tr("Courbes", "Curves"));
  std::optional<std::size_t> removal;
  // Read after the layout and areas entries have run, so the curve submenus see what those changed
  // in this frame.
  const std::size_t area_count = w.area_heights.size();
  const bool manual = w.y_layout.kind == YLayout::Kind::Manual;
  for (std::size_t i = 0; i < w.curves.size(); ++i) {
    PlotCurve& c = w.curves[i];
    // Every curve label ends in the same "###curve", so the index is what keeps the submenus' IDs
    // apart.
    ImGui::PushID(static_cast<int>(i));
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(c.color[0], c.color[1], c.color[2], c.color[3]));
    const bool open = ImGui::BeginMenu((ui_text(curve_menu_label(c, ds)) + "###curve").c_str());
    // Popped before the content is drawn, and whether or not the submenu is open: only the label
    // takes the curve's colour and the style stack stays balanced.
    ImGui::PopStyleColor();
    if (open) {
      curve_scale_menu(c, ds, cal_slot, window_range, w.id, i, area_count, manual, removal);
      ImGui::EndMenu();
    }
    ImGui::PopID();
  }
  // Erasing inside the loop would invalidate the reference `c` and shift the indices still to
  // come.
  if (removal) remove_window_curve_at(w, *removal);
  ImGui::PopID();
}

void time_window_menu_ui(PlotWindow& w, double& cursor, XRange shown, XRange domain,
                         const Dataset& ds) {
  // A local slot starts empty in each call, so a request already waiting in the window is replaced
  // only when a submenu fills the slot.
  std::optional<CalibrationRequest> slot;
  time_window_menu(w, cursor, shown, domain, ds, slot);
  if (slot) w.cal_edit_request = CalEditRequest{slot->channel_index, slot->cal};
}

}  // namespace tv
