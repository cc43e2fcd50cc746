/*
 * Draws a menu body in immediate mode: every frame it reads the PlotWindow to mark the current
 * choices, and a click writes straight back to that same object. The small setters change window
 * state without touching the toolkit, so they can run outside a menu. Time enters as the cursor
 * position, which becomes either the text of the go-to field or the reference time. Later rows see
 * what earlier rows changed in the same frame.
 */
#include "plot/cursor_menu.h"

#include <fmt/format.h>
#include <imgui.h>

#include "base/lang.h"
#include "editors/small_editors.h"
#include "platform/fonts.h"

namespace tv {

// Rounds rather than truncates: 1.23456 gives "1.235".
std::string goto_text_for(double cursor) { return fmt::format("{:.3f}", cursor); }

void open_goto(PlotWindow& w, double cursor) {
  w.goto_open = true;
  w.goto_text = goto_text_for(cursor);
}

void set_datum(PlotWindow& w, double cursor) {
  w.reference_time = cursor;
  w.place_reference_mode = false;
}

void remove_datum(PlotWindow& w) {
  w.reference_time.reset();
  w.place_reference_mode = false;
}

namespace {

// A selectable label; `closes` lets a click close the whole menu.
bool entry(const char* label, const char* id, bool selected, bool closes) {
  // ImGui hides what follows "##" but hashes the whole string, so two rows with the same visible
  // label still get different IDs.
  const std::string text = ui_text(label) + "##" + id;
  return ImGui::Selectable(text.c_str(), selected,
                           closes ? 0 : ImGuiSelectableFlags_DontClosePopups);
}

}  // namespace

void cursor_style_menu(PlotWindow& w, double cursor) {
  ImGui::PushID("cursor_menu");
  small_dim_text(tr("Aspect", "Style"));
  struct Style {
    CursorStyle style;
    const char* fr;
    const char* en;
  };
  static constexpr Style kStyles[] = {
      {CursorStyle::Vertical, "Vertical", "Vertical"},
      {CursorStyle::Horizontal, "Horizontal", "Horizontal"},
      {CursorStyle::Intersection, "Intersection", "Intersection"},
      {CursorStyle::MultipleCross, "Croix multiples", "Multiple cross"},
      {CursorStyle::SingleCross, "Croix (sélection)", "Single cross"},
  };
  // Clicking the style already chosen writes the same value again, so one is always selected and
  // none can be switched off.
  for (const Style& s : kStyles)
    if (entry(tr(s.fr, s.en), s.en, w.cursor_mode == s.style, false)) w.cursor_mode = s.style;

  ImGui::Separator();
  small_dim_text(tr("Valeurs", "Values"));
  struct Place {
    ValuePlacement place;
    const char* fr;
    const char* en;
  };
  static constexpr Place kPlaces[] = {
      {ValuePlacement::Right, "À droite", "Right"},
      {ValuePlacement::Left, "À gauche", "Left"},
      {ValuePlacement::Follow, "Suivre le curseur", "Follow cursor"},
  };
  for (const Place& p : kPlaces)
    if (entry(tr(p.fr, p.en), p.en, w.value_mode == p.place, false)) w.value_mode = p.place;

  ImGui::Separator();
  step_row(w.step_ms);
  ImGui::Checkbox(ui_text(tr("Accrocher aux échantillons", "Snap to samples")).c_str(),
                  &w.snap_auto);

  ImGui::Separator();
  if (entry(tr("Aller à…  (Inser)", "Go to…  (Ins)"), "goto", false, true)) open_goto(w, cursor);
  if (entry(tr("Poser le datum  (D)", "Set datum  (D)"), "datum", false, true))
    set_datum(w, cursor);

  ImGui::Separator();
  small_dim_text(tr("Temps de référence", "Reference time"));
  // A toggle: a second click disarms the mode. The reference time already set stays as it is until
  // a new one is placed.
  if (entry(tr("🎯 Placer au clic…", "🎯 Place by click…"), "place", w.place_reference_mode, true))
    w.place_reference_mode = !w.place_reference_mode;
  // Asks about the last item submitted, so it must stay directly after the entry it explains.
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip(
        "%s", ui_text(tr("Cliquez ensuite dans le graphe pour poser la référence (trait rouge) ; "
                         "le curseur affiche l'écart de temps et de valeur. Échap annule.",
                         "Then click in the graph to set the reference (red line); the cursor "
                         "shows the time and value delta. Esc cancels."))
                  .c_str());
  // The test comes first, so without a reference time the row isn't even drawn. One set by the
  // datum row above already counts in this frame.
  if (w.reference_time &&
      entry(tr("Retirer le temps de référence  (Ctrl+D)", "Remove reference time  (Ctrl+D)"),
            "unset", false, true))
    remove_datum(w);
  ImGui::PopID();
}

}  // namespace tv
