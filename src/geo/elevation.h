// What the terrain elevation lookup along the GPS track delivers.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tv {

struct ElevationResult {
  std::optional<std::vector<double>> values;
  std::string error;
};

}  // namespace tv
