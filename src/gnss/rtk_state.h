// The state of the GNSS post-processing window.
#pragma once

namespace tv {

struct RtkState {
  bool open = false;
  double error_smoothing_s = 120.0;
  bool use_official_base_coords = true;
};

}  // namespace tv
