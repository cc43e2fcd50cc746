// What the painted views (G-G, 3D planes, X/Y/Z cloud) share: their area and anchored text.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include <cfloat>
#include <string>

#include "platform/colour.h"
#include "platform/fonts.h"
#include "platform/plot_items.h"

namespace tv {

// The whole space left in the current window, taken as one item sensing clicks and drags.
struct SceneArea {
  ScreenRect rect;
  ImVec2 size;
  bool hovered = false, active = false;
  bool clicked = false;    // primary click released without a drag
  bool secondary = false;  // secondary click released over the area
};

inline SceneArea scene_area(const char* id) {
  SceneArea a;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  a.size = ImGui::GetContentRegionAvail();
  a.size.x = std::max(a.size.x, 1.0f);
  a.size.y = std::max(a.size.y, 1.0f);
  ImGui::InvisibleButton(id, a.size,
                         ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                             ImGuiButtonFlags_MouseButtonMiddle);
  a.hovered = ImGui::IsItemHovered();
  a.active = ImGui::IsItemActive();
  a.clicked = a.hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Left) &&
              !ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Left);
  a.secondary = a.hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right);
  a.rect = {origin.x, origin.y, origin.x + a.size.x, origin.y + a.size.y};
  return a;
}

// Monospace text whose box point (ax, ay) — (0, 0) top-left, (1, 0.5) middle of the right edge,
// (0.5, 1) middle of the bottom edge — lies at p.
inline void scene_text(ImDrawList* dl, float size, ImVec2 p, float ax, float ay, Rgba colour,
                       const std::string& text) {
  const std::string shown = ui_text(text);
  ImFont* f = ui_font(size, true);
  ImVec2 box(0, 0);
  if (f) box = f->CalcTextSizeA(size, FLT_MAX, 0.0f, shown.c_str());
  dl->AddText(f, size, ImVec2(p.x - box.x * ax, p.y - box.y * ay), to_u32(colour), shown.c_str());
}

}  // namespace tv
