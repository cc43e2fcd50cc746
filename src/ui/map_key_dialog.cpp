#include "ui/map_key_dialog.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "base/lang.h"
#include "editors/small_editors.h"
#include "platform/fonts.h"
#include "settings/credentials.h"

namespace tv {

namespace {
// Whether the key is shown in clear: off until the user asks, never kept beyond the run.
bool& reveal_flag() { return context_flag(ImHashStr("maptiler_key_reveal")); }
}  // namespace

bool maptiler_key_dialog(std::string& key) {
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(ui_text(tr("Clé API MapTiler Cloud (offre gratuite) : active le relief "
                                    "Terrain-RGB (~13 m) dans la vue 3D. "
                                    "Sans clé, le relief retombe sur Open-Meteo (~90 m).",
                                    "MapTiler Cloud API key (free tier): enables the Terrain-RGB "
                                    "relief (~13 m) in the 3D view. "
                                    "Without a key, the relief falls back to Open-Meteo (~90 m)."))
                             .c_str());
  ImGui::PopTextWrapPos();
  if (ImFont* small = text_font(TextStyle::Small)) ImGui::PushFont(small);
  ImGui::TextUnformatted(ui_text("cloud.maptiler.com → Account → API keys").c_str());
  if (text_font(TextStyle::Small)) ImGui::PopFont();

  bool& reveal = reveal_flag();
  ImFont* mono = text_font(TextStyle::Monospace);
  if (mono) ImGui::PushFont(mono);
  // The masked field neither shows nor copies the key.
  const int flags = reveal ? 0 : ImGuiInputTextFlags_Password;
  const float reveal_w = ImGui::GetFrameHeight() +
                         ImGui::CalcTextSize(ui_text(tr("Afficher", "Show")).c_str()).x +
                         ImGui::GetStyle().ItemInnerSpacing.x + ImGui::GetStyle().ItemSpacing.x;
  const bool changed = input_text_string(
      "##maptiler_key", tr("coller la clé ici", "paste the key here"), key, -reveal_w, flags);
  if (mono) ImGui::PopFont();
  ImGui::SameLine();
  ImGui::Checkbox(ui_text(tr("Afficher", "Show")).c_str(), &reveal);
  if (changed) store_map_key(key);  // the empty key removes the stored one
  return changed;
}

void show_map_key_dialog(bool& open, std::string& key) {
  if (!open) return;
  ImGui::SetNextWindowSize(ImVec2(440, 0), ImGuiCond_FirstUseEver);
  const std::string title =
      ui_text(tr("🔑  Clé MapTiler", "🔑  MapTiler key")) + "###maptiler_key_dialog";
  if (ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoCollapse)) maptiler_key_dialog(key);
  ImGui::End();
  // Closing the window hides the key again for the next opening.
  if (!open) reveal_flag() = false;
}

}  // namespace tv
