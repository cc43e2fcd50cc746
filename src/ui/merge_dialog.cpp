/*
 * Draws the body of the merge window and notes what the user asks for. The first table row shows
 * the base recording, and each further row edits one source's prefix and, where the clocks cannot
 * align it, its offset. Clicks end up as flags or a row index in MergeRequests, and nothing here
 * adds a file, drops a row or merges. The caller can therefore act on them once the drawing has
 * finished with the rows.
 */
#include "ui/merge_dialog.h"

#include <algorithm>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/app.h"
#include "base/lang.h"
#include "platform/fonts.h"

namespace tv {

// The plus flag in the format prints the sign either way: a row clock 3 s behind the base gives
// "UTC auto (-3.00 s)", one 3 s ahead "+3.00".
std::string utc_auto_text(double row_epoch, double base_epoch) {
  return fmt::format("UTC auto ({:+.2f} s)", row_epoch - base_epoch);
}

void merge_button(bool can_merge, bool& request) {
  ImGui::BeginDisabled(!can_merge);
  if (ImGui::Button(ui_text(tr("🔗  Fusionner", "🔗  Merge")).c_str())) request = true;
  if (can_merge && ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", tr("Remplace le fichier courant par la fusion (à enregistrer ensuite en BRX)",
                               "Replaces the current file with the merge (save it as BRX afterwards)"));
  ImGui::EndDisabled();
}

void merge_dialog(std::vector<MergeSource>& rows, const std::string& base_name,
                  std::optional<double> base_epoch_utc, MergeRequests& requests) {
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(tr(
      "Réunit plusieurs sources sur une timeline commune. Chaque canal garde sa cadence ; les noms sont "
      "préfixés par leur source. Alignement : automatique par horodatage UTC quand il existe, sinon un "
      "décalage manuel.",
      "Combines several sources onto a common timeline. Each channel keeps its rate; names are prefixed by "
      "their source. Alignment: automatic by UTC timestamp when available, otherwise a manual offset."));
  ImGui::PopTextWrapPos();
  ImGui::Dummy(ImVec2(0.0f, 6.0f));

  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6.0f, 3.0f));
  // EndTable belongs inside this branch, since it may be called only when BeginTable returned
  // true. The style pop stays outside, so the push is undone either way.
  if (ImGui::BeginTable("##merge_rows", 3, ImGuiTableFlags_SizingFixedFit)) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextUnformatted("Base");
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(base_name.c_str());
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(base_epoch_utc ? ui_text(tr("Horloge UTC ✓", "UTC clock ✓")).c_str()
                                          : tr("sans UTC", "no UTC"));
    for (std::size_t i = 0; i < rows.size(); ++i) {
      MergeSource& row = rows[i];
      // The widgets of each row carry the same labels, so the row index on the ID stack keeps
      // their edit state and clicks apart.
      ImGui::PushID(static_cast<int>(i));
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::SetNextItemWidth(120.0f);
      ImGui::InputTextWithHint("##prefix", tr("préfixe", "prefix"), &row.prefix);
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(row.name.c_str());
      ImGui::TableNextColumn();
      // The clocks align a row only when both sides have one. If either is missing, the offset is
      // typed by hand. With both, row.offset is neither shown nor changed.
      if (base_epoch_utc && row.dataset.epoch_utc) {
        ImGui::TextUnformatted(utc_auto_text(*row.dataset.epoch_utc, *base_epoch_utc).c_str());
      } else {
        ImGui::TextUnformatted(tr("décalage (s)", "offset (s)"));
        ImGui::SameLine();
        ImGui::SetNextItemWidth(90.0f);
        static constexpr double kMin = -kMergeOffsetLimit, kMax = kMergeOffsetLimit;
        // The limits go in by address and are read as the type named here, so they must be doubles
        // like the offset. The clamp flag holds a typed value to the range too.
        ImGui::DragScalar("##offset", ImGuiDataType_Double, &row.offset, 0.1f, &kMin, &kMax, "%.3f",
                          ImGuiSliderFlags_AlwaysClamp);
      }
      ImGui::SameLine();
      // Records the index alone, because erasing here would shift the rows while the loop still
      // walks them.
      if (ImGui::Button(ui_text("🗑").c_str())) requests.remove_row = i;
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
  ImGui::Dummy(ImVec2(0.0f, 8.0f));

  if (ImGui::Button(ui_text(tr("➕  Ajouter un fichier…", "➕  Add a file…")).c_str())) requests.add_file = true;
  ImGui::SameLine();
  merge_button(!rows.empty(), requests.merge);
  ImGui::SameLine();
  if (ImGui::Button(tr("Fermer", "Close"))) requests.close = true;
  if (!rows.empty()) {
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    ImGui::TextUnformatted(ui_text(tr("Après la fusion : Fichier → Sauver fichier BRX pour tout conserver.",
                                      "After merging: File → Save BRX file to keep everything."))
                               .c_str());
  }
}

}  // namespace tv
