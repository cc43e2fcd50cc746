// A channel computed outside the recording's readers that the application keeps and adds back
// after every fusion run (GNSS track correction outputs).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tv {

struct DerivedChannel {
  std::string name;
  std::vector<double> values;
  std::optional<std::vector<double>> time;  // absent = the master time
  std::string unit;
  bool operator==(const DerivedChannel&) const = default;
};

}  // namespace tv
