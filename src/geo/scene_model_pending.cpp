// Stand-in for the scene geometry until the 3D view lands; delete this file then.
#include "geo/scene_model.h"

namespace tv {

std::optional<double> channel_value_at(const Dataset&, std::string_view, double) { return std::nullopt; }

SceneFace make_outward_face(std::vector<std::array<double, 3>> points, const std::array<double, 3>&,
                            const std::array<std::uint8_t, 4>& colour, float gloss) {
  SceneFace f;
  f.points = std::move(points);
  f.colour = colour;
  f.gloss = gloss;
  return f;
}

std::vector<SceneFace> box_faces(const std::array<double, 3>&, const std::array<double, 3>&, float) { return {}; }

std::vector<SceneFace> build_vehicle_model(const std::array<double, 9>&) { return {}; }

}  // namespace tv
