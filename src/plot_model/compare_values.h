// The display values (calibration, then the channel's filter) of the channels the compare traces
// draw, made before the windows draw and owned by the application: the draw only reads them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "data/dataset.h"

namespace tv {

class CompareValueStore {
 public:
  // Starts a preparation pass: entries not asked for again by `prepare` before `finish` go.
  void begin();
  // Makes the shown values of `ch` (a channel of `source`) when it has a filter.
  void prepare(const Dataset& source, const Channel& ch);
  void finish();

  // The values made for `ch` of `source` as it is now, or null.
  const std::vector<double>* find(const Dataset& source, const Channel& ch) const;
  std::size_t size() const { return entries_.size(); }

 private:
  // Dataset generation, channel name, filter kind and parameter, calibration.
  using Key = std::tuple<std::uint64_t, std::string, int, double, double, double>;
  static Key key_of(const Dataset& source, const Channel& ch);
  struct Entry {
    std::vector<double> values;
    bool used = false;
  };
  std::map<Key, Entry> entries_;
};

}  // namespace tv
