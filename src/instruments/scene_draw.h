// What the painted views (G-G, 3D planes, X/Y/Z cloud) share: their area and anchored text.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include <cfloat>
#include <string>
#include <utility>
#include <vector>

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

// The same text wrapped at `max_width` points (at blanks; a word wider than that is cut), the
// block's box point (ax, ay) at p and each line placed by ax within the block. Returns the
// block's size.
inline ImVec2 scene_text_wrapped(ImDrawList* dl, float size, ImVec2 p, float ax, float ay,
                                 Rgba colour, const std::string& text, float max_width) {
  const std::string shown = ui_text(text);
  ImFont* f = ui_font(size, true);
  if (!f) return ImVec2(0, 0);
  const float scale = size / f->FontSize;
  std::vector<std::pair<const char*, const char*>> lines;
  const char* s = shown.c_str();
  const char* end = s + shown.size();
  float block_w = 0.0f;
  while (s < end) {
    const char* cut = f->CalcWordWrapPositionA(scale, s, end, std::max(max_width, size));
    if (cut == s) cut = s + 1;  // at least one byte per line
    while (cut < end && (static_cast<unsigned char>(*cut) & 0xC0) == 0x80) ++cut;
    const char* line_end = cut;
    while (line_end > s && line_end[-1] == ' ') --line_end;
    lines.emplace_back(s, line_end);
    block_w = std::max(block_w, f->CalcTextSizeA(size, FLT_MAX, 0.0f, s, line_end).x);
    s = cut;
    while (s < end && *s == ' ') ++s;
  }
  const float line_h = f->FontSize * scale;
  const ImVec2 block(block_w, line_h * static_cast<float>(lines.size()));
  const ImVec2 origin(p.x - block.x * ax, p.y - block.y * ay);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const float w = f->CalcTextSizeA(size, FLT_MAX, 0.0f, lines[i].first, lines[i].second).x;
    dl->AddText(f, size,
                ImVec2(origin.x + (block.x - w) * ax, origin.y + line_h * static_cast<float>(i)),
                to_u32(colour), lines[i].first, lines[i].second);
  }
  return block;
}

}  // namespace tv
