// Painting solid faces with the toolkit's 2D painter: shading, then far-to-near order.
#pragma once

#include <span>

#include "geo/scene_model.h"
#include "geo/splat.h"

struct ImDrawList;

namespace tv {

void shade_scene_mesh(ImDrawList* painter, const ViewCamera& camera, std::span<const SceneFace> faces);

}  // namespace tv
