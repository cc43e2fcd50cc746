// The 3D render window.
#pragma once

#include <array>

namespace tv {

struct Dataset;
struct RenderView;

void show_render_window(RenderView& view, const Dataset& source, double& cursor, const std::array<float, 4>& area);

}  // namespace tv
