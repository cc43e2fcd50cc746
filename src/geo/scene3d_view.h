// The state of the 3D view window.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tv {

enum class GroundImagery : std::uint8_t { Satellite, Map, None };

struct SceneView {
  bool open = false;
  bool playing = false;
  double speed = 1.0;
  float fov_deg = 55.0f;
  float cam_height_m = 2.0f;
  double smoothing = 400.0;
  double smoothing_cached = -1.0;
  std::vector<std::array<double, 3>> smoothed_path;
  GroundImagery imagery = GroundImagery::Satellite;
  std::uint32_t imagery_zoom = 18;
  bool relief = true;
  bool buildings = true;
  std::string maptiler_key;
};

}  // namespace tv
