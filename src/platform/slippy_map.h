// The slippy map: web-Mercator raster tiles of a tile cache drawn at any fractional zoom, drag
// to pan, wheel to zoom about the pointer, the source's attribution, and an overlay drawn over
// the tiles with the view's projection.
#pragma once

#include <array>
#include <functional>
#include <optional>

#include <imgui.h>
#include <imgui_internal.h>

#include "geo/map_tiles.h"

namespace tv {

// What the pointer did on the map this frame.
struct MapResponse {
  ImRect rect;
  bool hovered = false;
  bool clicked = false;  // primary button pressed and released without a drag
  bool dragged = false;
  std::optional<ImVec2> pointer;         // while hovered
  std::optional<ImVec2> interact_pos;    // where the click happened
};

using MapOverlay = std::function<void(ImDrawList*, const MapResponse&, const MapProjector&)>;

// The map over `size` points at the cursor position (the remaining space when a side is 0).
// `source` may be null (no tiles: the background only). `home` is the (lng, lat) the memory
// follows in its home mode.
MapResponse slippy_map(const char* id, TileCache* source, MapMemory& memory,
                       const std::array<double, 2>& home, ImVec2 size, const MapOverlay& overlay);

// True once after a frame in which a map waited for tiles: the shell draws another frame soon.
bool slippy_map_take_repaint();

}  // namespace tv
