/*
 * Works out the rectangle of a new window from plain geometry, then hands it to ImGui. A side of
 * the parent is chosen first, the size is cut to what that side allows, and the corner is then
 * clamped into the area and stepped off corners already taken. open_beside joins the two halves:
 * it gathers the open windows' rectangles, asks for a place and sets it, so it has to run before
 * the window's Begin.
 */
#include "platform/placement.h"

#include <algorithm>
#include <cmath>

namespace tv {

namespace {
constexpr float kGap = 8.0f;    // between a window and its parent
constexpr float kStep = 24.0f;  // the cascade step off an open window's corner

// The lower bound is applied last, so a window larger than the area starts at the area's minimum
// corner and overflows at the far side.
ImVec2 clamp_into(ImVec2 p, ImVec2 size, const ImRect& area) {
  p.x = std::max(area.Min.x, std::min(p.x, area.Max.x - size.x));
  p.y = std::max(area.Min.y, std::min(p.y, area.Max.y - size.y));
  return p;
}
}  // namespace

ImVec2 avoid_open_corners(ImVec2 at, ImVec2 size, const ImRect& area,
                          const std::vector<ImRect>& open) {
  ImVec2 p = clamp_into(at, size, area);
  // The bound ends the search after 32 moves, however the open corners lie.
  for (int tries = 0; tries < 32; ++tries) {
    const bool on_corner = std::any_of(open.begin(), open.end(), [&](const ImRect& r) {
      return std::fabs(r.Min.x - p.x) < 2.0f && std::fabs(r.Min.y - p.y) < 2.0f;
    });
    if (!on_corner) break;
    // When only one axis is stopped by the clamp, the window keeps sliding along that edge; the
    // restart below needs both axes stuck.
    ImVec2 next = clamp_into(ImVec2(p.x + kStep, p.y + kStep), size, area);
    if (next.x == p.x && next.y == p.y)  // at the area's far corner: start again from its origin
      next = ImVec2(area.Min.x + kStep * (tries % 4), area.Min.y + kStep * (tries % 4));
    p = next;
  }
  return p;
}

ImRect place_beside(const ImRect& parent, ImVec2 size, const ImRect& area,
                    const std::vector<ImRect>& open, float min_extent) {
  enum Where { Right, Left, Below, Above };
  struct Side {
    Where where;
    float room;  // the free length beside the parent, across the side
    float need;
  };
  // With an area of 1000 by 800 at the origin, a parent from (100, 100) to (500, 400) and a size
  // of 600 by 300, the rooms are 492, 92, 392 and 92: right and left are too narrow, below fits,
  // and the window starts at (100, 408).
  const Side sides[] = {
      {Right, area.Max.x - parent.Max.x - kGap, size.x},
      {Left, parent.Min.x - kGap - area.Min.x, size.x},
      {Below, area.Max.y - parent.Max.y - kGap, size.y},
      {Above, parent.Min.y - kGap - area.Min.y, size.y},
  };
  // The first side with room; else the side where the narrowed window keeps the largest area;
  // else, none reaching `min_extent`, the side with the most room for its need.
  const Side* best = nullptr;
  for (const Side& s : sides)
    if (s.room >= s.need) {
      best = &s;
      break;
    }
  // A room under the minimum extent counts as zero, which keeps that side out of the choice below.
  auto kept_area = [&](const Side& s) {
    const bool across_x = s.where == Right || s.where == Left;
    return s.room < min_extent ? 0.0f : s.room * (across_x ? size.y : size.x);
  };
  if (!best)
    for (const Side& s : sides)
      if (kept_area(s) > 0.0f && (!best || kept_area(s) > kept_area(*best))) best = &s;
  if (!best) {
    best = &sides[0];
    // Sides are compared by the share of the need they cover; the floor of 1 avoids dividing by a
    // zero size.
    for (const Side& s : sides)
      if (s.room / std::max(s.need, 1.0f) > best->room / std::max(best->need, 1.0f)) best = &s;
  }
  ImVec2 sz = size;
  const bool across_x = best->where == Right || best->where == Left;
  bool flush = false;
  if (best->room < best->need) {
    if (best->room >= min_extent)
      (across_x ? sz.x : sz.y) = best->room;  // narrowed to the room beside the parent
    else
      flush = true;
  }
  ImVec2 p;
  switch (best->where) {
    case Right:
      p = ImVec2(flush ? area.Max.x - sz.x : parent.Max.x + kGap, parent.Min.y);
      break;
    case Left:
      p = ImVec2(flush ? area.Min.x : parent.Min.x - kGap - sz.x, parent.Min.y);
      break;
    case Below:
      p = ImVec2(parent.Min.x, flush ? area.Max.y - sz.y : parent.Max.y + kGap);
      break;
    case Above:
      p = ImVec2(parent.Min.x, flush ? area.Min.y : parent.Min.y - kGap - sz.y);
      break;
  }
  // The size is cut to the area before the corner is clamped, as the clamp depends on the final
  // size.
  sz.x = std::min(sz.x, area.GetWidth());
  sz.y = std::min(sz.y, area.GetHeight());
  p = avoid_open_corners(p, sz, area, open);
  return ImRect(p, ImVec2(p.x + sz.x, p.y + sz.y));
}

std::vector<ImRect> open_window_rects(const char* except) {
  std::vector<ImRect> out;
  ImGuiContext* g = ImGui::GetCurrentContext();
  if (!g) return out;
  const ImGuiWindow* skip = except ? ImGui::FindWindowByName(except) : nullptr;
  // The list holds last frame's windows too, hence the test of WasActive; a null skip matches no
  // window.
  for (ImGuiWindow* w : g->Windows) {
    if (w == skip || !w->WasActive || w->Hidden || (w->Flags & ImGuiWindowFlags_ChildWindow) ||
        (w->Flags & (ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip)) ||
        (w->Flags & ImGuiWindowFlags_NoMove))  // panels, the central area, overlays
      continue;
    out.push_back(w->Rect());
  }
  return out;
}

void open_beside(const ImRect& parent, ImVec2 size, const ImRect& area, const char* self) {
  const ImRect r = place_beside(parent, size, area, open_window_rects(self));
  ImGui::SetNextWindowPos(r.Min, ImGuiCond_Appearing);
  ImGui::SetNextWindowSize(r.GetSize(), ImGuiCond_Appearing);
}

}  // namespace tv
