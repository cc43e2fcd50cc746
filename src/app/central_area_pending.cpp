// Placeholder until the workspace's central area lands: the area with the no-data hint.
#include <imgui.h>

#include "app/app.h"
#include "app/central_area.h"
#include "ui/about.h"

namespace tv {

void show_central_area(App& app, const std::array<float, 4>& rect) {
  ImGui::SetNextWindowPos(ImVec2(rect[0], rect[1]));
  ImGui::SetNextWindowSize(ImVec2(rect[2], rect[3]));
  ImGui::Begin("##central_area", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoBackground);
  if (!app.dataset) no_data_hint();
  ImGui::End();
}

}  // namespace tv
