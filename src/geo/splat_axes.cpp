// The model placement matrix and the pinhole projection of the 3D views.
#include <cmath>

#include "geo/splat.h"

namespace tv {

ModelMatrix model_axes_matrix(const GeoRef& g) {
  // A, row by row: the model's (x, y, z) in the scene's x east, y north, z up.
  static constexpr double kZUp[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};     // (x, y, z)
  static constexpr double kYDown[3][3] = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};  // (x, z, −y)
  static constexpr double kYUp[3][3] = {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}};    // (x, −z, y)
  const int code = georef_axes(g);
  const auto& a = code == 2 ? kZUp : code == 3 ? kYUp : kYDown;

  constexpr double kDeg = 0.017453292519943295;
  const double hr = g.roll_deg * kDeg / 2, hp = g.pitch_deg * kDeg / 2, hy = g.yaw_deg * kDeg / 2;
  const double sr = std::sin(hr), cr = std::cos(hr);
  const double sp = std::sin(hp), cp = std::cos(hp);
  const double sy = std::sin(hy), cy = std::cos(hy);
  // Quaternion of Rz(yaw) · Ry(pitch) · Rx(roll).
  const double w = cr * cp * cy + sr * sp * sy;
  const double x = sr * cp * cy - cr * sp * sy;
  const double y = cr * sp * cy + sr * cp * sy;
  const double z = cr * cp * sy - sr * sp * cy;
  const auto r = quaternion_matrix(w, x, y, z);
  ModelMatrix m{};
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) {
      double s = 0.0;
      for (int k = 0; k < 3; ++k) s += r[row * 3 + k] * a[k][col];
      m[col * 3 + row] = g.scale * s;
    }
  return m;
}

std::optional<ScreenPoint> project_to_screen(const ViewCamera& cam, const std::array<double, 3>& p) {
  const double v[3] = {p[0] - cam.eye[0], p[1] - cam.eye[1], p[2] - cam.eye[2]};
  auto dot = [&](const std::array<double, 3>& u) { return v[0] * u[0] + v[1] * u[1] + v[2] * u[2]; };
  const double depth = dot(cam.fwd);
  if (!(depth > 0.05)) return std::nullopt;
  const double x = dot(cam.right), y = dot(cam.up);
  ScreenPoint s;
  s.pos = {cam.centre[0] + static_cast<float>(cam.focal * x / depth),
           cam.centre[1] - static_cast<float>(cam.focal * y / depth)};
  s.depth = depth;
  return s;
}

}  // namespace tv
