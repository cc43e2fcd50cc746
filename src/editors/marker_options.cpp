/*
 * Draws the shape list, diameter row and fill box, writing edits straight into the caller's
 * variables. Nothing reports a change, so the caller learns of it by reading them afterwards.
 */
#include "editors/marker_options.h"

#include <imgui.h>

#include "base/lang.h"
#include "editors/small_editors.h"
#include "platform/fonts.h"

namespace tv {

void point_marker_options(bool enabled, MarkerShape& marker, float& point_radius, bool& filled) {
  struct Entry {
    MarkerShape shape;
    const char* fr;
    const char* en;
  };
  // Both wordings are stored and the choice is made at drawing time, so the table does not depend
  // on the language at first use.
  static constexpr Entry kShapes[] = {
      {MarkerShape::Circle, "● Cercle", "● Circle"},
      {MarkerShape::Diamond, "◆ Diamant", "◆ Diamond"},
      {MarkerShape::Square, "■ Carré", "■ Square"},
      {MarkerShape::Cross, "✕ Croix", "✕ Cross"},
      {MarkerShape::Plus, "＋ Plus", "＋ Plus"},
      {MarkerShape::Asterisk, "✳ Astérisque", "✳ Asterisk"},
  };
  // Must be paired with EndDisabled below, or later items would be disabled too.
  ImGui::BeginDisabled(!enabled);
  ImGui::Separator();
  ImGui::TextUnformatted(ui_text(tr("Forme", "Shape")).c_str());
  for (const Entry& e : kShapes)
    if (ImGui::Selectable(ui_text(tr(e.fr, e.en)).c_str(), marker == e.shape,
                          ImGuiSelectableFlags_DontClosePopups))
      marker = e.shape;
  ImGui::Separator();
  point_diameter_row(point_radius);
  ImGui::Checkbox(ui_text(tr("Plein", "Filled")).c_str(), &filled);
  ImGui::EndDisabled();
}

}  // namespace tv
