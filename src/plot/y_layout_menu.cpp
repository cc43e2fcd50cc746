/*
 * Draws the menu parts that choose how curves share the vertical axis and that add, drop or level
 * plot areas. A click writes straight into the window's `y_layout`, or into the curve and height
 * vectors passed in. The functions that work out limits and edit areas make no ImGui calls; the
 * two menu bodies call them. A curve's `area` is an index into the heights, so removing a height
 * also adjusts the curves.
 */
#include "plot/y_layout_menu.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include <imgui.h>

#include "base/lang.h"
#include "editors/small_editors.h"
#include "platform/fonts.h"
#include "editors/number_input.h"
#include "plot/zoom_menu.h"

namespace tv {

ValueRange shared_fixed_limits(const std::vector<PlotCurve>& curves) {
  // Starts as an inverted infinite range so that the first number met replaces each end. A NaN
  // bound is skipped on its own: curves 2 … 5 and NaN … 9 give 2 … 9. Without a usable bound the
  // inverted range itself goes to shown_value_range.
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (const PlotCurve& c : curves) {
    if (!std::isnan(c.value_min)) lo = std::min(lo, c.value_min);
    if (!std::isnan(c.value_max)) hi = std::max(hi, c.value_max);
  }
  return shown_value_range(lo, hi);
}

void add_area(std::vector<float>& area_heights) {
  if (area_heights.size() >= kMaxAreas) return;
  float h = 0.1f;
  if (!area_heights.empty()) {
    double sum = 0.0;
    for (float x : area_heights) sum += x;
    // Heights 1.0 and 0.5 add an area of 0.75; a single height of 0.05 adds one of 0.1.
    const double mean = sum / static_cast<double>(area_heights.size());
    // A height read from a layout may be anything: a mean that is not a number gives the least.
    if (std::isfinite(mean)) h = std::max(static_cast<float>(mean), 0.1f);
  }
  area_heights.push_back(h);
}

void remove_last_area(std::vector<PlotCurve>& curves, std::vector<float>& area_heights) {
  if (area_heights.size() <= 1) return;
  area_heights.pop_back();
  // At least one height is left here, so the unsigned subtraction cannot wrap. Going from three
  // areas to two gives `last` = 1: curves in area 2 move to 1, the others stay.
  const std::uint64_t last = area_heights.size() - 1;
  for (PlotCurve& c : curves) c.area = std::min(c.area, last);
}

void equalize_areas(std::vector<float>& area_heights) {
  std::fill(area_heights.begin(), area_heights.end(), 1.0f);
}

namespace {

bool layout_entry(const char* label, const char* id, bool selected, const char* tooltip = nullptr) {
  // ImGui hides what follows "##" but includes it in the widget's ID, so entries stay distinct
  // even with equal labels.
  const std::string text = ui_text(label) + "##" + id;
  const bool chosen = ImGui::Selectable(text.c_str(), selected);
  if (tooltip && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", ui_text(tooltip).c_str());
  return chosen;
}

}  // namespace

void y_layout_section(PlotWindow& w, const Dataset& ds) {
  using K = YLayout::Kind;
  ImGui::PushID("y_layout");
  small_dim_text(tr("Disposition Y", "Y layout"));
  // Read once, so a click on one entry does not change which later entries are highlighted in the
  // same frame.
  const K kind = w.y_layout.kind;
  if (layout_entry(tr("Auto (zone visible)", "Auto (visible range)"), "auto_visible",
                   kind == K::SharedAutoVisible,
                   tr("Échelle commune, ajustée en continu à la portion visible",
                      "Shared scale, continuously fit to the visible range")))
    w.y_layout = YLayout{K::SharedAutoVisible};
  // Choosing this again while already fixed recomputes the limits and replaces any typed ones.
  if (layout_entry(tr("Fixe", "Fixed"), "fixed", kind == K::SharedFixed)) {
    for (PlotCurve& c : w.curves) settle_curve_values(c, ds);  // the limits start from them
    const ValueRange r = shared_fixed_limits(w.curves);
    w.y_layout = YLayout::shared_fixed(r.first, r.second);
  }
  if (layout_entry(tr("Superposé", "Overlay"), "overlay", kind == K::Overlay))
    w.y_layout = YLayout{K::Overlay};
  if (layout_entry(tr("Décalé", "Lanes"), "lanes", kind == K::Lanes))
    w.y_layout = YLayout{K::Lanes};
  if (layout_entry(tr("Manuel", "Manual"), "manual", kind == K::Manual,
                   tr("Chaque courbe est placée par ses bords haut/bas (menu de la courbe)",
                      "Each graph is placed by its top/bottom edges (curve menu)")))
    w.y_layout = YLayout{K::Manual};
  // Reads the layout afresh rather than `kind`, so the fields follow a choice made just above.
  if (w.y_layout.kind == K::SharedFixed) {
    num_input({"shfix_min", w.id, std::nullopt}, "min", w.y_layout.min);
    num_input({"shfix_max", w.id, std::nullopt}, "max", w.y_layout.max);
  }
  ImGui::PopID();
}

void areas_menu(std::vector<PlotCurve>& curves, std::vector<float>& area_heights) {
  ImGui::PushID("areas");
  // Counted before the entries run: an area added in this frame affects which entries are offered
  // from the next one.
  const std::size_t n = area_heights.size();
  ImGui::TextUnformatted(
      ui_text(trf("{} zone(s) — séparateurs déplaçables", "{} area(s) — draggable dividers", n))
          .c_str());
  constexpr ImGuiSelectableFlags keep = ImGuiSelectableFlags_DontClosePopups;
  if (n < kMaxAreas &&
      ImGui::Selectable(ui_text(tr("Ajouter une zone", "Add area")).c_str(), false, keep))
    add_area(area_heights);
  if (n > 1) {
    if (ImGui::Selectable(ui_text(tr("Supprimer la dernière zone", "Remove last area")).c_str(),
                          false, keep))
      remove_last_area(curves, area_heights);
    if (ImGui::Selectable(ui_text(tr("Égaliser les hauteurs", "Equalize heights")).c_str(), false,
                          keep))
      equalize_areas(area_heights);
  }
  small_dim_text(
      tr("Affecter une courbe : menu de la courbe ▸ Zone", "Assign a graph: curve menu ▸ Area"));
  ImGui::PopID();
}

}  // namespace tv
