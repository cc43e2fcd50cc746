/*
 * Draws the row of panel tabs and collects the user's wishes in a TabBarRequests, without touching
 * the tabs. tab_bar_step feeds it from App and applies the result after the row is complete, so
 * indices stay valid while the loop runs. The rename text and focus flag are edited in place and
 * last from frame to frame.
 */
#include "ui/tab_bar.h"

#include <vector>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "base/lang.h"
#include "platform/theme.h"

namespace tv {

TabBarRequests show_tab_bar(std::span<const std::string> names, std::string& rename_text,
                            bool& rename_focus, std::size_t active,
                            std::optional<std::size_t> renaming, bool can_close) {
  TabBarRequests r;
  ImGui::Dummy(ImVec2(0, 2));
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Two panels may share a name, so the index tells their buttons apart.
    ImGui::PushID(std::to_string(i).c_str());
    if (renaming == i) {
      ImGui::SetNextItemWidth(110);
      // One-shot: the keyboard focus is asked for in a single frame, because asking again each
      // frame would hold it in the field.
      if (rename_focus) {
        ImGui::SetKeyboardFocusHere();
        rename_focus = false;
      }
      const std::string id = "##tab_rename" + std::to_string(i);
      ImGui::InputText(id.c_str(), &rename_text);
      // True in the frame the field stops being active, whether through Enter, Escape or a click
      // elsewhere.
      if (ImGui::IsItemDeactivated()) r.finish_rename = true;
    } else {
      // Kept in a variable so that the colour push and the pop below follow the same condition.
      const bool selected = i == active;
      // The active tab on the selection fill (the accent darkened, translucent): its name stays
      // readable, where the full accent would leave too little contrast.
      if (selected)
        ImGui::PushStyleColor(ImGuiCol_Button, im_vec4(current_visuals().selection_fill));
      if (ImGui::Button(names[i].c_str())) r.select = i;
      if (selected) ImGui::PopStyleColor();
      if (ImGui::IsItemHovered()) {
        if (ImGui::IsMouseDoubleClicked(0)) r.start_rename = i;
        ImGui::SetTooltip("%s", tr("Double-clic : renommer", "Double-click: rename"));
      }
    }
    if (can_close) {
      ImGui::SameLine(0, 2);
      if (ImGui::SmallButton("\xC3\x97")) r.close = i;  // ×
      if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr("Fermer ce panneau", "Close this panel"));
    }
    ImGui::SameLine();
    ImGui::TextDisabled("|");
    ImGui::SameLine();
    ImGui::PopID();
  }
  if (ImGui::Button("+")) r.add = true;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Nouveau panneau", "New panel"));
  ImGui::Dummy(ImVec2(0, 2));
  return r;
}

void tab_bar_step(App& app) {
  std::vector<std::string> names;
  names.reserve(app.tabs.size());
  for (const Tab& t : app.tabs) names.push_back(t.name);
  const TabBarRequests r = show_tab_bar(names, app.rename_text, app.rename_focus, app.active_tab,
                                        app.renaming_tab, app.tabs.size() >= 2);
  apply_tab_bar_requests(app, r);
}

}  // namespace tv
