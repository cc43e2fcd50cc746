// The solid geometry of the 3D views: flat faces in the local scene frame (metres east, north,
// up from the ground point under the vehicle), the low-polygon car, and the sample lookup both
// 3D views read their channels with.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tv {

struct Dataset;

// One flat polygon. Lit faces are one-sided (hidden from behind) with a diffuse and a specular
// term; unlit faces are two-sided with a flat diffuse term.
struct SceneFace {
  std::vector<std::array<double, 3>> points;  // corners in order round the edge
  std::array<std::uint8_t, 4> colour{255, 255, 255, 255};  // alpha ignored: faces are opaque
  float gloss = 0.0f;
  bool lit = true;
  bool outline = false;
};

// The raw stored value of channel `name` (exact name) at the master-time sample nearest to t;
// nothing without the channel, with fewer than 2 master samples, or for a non-finite value.
std::optional<double> channel_value_at(const Dataset& ds, std::string_view name, double t);

// A face whose normal points away from `reference`; lit, not outlined.
SceneFace make_outward_face(std::vector<std::array<double, 3>> points, const std::array<double, 3>& reference,
                            const std::array<std::uint8_t, 4>& colour, float gloss);

// The six faces of the axis-aligned box between a and b, colour (29, 32, 38).
std::vector<SceneFace> box_faces(const std::array<double, 3>& a, const std::array<double, 3>& b, float gloss);

// The car, from the attitude matrix (column by column: forward, right, down axes of the vehicle
// in east, north, up); points relative to the ground point under the vehicle.
std::vector<SceneFace> build_vehicle_model(const std::array<double, 9>& attitude);

}  // namespace tv
