// Stand-in for the face painter until the 3D view lands; delete this file then.
#include "geo/scene3d_paint.h"

namespace tv {

void shade_scene_mesh(ImDrawList*, const ViewCamera&, std::span<const SceneFace>) {}

}  // namespace tv
