// Where a window opened from another goes: beside its parent, inside the central area, and
// never exactly over a window already open.
#pragma once

#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

namespace tv {

// The place of a window of `size` opened from `parent`: to its right, else its left, below,
// above, the first side where it fits in `area` without covering the parent. When none has
// room, the window is narrowed (or lowered) to the room of the side where it keeps the largest
// area, a room of `min_extent` at least; failing that it goes flush with the area's edge on
// the side with the most room. Then moved by a step down and right while its corner falls on
// the corner of one of `open`.
ImRect place_beside(const ImRect& parent, ImVec2 size, const ImRect& area,
                    const std::vector<ImRect>& open = {}, float min_extent = 160.0f);

// `at` moved by a step down and right (kept inside `area`) while it falls on the top-left corner
// of one of `open`: a new window never hides one exactly.
ImVec2 avoid_open_corners(ImVec2 at, ImVec2 size, const ImRect& area,
                          const std::vector<ImRect>& open);

// The rectangles of the toolkit's top-level windows shown in the last frame, but `except`
// (a window name, "###id" names allowed) and the panels that fill the screen's edges.
std::vector<ImRect> open_window_rects(const char* except = nullptr);

// The place and size of a floating window of `size` opened from `parent`, set for the next
// window begun when it appears (ImGuiCond_Appearing); `self` is its name.
void open_beside(const ImRect& parent, ImVec2 size, const ImRect& area, const char* self);

}  // namespace tv
