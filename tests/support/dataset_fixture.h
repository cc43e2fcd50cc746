// Small recordings built in code for the tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "data/dataset.h"

namespace tv::test {

// A channel with its values and, when given, its own time axis.
inline Channel make_channel(std::string name, std::vector<double> values = {0.0, 1.0, 2.0},
                            std::optional<std::vector<double>> time = std::nullopt) {
  Channel c;
  c.name = std::move(name);
  c.values = std::move(values);
  c.time = std::move(time);
  return c;
}

}  // namespace tv::test
