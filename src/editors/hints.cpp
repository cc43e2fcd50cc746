/*
 * Picks hint texts in the current language and draws them in the middle of the free space. The
 * three named hints pass their text to centered_hint, which measures the wrapped text before
 * placing it.
 */
#include "editors/hints.h"

#include <algorithm>

#include <imgui.h>

#include "base/lang.h"

namespace tv {

const char* xy_empty_text() {
  return tr("Choisissez les canaux X et Y (clic droit), ou glissez des canaux ici.",
            "Choose the X and Y channels (right-click), or drop channels here.");
}
const char* drop_channels_text() {
  return tr("Glissez des canaux ici (depuis le panneau Canaux).",
            "Drop channels here (from the channel panel).");
}
const char* table_empty_text() {
  return tr("Glissez des canaux ici (ou clic droit sur un canal du panneau).",
            "Drop channels here (from the channel panel).");
}

void centered_hint(const std::string& text) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const float wrap = std::max(40.0f, avail.x - 16.0f);
  const ImVec2 size = ImGui::CalcTextSize(text.c_str(), nullptr, false, wrap);
  // A space 200 px wide wraps at 184, and a text 100 px wide starts 50 px in. The max keeps a
  // larger text from starting before the space.
  ImGui::SetCursorScreenPos(ImVec2(p.x + std::max(0.0f, (avail.x - size.x) / 2),
                                   p.y + std::max(0.0f, (avail.y - size.y) / 2)));
  // The wrap position is window-local, unlike the screen position set above, and uses the width
  // the text was measured with.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopTextWrapPos();
}
void xy_empty_hint() { centered_hint(xy_empty_text()); }
void drop_channels_hint() { centered_hint(drop_channels_text()); }
void table_empty_hint() { centered_hint(table_empty_text()); }

}  // namespace tv
