// Stand-in for the settings-menu opener until the time plot's own lands.
#include <string>

#include <imgui.h>

#include "platform/fonts.h"
#include "plot/time_menu_deps.h"

namespace tv {

// Must run every frame, not only on a click: the call that opens the popup also draws it, and
// `menu` runs on each frame it stays open.
void touch_gear_button(const char* id, const ScreenRect& area, bool secondary_clicked,
                       bool touch_mode, const std::function<void()>& menu) {
  if (!touch_mode) {
    if (secondary_clicked) ImGui::OpenPopup(id);
    if (ImGui::BeginPopup(id)) {
      menu();
      ImGui::EndPopup();
    }
    return;
  }
  const std::string window_id = std::string("##") + id + "/touch_gear";
  ImGui::SetNextWindowPos(ImVec2(area.x1 - 30.0f, area.y0 + 4.0f));
  ImGui::Begin(window_id.c_str(), nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
  if (ImGui::Button(ui_text("\u2699").c_str())) ImGui::OpenPopup("touch_gear_menu");
  // Opened and begun inside the gear's own window, because ImGui resolves a popup name against the
  // current window's ID stack.
  if (ImGui::BeginPopup("touch_gear_menu")) {
    menu();
    ImGui::EndPopup();
  }
  ImGui::End();
}

}  // namespace tv
