// The central area of the main window: floating windows or the tile layout of the active tab.
#pragma once

#include <array>

namespace tv {

struct App;

// `rect` is the area left by the panels: x, y, width, height in points.
void show_central_area(App& app, const std::array<float, 4>& rect);

}  // namespace tv
