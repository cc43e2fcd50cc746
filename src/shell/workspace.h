// Floating placement in the central area, as plain geometry: a window's place is kept as
// fractions of the area so that it follows the area when the main window or a side panel is
// resized; a grid arrangement on request; snapping of dragged and resized windows to the edges
// of the area and of the other windows.
//
// Sizes in a WindowGeometry are outer sizes of the floating window (frame margins included).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>

#include <imgui.h>
#include <imgui_internal.h>

#include "plot_model/plot_window.h"

namespace tv {

// (left − R.min x, top − R.min y, width, height) divided by (W, H, W, H).
using Placement = std::array<float, 4>;

inline constexpr float kMinFloatW = 60.0f, kMinFloatH = 40.0f;
inline constexpr float kSnapDistance = 10.0f;

// Whether the area differs from the one of the previous frame by more than half a point in its
// corner or its size (no previous area: not changed).
bool central_area_changed(const std::optional<std::array<float, 4>>& previous, const ImRect& r);
std::array<float, 4> central_rect_record(const ImRect& r);

// The place of a window from its fractions: never smaller than 60 × 40.
WindowGeometry placement_geometry(const Placement& p, const ImRect& r);

// The fractions of a shown window's rectangle (W and H taken as at least 1).
Placement placement_from_rect(const ImRect& shown, const ImRect& r);

// Cell i of the grid of n items over the area: ⌈√n⌉ columns, the size that of the cell minus
// the frame margins, at least 60 × 30, plus the margins again.
WindowGeometry grid_cell_geometry(std::size_t i, std::size_t n, const ImRect& r, ImVec2 margins);

// The snapping of one shown window against the area and the other shown windows (`others`, in
// order, without this one). A dragged window snaps its position; a window not dragged whose
// corner is on its remembered place snaps its right and bottom edges (a resize). None when
// nothing snaps.
std::optional<WindowGeometry> snap_window(const ImRect& rect, bool dragged,
                                          const std::optional<Placement>& placement,
                                          std::span<const ImRect> others, const ImRect& area,
                                          ImVec2 margins);

}  // namespace tv
