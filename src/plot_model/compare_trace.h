// One overlaid recording or lap of compare mode, built by the application each frame and read
// by the time windows.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "data/dataset.h"
#include "plot_model/compare_values.h"
#include "plot_model/plot_window.h"  // CurveColor

namespace tv {

struct CompareTrace {
  std::string label;
  const Dataset* source = nullptr;
  double start = 0.0;  // seconds in the source's own time
  double end = 0.0;
  double offset = 0.0;
  CurveColor colour{255, 255, 255, 255};
  bool is_reference = false;
  // The filtered channels' display values, prepared before the draw (null: made when read).
  const CompareValueStore* values = nullptr;
  // Formula channel → the inputs its source lacks (null: none).
  const std::map<std::string, std::vector<std::string>>* missing_inputs = nullptr;
};

}  // namespace tv
