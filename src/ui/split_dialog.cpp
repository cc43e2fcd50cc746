/*
 * Draws the banner of split mode and the window that asks before the cuts are applied. Both merely
 * read the marks; the user's answer goes back to the caller as flags, and both flags stay false
 * while no choice has been made.
 */
#include "ui/split_dialog.h"

#include <imgui.h>

#include "base/lang.h"
#include "platform/fonts.h"
#include "ui/status_bar.h"

namespace tv {

void split_banner(std::span<const double> marks) {
  status_dot(kBannerRed);
  ImGui::SameLine();
  banner_text(kBannerRed, tr("✂ MODE DÉCOUPE", "✂ SPLIT MODE"));
  ImGui::SameLine();
  banner_text(kBannerOrange,
              tr("positionnez le curseur · L = marquer une coupe (trait rouge) · Entrée = valider "
                 "· Échap = quitter",
                 "position the cursor · L = mark a cut (red line) · Enter = confirm · Esc = quit"));
  if (!marks.empty()) {
    banner_separator();
    banner_text(kBannerRed, trf("{} en attente", "{} pending", marks.size()));
  }
}

SplitDialogResult confirm_split_dialog(std::span<const double> marks) {
  SplitDialogResult r;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // The pivot of 0.5 puts the window's middle, not its corner, on the viewport centre, whatever
  // size the list of marks gives it.
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  bool open = true;
  // The window's identity comes from the part after "###", so a change of language keeps the same
  // window.
  const std::string title =
      ui_text(tr("✂  Valider la découpe", "✂  Confirm split")) + "###split_confirm";
  if (ImGui::Begin(title.c_str(), &open,
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse)) {
    ImGui::TextUnformatted(
        trf("Appliquer {} coupe(s) au fichier ?", "Apply {} cut(s) to the file?", marks.size())
            .c_str());
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    for (double m : marks) ImGui::TextUnformatted(fmt::format("• {:.3f} s", m).c_str());
    ImGui::Separator();
    if (ImGui::Button(ui_text(tr("✓ Valider", "✓ Apply")).c_str())) r.apply = true;
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Entrée", "Enter"));
    ImGui::SameLine();
    if (ImGui::Button(tr("Annuler", "Cancel"))) r.cancel = true;
  }
  // End must follow Begin even when Begin returned false, as for a fully clipped window.
  ImGui::End();
  if (!open) r.cancel = true;
  return r;
}

}  // namespace tv
