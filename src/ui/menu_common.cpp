/*
 * Draws the two widgets that the menus share, an entry and a button with a selected look, passing
 * their texts through ui_text and returning true when clicked.
 */
#include <imgui.h>

#include "platform/fonts.h"
#include "ui/menus.h"

namespace tv {

bool menu_entry(const char* label, bool enabled, const char* hover, bool selected) {
  const bool clicked = ImGui::MenuItem(ui_text(label).c_str(), nullptr, selected, enabled);
  if (enabled && hover && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", ui_text(hover).c_str());
  return clicked;
}

bool selectable_button(const char* label, bool selected, const char* hover) {
  // Pushes and pops must match: two colours when unselected, one style variable when selected.
  if (!selected) {
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
  } else {
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
  }
  const bool clicked = ImGui::Button(ui_text(label).c_str());
  if (!selected)
    ImGui::PopStyleColor(2);
  else
    ImGui::PopStyleVar();
  if (hover && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", ui_text(hover).c_str());
  return clicked;
}

}  // namespace tv
