// The 3D view window.
#pragma once

#include <array>

namespace tv {

struct Dataset;
struct SceneView;

// `area` is the screen area available to the window: x, y, width, height.
void show_scene3d_window(SceneView& view, const Dataset& source, double& cursor, const std::array<float, 4>& area);

}  // namespace tv
