// Placeholder until the 3D view lands.
#include "geo/scene3d_window.h"

namespace tv {

void show_scene3d_window(SceneView&, const Dataset&, double&, const std::array<float, 4>&) {}

}  // namespace tv
