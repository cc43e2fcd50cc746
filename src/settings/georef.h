// Where an imported 3D model sits on the earth (the record of the .georef.json beside the model,
// which geo/splat.h reads and writes).
#pragma once

#include <cstdint>

#include "settings/json.h"

namespace tv {

struct GeoRef {
  double lat = 0.0;        // degrees, model origin
  double lon = 0.0;        // degrees
  double alt = 0.0;        // metres
  double yaw_deg = 0.0;    // rotation about the vertical
  double pitch_deg = 0.0;
  double roll_deg = 0.0;
  double scale = 1.0;      // metres per model unit
  bool z_up = false;       // axis convention of files without an axes code
  std::uint8_t axes = 0;   // 0 not set, 1 Y down (3DGS), 2 Z up, 3 Y up (OBJ); others as 1
  bool operator==(const GeoRef&) const = default;
};

template <> const RecordDesc& json_record<GeoRef>();

// The effective axis code, 1 to 3: `axes` when set (4 and above count as 1), else from z_up.
int georef_axes(const GeoRef& g);

}  // namespace tv
